#!/usr/bin/env python3
"""Extracts the English-Spanish demo data from Debian packages.

    demo_data.py OUTPUT_DIR

Reads, and checks against the SHA-256 sums pinned below:
  - the bilingual dictionaries and morphological generators of
    apertium-eng-spa, printed with lt-print and run with lt-proc
    (lttoolbox);
  - the Spanish message catalogs of a few GNU packages (English source
    strings and their Spanish translations).

Writes into OUTPUT_DIR:
  lex_en_es.tsv, lex_es_en.tsv  phrase entries "source\ttarget\tcost", the
                                words separated by single spaces, cost an
                                integer (0 best, in hundredths of a log10
                                unit)
  lm_en.arpa, lm_es.arpa        trigram language models of the target side
  heldout.en, heldout.es        the evaluation sentences (one a line), kept
                                out of everything above
  digest.txt                    the SHA-256 of the inputs

Every step is deterministic: the same packages give the same bytes.
"""

import collections
import hashlib
import math
import os
import re
import struct
import subprocess
import sys

APERTIUM = "/usr/share/apertium/apertium-eng-spa"
LOCALE = "/usr/share/locale/es/LC_MESSAGES"

# (package, file, SHA-256). A machine whose files differ would build
# different demo packages: the generator stops and names the file.
PINNED = [
    ("apertium-eng-spa", APERTIUM + "/eng-spa.autobil.bin",
     "5864060a24c42b0f8245b740cbef3f34863ee0028a980039c7fc09213e345df9"),
    ("apertium-eng-spa", APERTIUM + "/spa-eng.autobil.bin",
     "94acba99b98f87ad95bf039613674f04b3791feb778462fb359f8ae46f79608b"),
    ("apertium-eng-spa", APERTIUM + "/eng-spa.autogen.bin",
     "0c85b47064d7785d89fcd5acc920f1097e327e7adbd57c5a0a0963063c99848e"),
    ("apertium-eng-spa", APERTIUM + "/spa-eng.autogen.bin",
     "17c31849c6f23b362fb89c62d7a5b37827d19b34ff2f59b65ed3307e3175b677"),
    ("coreutils", LOCALE + "/coreutils.mo",
     "9df0b7473bd2410a292525a7bf7ab2a878d75da92b04af8ac1b4e11ce1804800"),
    ("grep", LOCALE + "/grep.mo",
     "5c36f3b65d5cf4e2d0906ecc1477f079142b082550b32257054f90c934b21fbb"),
    ("sed", LOCALE + "/sed.mo",
     "7453b2766d897ce5ad0fd92880b438164a1f1a86c2f78a7f56275e82275dd99d"),
    ("findutils", LOCALE + "/findutils.mo",
     "7963b7eff33cac8c4f4e99a93c1e59857cb5c2eaafc31ef78410006384376d11"),
    ("diffutils", LOCALE + "/diffutils.mo",
     "f7001167b7913468c3ebf4517a3727f75599d6553c3b2a0f2e862f850116c95d"),
    ("tar", LOCALE + "/tar.mo",
     "3403b71c1fac4c8d383aa35da5f213269fb0bd7ac57a547dad65bbb1173b979f"),
    ("gawk", LOCALE + "/gawk.mo",
     "610ae0be49110531625b9dcdc985307edcb973058c51aaab05e75935f8a5b0e2"),
    ("make", LOCALE + "/make.mo",
     "65d4c4c4e5b5ff0199aa3a9a822e62f1fe72998e0f12cc3821125bee0b3d1f68"),
]

HELDOUT_MODULUS = 4  # one catalog sentence in four is held out
MAX_SOURCE_WORDS = 4  # longest source phrase of the phrase entries
MAX_CANDIDATES = 6  # most targets kept per source phrase
CATALOG_COST = 10  # cost of a phrase entry taken whole from a catalog
CATALOG_PREFERENCE = 60  # most a dictionary target gains from catalog usage


def fail(message):
    sys.stderr.write("demo_data: " + message + "\n")
    sys.exit(1)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def check_inputs(update_pins):
    digests = []
    for package, path, expected in PINNED:
        if not os.path.exists(path):
            fail("%s is missing: install the Debian package %s" % (path, package))
        actual = sha256_file(path)
        if update_pins:
            print('    ("%s", %r,\n     "%s"),' % (package, path, actual))
        elif actual != expected:
            fail("%s (package %s) has SHA-256 %s, not the pinned %s: the demo "
                 "packages are made from the pinned files" % (path, package, actual, expected))
        digests.append(actual + "  " + path)
    return "\n".join(digests) + "\n"


# --- Bilingual dictionary -------------------------------------------------

TAG = re.compile(r"<([^>]+)>")


def bidix_pairs(path):
    """The lemma pairs of the first section of a compiled bilingual
    dictionary: (source lemma, source tags, target lemma, target tags)."""
    text = subprocess.run(["lt-print", path], check=True, capture_output=True).stdout.decode("utf-8")
    arcs = collections.defaultdict(list)
    finals = set()
    for line in text.split("\n"):
        if line == "--":
            break
        fields = line.split("\t")
        if len(fields) >= 5:
            arcs[int(fields[0])].append((int(fields[1]),
                                         "" if fields[2] == "ε" else fields[2],
                                         "" if fields[3] == "ε" else fields[3]))
        elif line.strip():
            finals.add(int(fields[0]))
    pairs = []
    # Depth-first over paths that visit no state twice (loops only spell
    # numbers, which are left out anyway).
    stack = [(0, "", "", frozenset([0]))]
    while stack:
        state, src, trg, seen = stack.pop()
        if state in finals:
            pairs.append((src, trg))
        if len(src) > 80:
            continue
        for target, a, b in reversed(arcs[state]):
            if target in seen or a in ("<num>",):
                continue
            stack.append((target, src + a, trg + b, seen | {target}))
    result = []
    for src, trg in pairs:
        s = split_analysis(src)
        t = split_analysis(trg)
        if s and t:
            result.append(s + t)
    return result


LEMMA_OK = re.compile(r"^[A-Za-zÀ-ÿ' .#-]+$")


def split_analysis(text):
    m = re.match(r"^([^<]*)((?:<[^>]+>)+)$", text)
    if not m or not m.group(1).strip():
        return None
    lemma = m.group(1)
    if not LEMMA_OK.match(lemma) or lemma.count("#") > 1:
        return None
    return (lemma, TAG.findall(m.group(2)))


def analysis_text(lemma, tags):
    """An analysis as the generators read it; the invariable tail of a
    multiword lemma ("head# tail") follows the tags."""
    head, _, tail = lemma.partition("#")
    return "^" + head + "".join("<%s>" % t for t in tags) + tail + "$"


def generate(generator, analyses):
    """Surface forms of `analyses` (None where the generator has none)."""
    if not analyses:
        return []
    data = "".join(a + "\n" for a in analyses).encode("utf-8")
    out = subprocess.run(["lt-proc", "-g", generator], input=data, check=True,
                         capture_output=True).stdout.decode("utf-8")
    lines = out.split("\n")
    if len(lines) < len(analyses):
        fail("lt-proc -g %s gave %d lines for %d analyses" % (generator, len(lines), len(analyses)))
    forms = []
    for line in lines[:len(analyses)]:
        line = line.strip()
        bad = not line or any(c in line for c in "#@*^$/<>\\")
        forms.append(None if bad else line)
    return forms


# Inflection of the lemma pairs: for a part of speech, the source tags added
# to the source lemma's and, for each, the target tags added to the target's
# in order of preference. "G" and "N" in the target's own tags are gender
# and number still to be chosen ("GD", "ND", or none on adjectives).
VERB_EN_ES = [
    (["inf"], [["inf"], ["imp", "p2", "sg"]]),
    (["pres"], [["pri", "p3", "pl"], ["pri", "p1", "sg"], ["pri", "p1", "pl"]]),
    (["pri", "p3", "sg"], [["pri", "p3", "sg"]]),
    (["past"], [["ifi", "p3", "sg"], ["pii", "p3", "sg"], ["ifi", "p3", "pl"]]),
    (["pp"], [["pp", "m", "sg"], ["pp", "f", "sg"], ["pp", "m", "pl"], ["pp", "f", "pl"]]),
    (["ger"], [["ger"]]),
]
BE_EN_ES = [
    (["inf"], [["inf"]]),
    (["pri", "p1", "sg"], [["pri", "p1", "sg"]]),
    (["pri", "p3", "sg"], [["pri", "p3", "sg"]]),
    (["pres"], [["pri", "p3", "pl"], ["pri", "p1", "pl"]]),
    (["past", "p3", "sg"], [["pii", "p3", "sg"], ["ifi", "p3", "sg"]]),
    (["past"], [["pii", "p3", "pl"], ["ifi", "p3", "pl"]]),
    (["pp"], [["pp", "m", "sg"]]),
    (["ger"], [["ger"]]),
]
AUX_EN_ES = [
    (["pres"], [["pri", "p3", "sg"], ["pri", "p3", "pl"]]),
    (["past"], [["cni", "p3", "sg"], ["cni", "p3", "pl"]]),
]
VERB_ES_EN = [
    (["inf"], [["inf"]]),
    (["pri", "p3", "sg"], [["pri", "p3", "sg"]]),
    (["pri", "p3", "pl"], [["pres"]]),
    (["pri", "p1", "sg"], [["pres"]]),
    (["pri", "p1", "pl"], [["pres"]]),
    (["ifi", "p3", "sg"], [["past"]]),
    (["pii", "p3", "sg"], [["past"]]),
    (["pp", "m", "sg"], [["pp"]]),
    (["pp", "f", "sg"], [["pp"]]),
    (["pp", "m", "pl"], [["pp"]]),
    (["pp", "f", "pl"], [["pp"]]),
    (["ger"], [["ger"]]),
    (["imp", "p2", "sg"], [["inf"]]),
]
BE_ES_EN = [
    (["inf"], [["inf"]]),
    (["pri", "p1", "sg"], [["pri", "p1", "sg"]]),
    (["pri", "p3", "sg"], [["pri", "p3", "sg"]]),
    (["pri", "p3", "pl"], [["pres"]]),
    (["pri", "p1", "pl"], [["pres"]]),
    (["pii", "p3", "sg"], [["past", "p3", "sg"]]),
    (["ifi", "p3", "sg"], [["past", "p3", "sg"]]),
    (["pii", "p3", "pl"], [["past"]]),
    (["ifi", "p3", "pl"], [["past"]]),
    (["pp", "m", "sg"], [["pp"]]),
    (["ger"], [["ger"]]),
]

PARADIGMS = {
    "en_es": {
        "n": [(["sg"], [["sg"]]), (["pl"], [["pl"]])],
        "vblex": VERB_EN_ES,
        "vbser": BE_EN_ES,
        "vbhaver": BE_EN_ES,
        "vaux": AUX_EN_ES,
        "vbmod": AUX_EN_ES,
        "adj": [([], [["m", "sg"], ["f", "sg"], ["m", "pl"], ["f", "pl"]])],
        "det": [([], [["m", "sg"], ["f", "sg"], ["m", "pl"], ["f", "pl"]])],
    },
    "es_en": {
        "n": [(["sg"], [["sg"]]), (["pl"], [["pl"]])],
        "vblex": VERB_ES_EN,
        "vbser": BE_ES_EN,
        "vbhaver": BE_ES_EN,
        "vbmod": [(["pri", "p3", "sg"], [["pres"]]), (["pri", "p3", "pl"], [["pres"]]),
                  (["cni", "p3", "sg"], [["past"]])],
        "adj": [(["m", "sg"], [[]]), (["f", "sg"], [[]]), (["m", "pl"], [[]]), (["f", "pl"], [[]]),
                (["mf", "sg"], [[]]), (["mf", "pl"], [[]])],
        "det": [(["m", "sg"], [[]]), (["f", "sg"], [[]]), (["m", "pl"], [[]]), (["f", "pl"], [[]])],
    },
}
# Parts of speech taken as they are (their analyses are complete).
INVARIABLE = {"adv", "pr", "cnjcoo", "cnjsub", "cnjadv", "preadv", "prn", "rel", "ij", "predet"}
# Preference between lemmas of different parts of speech giving one form.
POS_COST = {"det": 0, "pr": 0, "cnjcoo": 0, "cnjsub": 0, "prn": 5, "rel": 10, "vbser": 0,
            "vbhaver": 10, "vaux": 10, "vbmod": 10, "n": 20, "vblex": 30, "adj": 30,
            "adv": 30, "preadv": 40, "cnjadv": 40, "ij": 60, "predet": 40}


def resolve_target_tags(tags, added):
    """The target's tags with the undecided gender and number replaced: "GD"
    by the gender in `added` (else masculine), "ND" by its number (else
    singular); tags already fixed in the target drop the same kind from
    `added`."""
    genders = {"m", "f", "mf", "nt"}
    numbers = {"sg", "pl", "sp"}
    gender = next((t for t in added if t in genders), "m")
    number = next((t for t in added if t in numbers), "sg")
    out = []
    for t in tags:
        if t == "GD":
            out.append(gender)
        elif t == "ND":
            out.append(number)
        else:
            out.append(t)
    for t in added:
        if t in out[1:]:
            continue
        if (t in genders and any(g in genders for g in out[1:])) or \
                (t in numbers and any(n in numbers for n in out[1:])):
            continue
        out.append(t)
    return out


# Closed-class words whose dictionary tags stop before their subtype: the
# subtypes tried, in order, on both sides alike.
SUBTYPES = ["def", "ind", "dem", "pos", "qnt", "itg", "tn", "subj", "obj"]
ENGLISH_NUMBER = {"sg": ["sg", "sp"], "pl": ["pl", "sp"], "sp": ["sp"]}


def alternatives(lemma, tags, added, target_english):
    """The analyses to try for a lemma: its tags with `added` resolved, and
    for closed classes without a subtype the same with each subtype."""
    out = []
    subtypes = [[]]
    if tags[0] in ("det", "prn", "predet") and not any(t in SUBTYPES for t in tags[1:]):
        subtypes += [[s] for s in SUBTYPES]
    for sub in subtypes:
        resolved = resolve_target_tags(tags[:1] + sub + tags[1:], added)
        out.append(analysis_text(lemma, resolved))
        if target_english and resolved[0] in ("det", "prn", "predet"):
            # English closed classes may carry no gender, and "sp" for number.
            plain = [t for t in resolved if t not in ("m", "f", "mf", "nt")]
            numbers = [t for t in plain if t in ENGLISH_NUMBER]
            rest = [t for t in plain if t not in ENGLISH_NUMBER]
            for n in ENGLISH_NUMBER[numbers[0]] if numbers else ["sp", "sg", "pl"]:
                out.append(analysis_text(lemma, rest + [n]))
            out.append(analysis_text(lemma, rest))
    return out


def lexicon_from_bidix(direction, bidix, source_gen, target_gen):
    """Phrase entries (source form, target form) with their costs, from
    inflected lemma pairs."""
    paradigms = PARADIGMS[direction]
    target_english = direction.endswith("_en")
    # Alternative translations of one lemma, in dictionary order.
    rank = collections.Counter()
    jobs = []  # (source analyses to try, target analyses to try, cost)
    for s_lemma, s_tags, t_lemma, t_tags in bidix:
        pos = s_tags[0]
        if pos not in paradigms and pos not in INVARIABLE:
            continue
        key = (s_lemma, tuple(s_tags))
        alt = rank[key]
        rank[key] += 1
        base = POS_COST.get(pos, 50) + 40 * alt
        forms = paradigms.get(pos, [([], [[]])])
        for s_added, t_options in forms:
            source = alternatives(s_lemma, s_tags, s_added, not target_english)
            for i, t_added in enumerate(t_options):
                # The target takes the source's gender and number where its
                # own are undecided.
                agreement = [t for t in s_added if t in ("m", "f", "mf", "sg", "pl", "sp")
                             and pos in ("n", "adj", "det", "prn", "predet")
                             and not target_english]
                jobs.append((source, alternatives(t_lemma, t_tags, t_added + agreement, target_english),
                             base + 25 * i))
    # The articles of the Spanish side, by gender and number.
    spanish_gen = target_gen if not target_english else source_gen
    articles = [("el", "def", g, n) for g in ("m", "f") for n in ("sg", "pl")] + \
               [("uno", "ind", g, "sg") for g in ("m", "f")]
    article_forms = dict(zip(articles, generate(spanish_gen, [
        analysis_text(lemma, ["det", kind, g, n]) for lemma, kind, g, n in articles])))
    src_analyses = sorted({a for j in jobs for a in j[0]})
    trg_analyses = sorted({a for j in jobs for a in j[1]})
    src_forms = dict(zip(src_analyses, generate(source_gen, src_analyses)))
    trg_forms = dict(zip(trg_analyses, generate(target_gen, trg_analyses)))
    entries = {}

    def add(sf, tf, cost):
        if not sf or not tf or len(sf.split(" ")) > MAX_SOURCE_WORDS:
            return
        key = (sf, tf)
        if key not in entries or entries[key] > cost:
            entries[key] = cost

    for sources, targets, cost in jobs:
        sa = next((a for a in sources if src_forms[a]), None)
        ta = next((a for a in targets if trg_forms[a]), None)
        if not sa or not ta:
            continue
        sf, tf = normalize_phrase(src_forms[sa]), normalize_phrase(trg_forms[ta])
        add(sf, tf, cost)
        # A noun with its articles, which agree with the Spanish side.
        if not TAG.findall(sa)[:1] == ["n"]:
            continue
        spanish = TAG.findall(ta if not target_english else sa)
        gender = next((t for t in spanish if t in ("m", "f")), None)
        number = next((t for t in spanish if t in ("sg", "pl")), None)
        if not gender or not number:
            continue
        english, spanish_form = (sf, tf) if not target_english else (tf, sf)
        phrases = [("the " + english, article_forms[("el", "def", gender, number)])]
        if number == "sg":
            a = "an" if english[:1] in "aeiou" else "a"
            phrases.append((a + " " + english, article_forms[("uno", "ind", gender, "sg")]))
        for en_phrase, article in phrases:
            if not article:
                continue
            es_phrase = normalize_phrase(article) + " " + spanish_form
            if target_english:
                add(es_phrase, en_phrase, cost)
            else:
                add(en_phrase, es_phrase, cost)
    return entries


def normalize_phrase(text):
    # "~" marks where the generators' post-generation step would contract.
    return " ".join(tokenize(text.replace("~", "")))


# --- Message catalogs -----------------------------------------------------

def read_mo(path):
    """(msgid, msgstr) pairs of a .mo file: singular forms, contexts
    dropped, the header left out."""
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412de else ">"
    _, count, ids_at, strs_at = struct.unpack(order + "4I", data[4:20])
    pairs = []
    for i in range(count):
        ilen, ioff = struct.unpack(order + "2I", data[ids_at + 8 * i:ids_at + 8 * i + 8])
        slen, soff = struct.unpack(order + "2I", data[strs_at + 8 * i:strs_at + 8 * i + 8])
        msgid = data[ioff:ioff + ilen].decode("utf-8", "replace")
        msgstr = data[soff:soff + slen].decode("utf-8", "replace")
        if not msgid:
            continue
        msgid = msgid.split("\x04")[-1].split("\x00")[0]
        msgstr = msgstr.split("\x00")[0]
        if msgstr:
            pairs.append((msgid, msgstr))
    return pairs


WORD = re.compile(r"[^\W_]+(?:['’-][^\W_]+)*|\S", re.UNICODE)


def tokenize(text):
    """Lower-cased words (letters and digits, with inner apostrophes and
    hyphens) and single punctuation characters."""
    return [t.lower() for t in WORD.findall(text)]


PLAIN = re.compile(r"^[A-Za-zÀ-ÿ¿¡][A-Za-zÀ-ÿ0-9 ,.;:¿?¡!'()-]*$")


def is_sentence(text):
    """Plain prose: no format directives, options, paths or markup."""
    return bool(PLAIN.match(text)) and 3 <= len(text.split()) <= 25


def catalog_pairs():
    pairs = {}
    for package, path, _ in PINNED:
        if not path.endswith(".mo"):
            continue
        for msgid, msgstr in read_mo(path):
            en_lines = [l.strip() for l in msgid.split("\n") if l.strip()]
            es_lines = [l.strip() for l in msgstr.split("\n") if l.strip()]
            if len(en_lines) != len(es_lines):
                continue
            for en, es in zip(en_lines, es_lines):
                en = " ".join(en.split())
                es = " ".join(es.split())
                # One translation per English text: the first catalog's.
                pairs.setdefault(en, es)
    return sorted(pairs.items())


def is_heldout(en):
    return int(hashlib.sha256(en.encode("utf-8")).hexdigest(), 16) % HELDOUT_MODULUS == 0


# --- Language model -------------------------------------------------------

def arpa(sentences, vocabulary, order=3, discount=0.7):
    """A back-off n-gram model with absolute discounting; every word of
    `vocabulary` gets a unigram (seen ones their count plus a small share)."""
    counts = [collections.Counter() for _ in range(order + 1)]
    for words in sentences:
        seq = ["<s>"] + words + ["</s>"]
        for n in range(1, order + 1):
            for i in range(len(seq) - n + 1):
                gram = tuple(seq[i:i + n])
                if n == 1 and gram[0] == "<s>":
                    continue
                counts[n][gram] += 1
    for w in vocabulary:
        counts[1].setdefault((w,), 0)
    counts[1][("<s>",)] = 0
    # Unigrams: add-0.1 over the vocabulary.
    total = sum(counts[1].values())
    size = len(counts[1])
    prob = {}
    for gram, c in counts[1].items():
        prob[gram] = (c + 0.1) / (total + 0.1 * size)
    # Higher orders: discounted relative frequency, the rest to the back-off.
    context_total = [collections.Counter() for _ in range(order + 1)]
    context_types = [collections.Counter() for _ in range(order + 1)]
    for n in range(2, order + 1):
        for gram, c in counts[n].items():
            context_total[n][gram[:-1]] += c
            context_types[n][gram[:-1]] += 1
    backoff = {}
    for n in range(2, order + 1):
        for gram, c in counts[n].items():
            prob[gram] = (c - discount) / context_total[n][gram[:-1]]
        # The back-off weight of each context: the mass left, spread over the
        # lower-order probabilities of the words it did not see.
        seen_lower = collections.defaultdict(float)
        for gram in counts[n]:
            seen_lower[gram[:-1]] += lower_prob(prob, backoff, gram[1:])
        for context, types in context_types[n].items():
            left = discount * types / context_total[n][context]
            rest = max(1e-6, 1.0 - seen_lower[context])
            backoff[context] = left / rest
    lines = ["\\data\\"]
    for n in range(1, order + 1):
        lines.append("ngram %d=%d" % (n, len(counts[n])))
    for n in range(1, order + 1):
        lines.append("")
        lines.append("\\%d-grams:" % n)
        for gram in sorted(counts[n]):
            p = prob[gram]
            logp = -99.0 if gram == ("<s>",) else math.log10(p)
            line = "%.4f\t%s" % (logp, " ".join(gram))
            if n < order and gram in backoff:
                line += "\t%.4f" % math.log10(backoff[gram])
            lines.append(line)
    lines.append("")
    lines.append("\\end\\")
    return "\n".join(lines) + "\n"


def lower_prob(prob, backoff, gram):
    if gram in prob:
        return prob[gram]
    if len(gram) == 1:
        return 0.0
    return backoff.get(gram[:-1], 1.0) * lower_prob(prob, backoff, gram[1:])


# --- Phrase entries of the catalogs ----------------------------------------

def catalog_phrases(train, entries):
    """Short catalog pairs whole, as phrase entries that beat the
    word-by-word ones."""
    for en, es in train:
        src = tokenize(en)
        trg = tokenize(es)
        if not (1 <= len(src) <= MAX_SOURCE_WORDS and 1 <= len(trg) <= 2 * MAX_SOURCE_WORDS):
            continue
        if len(src) > 2 * len(trg) + 1 or len(trg) > 2 * len(src) + 1:
            continue
        if any(not re.match(r"^[^\W_]", w) for w in src + trg) or not is_sentence(en + " x x"):
            continue
        key = (" ".join(src), " ".join(trg))
        entries[key] = min(entries.get(key, CATALOG_COST), CATALOG_COST)


def prefer_catalog_usage(train, entries):
    """Makes cheaper the dictionary target of a source word that the
    catalogs' translations use most often beside it (in two sentence pairs
    at least): the more pairs hold both, the cheaper, by up to
    CATALOG_PREFERENCE."""
    candidates = collections.defaultdict(set)
    for (src, trg) in entries:
        if " " not in src and " " not in trg:
            candidates[src].add(trg)
    seen = collections.Counter()
    for src_text, trg_text in train:
        targets = set(tokenize(trg_text))
        for word in set(tokenize(src_text)):
            for t in candidates.get(word, ()):
                if t in targets:
                    seen[(word, t)] += 1
    best = {}
    for (word, t), count in sorted(seen.items()):
        if count >= 2 and (word not in best or count > best[word][1]):
            best[word] = (t, count)
    for word, (t, count) in best.items():
        bonus = min(CATALOG_PREFERENCE, int(20 * math.log2(1 + count)))
        entries[(word, t)] = max(0, entries[(word, t)] - bonus)


def write_lexicon(path, entries):
    by_source = collections.defaultdict(list)
    for (src, trg), cost in entries.items():
        by_source[src].append((cost, trg))
    with open(path, "w", encoding="utf-8") as f:
        for src in sorted(by_source):
            kept = sorted(by_source[src])[:MAX_CANDIDATES]
            for cost, trg in kept:
                f.write("%s\t%s\t%d\n" % (src, trg, cost))


def main(argv):
    update_pins = "--print-pins" in argv
    args = [a for a in argv[1:] if not a.startswith("--")]
    digest = check_inputs(update_pins)
    if update_pins:
        return 0
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)

    pairs = catalog_pairs()
    heldout = [(en, es) for en, es in pairs if is_heldout(en) and is_sentence(en) and is_sentence(es)]
    heldout_text = {es for _, es in heldout} | {en for en, _ in heldout}
    train = [(en, es) for en, es in pairs if en not in heldout_text and es not in heldout_text]

    en_gen = APERTIUM + "/spa-eng.autogen.bin"
    es_gen = APERTIUM + "/eng-spa.autogen.bin"
    lexicons = {
        "en_es": lexicon_from_bidix("en_es", bidix_pairs(APERTIUM + "/eng-spa.autobil.bin"),
                                    en_gen, es_gen),
        "es_en": lexicon_from_bidix("es_en", bidix_pairs(APERTIUM + "/spa-eng.autobil.bin"),
                                    es_gen, en_gen),
    }
    prefer_catalog_usage(train, lexicons["en_es"])
    prefer_catalog_usage([(es, en) for en, es in train], lexicons["es_en"])
    catalog_phrases(train, lexicons["en_es"])
    catalog_phrases([(es, en) for en, es in train], lexicons["es_en"])
    for name, entries in lexicons.items():
        write_lexicon(os.path.join(out, "lex_%s.tsv" % name), entries)

    for lang, index, lexicon in (("en", 0, lexicons["es_en"]), ("es", 1, lexicons["en_es"])):
        sentences = [tokenize(p[index]) for p in train]
        vocabulary = sorted({w for (_, trg) in lexicon for w in trg.split(" ")})
        with open(os.path.join(out, "lm_%s.arpa" % lang), "w", encoding="utf-8") as f:
            f.write(arpa(sentences, vocabulary))

    with open(os.path.join(out, "heldout.en"), "w", encoding="utf-8") as f:
        f.write("".join(en + "\n" for en, _ in heldout))
    with open(os.path.join(out, "heldout.es"), "w", encoding="utf-8") as f:
        f.write("".join(es + "\n" for _, es in heldout))
    with open(os.path.join(out, "digest.txt"), "w", encoding="utf-8") as f:
        f.write(digest)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

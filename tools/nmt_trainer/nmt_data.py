#!/usr/bin/env python3
"""The training data and the subword vocabulary of the neural English-Spanish
model.

    nmt_data.py OUTPUT_DIR CACHE_DIR SETS_DIR [VOCABULARY]

CACHE_DIR holds the packages of catalogs.packages (nmt_catalogs.py fetches
what is missing); SETS_DIR the varied and short-line measurement sets that
benchmarks/en_es_sets.py builds (dev.tsv, heldout.tsv, short-dev.tsv,
short-heldout.tsv), whose texts the training data leaves out. VOCABULARY, a SentencePiece model with the same
special ids, is used instead of learning one (a run that goes on from an
exported model keeps its vocabulary).

Writes into OUTPUT_DIR:
  train.tsv      "target language<TAB>source text<TAB>target text", both
                 directions of every pair, in a fixed shuffled order
  spm.model      the SentencePiece vocabulary shared by both languages
  spm.vocab      its pieces, as text

The pairs:
  - the training pairs of the message catalogs (demo_data.catalog_split:
    none of the held-out catalog sentences, on either side);
  - the lines of the Spanish message catalogs of the archive
    (catalogs.packages, see archive_catalog_pairs), plural forms as pairs;
  - the word pairs of the two plain bilingual dictionaries (English to
    Spanish and Spanish to English), each pair in both directions: the
    first few translations of every headword whose words are all known
    (see dictionary_pairs);
  - verses of the two translations of one text, up to 20 words.
Any pair with a side equal to a sentence of benchmarks/en_es_general.tsv
(development or test), of the varied or short-line sets or of the held-out
catalog slice (compared as en_es_sets.normal gives them) is left out.

Every step is deterministic: the same inputs give the same bytes.
"""

import hashlib
import os
import re
import shutil
import sys

import sentencepiece

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo_package"))
import corpora  # noqa: E402
import demo_data  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "benchmarks"))
import en_es_sets  # noqa: E402
import nmt_catalogs  # noqa: E402

DICTD = "/usr/share/dictd"

VOCAB_SIZE = 10000
# The vocabulary learns from the first texts in hash order, this many.
VOCAB_SENTENCES = 400000
# Ids the model and the package rely on.
PAD_ID, UNK_ID, EOS_ID = 0, 1, 2
LANGUAGE_TAGS = ["<2en>", "<2es>"]  # ids 3 and 4: the decoder's start words
MAX_VERSE_WORDS = 20
# Translations kept per dictionary headword: the later ones are rarer
# senses, which would only blur the usual one.
MAX_TRANSLATIONS = 3
# A dictionary phrase: words, spaces, apostrophes and hyphens (no notes,
# abbreviations or elisions "...").
DICTIONARY_PHRASE = re.compile(r"^[^\W\d_]+(?:['’ -][^\W\d_]+)*$")
MAX_CHARS = 300


def key(text):
    return int(hashlib.sha256(text.encode("utf-8")).hexdigest(), 16)


def general_texts():
    """The English and Spanish sentences of benchmarks/en_es_general.tsv."""
    out = []
    with open(os.path.join(ROOT, "benchmarks", "en_es_general.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            out += line.rstrip("\n").split("\t")[1:]
    return out


def general_sentences():
    return {normal(t) for t in general_texts()}


def normal(text):
    return " ".join(re.findall(r"\w+", text.lower()))


def varied_sentences(sets_dir):
    """The texts of the varied and short-line development and held-out
    sets, normalized as en_es_sets.normal does."""
    out = set()
    for name in en_es_sets.SET_NAMES:
        with open(os.path.join(sets_dir, name + ".tsv"), encoding="utf-8") as f:
            for line in f:
                _, en, es = line.rstrip("\n").split("\t")
                out.update((en_es_sets.normal(en), en_es_sets.normal(es)))
    return out


def words(text):
    return re.findall(r"[^\W\d_]+", text.lower())


def read_dictionary(name):
    """{headword: [translation, ...]} of the dictionary "eng-spa" or
    "spa-eng"."""
    senses = corpora.read_dictd_senses("%s/freedict-%s.index" % (DICTD, name),
                                       "%s/freedict-%s.dict.dz" % (DICTD, name))
    return {headword: [t for t, _ in found] for headword, found in senses.items()}


def dictionary_pairs(dictionaries, known):
    """(English, Spanish) word pairs of the two dictionaries ({"en": the
    English-Spanish one, "es": the Spanish-English one}), lower-case ("I"
    aside), each once. `known` is {"en": words, "es": words}: a pair with a
    word outside them is left out, which drops the dictionaries'
    misspellings and words run together ("takeashower")."""
    pairs = set()
    for source, target in (("en", "es"), ("es", "en")):
        for headword, translations in dictionaries[source].items():
            if not DICTIONARY_PHRASE.match(headword):
                continue
            kept = []
            for t in translations:
                if t not in kept and DICTIONARY_PHRASE.match(t) and t != headword:
                    kept.append(t)
            for t in kept[:MAX_TRANSLATIONS]:
                pair = {source: headword, target: t}
                if all(set(words(pair[k])) <= known[k] for k in ("en", "es")):
                    pairs.add((english_case(pair["en"]), pair["es"]))
    return sorted(pairs)


def english_case(text):
    return " ".join("I" if w == "i" else w for w in text.split(" "))


def verse_pairs():
    english = corpora.read_verses(demo_data.ENGLISH_VERSES)
    spanish = corpora.read_verses(demo_data.SPANISH_VERSES)
    pairs = []
    for k in sorted(english.keys() & spanish.keys()):
        en = " ".join(english[k].split())
        es = " ".join(demo_data.OLD_SPELLING.get(w, w) for w in spanish[k].split())
        if 0 < len(en.split()) <= MAX_VERSE_WORDS and 0 < len(es.split()) <= MAX_VERSE_WORDS:
            pairs.append((en, es))
    return pairs


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    out, cache_dir, sets_dir = argv[1:4]
    os.makedirs(out, exist_ok=True)
    general = general_sentences()
    catalog, heldout = demo_data.catalog_split()
    # Texts no training pair may have on either side: the measurement sets'.
    excluded = varied_sentences(sets_dir)
    excluded.update(en_es_sets.normal(t) for pair in heldout for t in pair)
    excluded.update(en_es_sets.normal(t) for t in general_texts())
    verses = verse_pairs()
    # The words a dictionary pair may use: those of the dictionaries'
    # headwords in each language and those of the running text.
    known = {"en": set(), "es": set()}
    for en, es in catalog + verses:
        known["en"].update(words(en))
        known["es"].update(words(es))
    dictionaries = {"en": read_dictionary("eng-spa"), "es": read_dictionary("spa-eng")}
    for language, entries in dictionaries.items():
        known[language].update(w for headword in entries for w in words(headword))
    dictionary = dictionary_pairs(dictionaries, known)
    archive = [(en, es) for _, en, es in nmt_catalogs.archive_catalog_pairs(cache_dir)]
    sources = [("demo catalogs", catalog), ("archive catalogs", archive),
               ("dictionary", dictionary), ("verses", verses)]
    rows = set()  # (target language, source, target)
    counts = []
    for name, pairs in sources:
        kept = 0
        for en, es in pairs:
            if (en and es and "\t" not in en + es and "\n" not in en + es
                    and len(en) <= MAX_CHARS and len(es) <= MAX_CHARS
                    and normal(en) not in general and normal(es) not in general
                    and en_es_sets.normal(en) not in excluded
                    and en_es_sets.normal(es) not in excluded
                    and ("es", en, es) not in rows):
                rows.update((("es", en, es), ("en", es, en)))
                kept += 1
        counts.append("%d %s" % (kept, name))
    rows = sorted(rows, key=lambda r: (key("\t".join(r)), r))
    with open(os.path.join(out, "train.tsv"), "w", encoding="utf-8") as f:
        for r in rows:
            f.write("\t".join(r) + "\n")

    print("%d pairs, both directions, of %s pairs" % (len(rows), ", ".join(counts)))
    if len(argv) == 5:
        shutil.copyfile(argv[4], os.path.join(out, "spm.model"))
        return 0
    # The vocabulary learns from every text once.
    texts = sorted({t for r in rows for t in r[1:]}, key=lambda t: (key(t), t))
    # The model records its input and output names: relative ones, so that
    # the same data gives the same bytes in any directory.
    cwd = os.getcwd()
    os.chdir(out)
    spm_input = "spm_input.txt"
    with open(spm_input, "w", encoding="utf-8") as f:
        f.write("".join(t + "\n" for t in texts))
    sentencepiece.SentencePieceTrainer.train(
        input=spm_input, model_prefix="spm", vocab_size=VOCAB_SIZE,
        model_type="unigram", character_coverage=1.0, num_threads=1,
        pad_id=PAD_ID, unk_id=UNK_ID, eos_id=EOS_ID, bos_id=-1,
        user_defined_symbols=LANGUAGE_TAGS, input_sentence_size=VOCAB_SENTENCES,
        shuffle_input_sentence=False, minloglevel=2)
    os.remove(spm_input)
    os.chdir(cwd)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

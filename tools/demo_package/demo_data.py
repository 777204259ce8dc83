#!/usr/bin/env python3
"""Extracts the English-Spanish demo data from Debian packages.

    demo_data.py OUTPUT_DIR

Reads, and checks against the SHA-256 sums pinned below:
  - a Spanish spelling dictionary (hunspell-es) and the exception lists of
    an English lexical database (wordnet-base): evidence for the
    inflection of words (see inflection.py);
  - the Spanish message catalogs of a set of packages (English source
    strings and their Spanish translations);
  - plain bilingual dictionaries: English-Spanish both ways, and English
    and Spanish with German, French, Italian, Portuguese, Dutch, Swedish,
    Polish and Greek for pivot pairs (dict-freedict-*); the index and sense
    counts of an English lexical database and the spelling dictionary for
    the words' parts of speech (see bilingual.py for the lemma pairs);
  - general-language text: sayings and quotations in each language
    (fortunes, fortunes-es), one text in both, verse by verse
    (sword-text-web, sword-text-sparv), and the example sentences of an
    English lexical database (wordnet-base); see corpora.py for the
    readers.

The phrase entries of a direction are the lemma pairs inflected
(inflection.py), verb phrases and determiners with nouns built from them, the function words
listed below, and phrase pairs learnt from the sentence pairs of the
catalogs and of the verses. The language models learn from the target side
of those pairs and the sayings.

Writes into OUTPUT_DIR:
  lex_en_es.tsv, lex_es_en.tsv  phrase entries "source\ttarget\tcost", the
                                words separated by single spaces, cost an
                                integer (0 best, in hundredths of a log10
                                unit)
  lm_en.arpa, lm_es.arpa        trigram language models of the target side
  reorder_en_es.tsv,            the reordering models of the directions (see
  reorder_es_en.tsv             tools/reordering_trainer); the phrase
                                entries' sources are in their order
  heldout.en, heldout.es        the evaluation sentences (one a line), kept
                                out of everything above
  word_classes_es.tsv           the classes of the Spanish target words
                                (nouns with their gender and number,
                                adjectives, verb forms) for the agreement
                                after the search
  digest.txt                    the SHA-256 of the inputs

Every step is deterministic: the same packages give the same bytes.
"""

import collections
import functools
import hashlib
import math
import multiprocessing
import os
import re
import sys

import bilingual
import corpora
import debian_files
import inflection

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "reordering_trainer"))
import reordering_trainer  # noqa: E402

LOCALE = "/usr/share/locale/es/LC_MESSAGES"

FORTUNES = "/usr/share/games/fortunes"
SWORD = "/usr/share/sword/modules/texts/ztext"
HUNSPELL = "/usr/share/hunspell"
WORDNET = "/usr/share/wordnet"
ENGLISH_EXAMPLES = [WORDNET + "/data." + pos for pos in ("noun", "verb", "adj", "adv")]
ENGLISH_EXCEPTIONS = {pos: WORDNET + "/%s.exc" % pos for pos in ("noun", "verb", "adj")}
SPANISH_SPELLING = (HUNSPELL + "/es_ES.aff", HUNSPELL + "/es_ES.dic")
ENGLISH_FORTUNES = [FORTUNES + "/" + name for name in (
    "cookie", "definitions", "education", "food", "goedel", "humorists", "kids", "law",
    "love", "magic", "medicine", "men-women", "miscellaneous", "news", "paradoxum",
    "people", "pets", "platitudes", "politics", "pratchett", "science", "songs-poems",
    "sports", "tao", "wisdom", "work")]
SPANISH_FORTUNES = [FORTUNES + "/es/" + name + ".fortunes" for name in (
    "amistad", "arte", "asimov", "ciencia", "deprimente", "familia", "famosos", "filosofia",
    "humanos", "informatica", "lao-tse", "leydemurphy", "libertad", "nietzsche", "pintadas",
    "poder", "proverbios", "refranes", "sabiduria", "schopenhauer", "sentimientos", "varios",
    "verdad", "vida")]
# Two translations of one text, verse by verse.
ENGLISH_VERSES = SWORD + "/engWEB2015eb"
SPANISH_VERSES = SWORD + "/spaRV1909eb"
ZTEXT_FILES = ["%s.%s" % (t, s) for t in ("ot", "nt") for s in ("bzs", "bzv", "bzz")]

# (package, file or files, SHA-256 of the file, or for several files of the
# lines "<SHA-256>  <path>\n" of each). A machine whose files differ would
# build different demo packages: the generator stops and names the file.
PINNED = [
    # The catalogs whose held-out pairs are the evaluation sentences.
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
    # Every Spanish catalog of more packages: training pairs only.
    ("bash", LOCALE + "/bash.mo",
     "a576c4ce7e6e90bef59758ed2998356f2d0dbbf69c82ab32c0ae5d678b2c361e"),
    ("dpkg", LOCALE + "/dpkg.mo",
     "4b74215675dbe4f40dbb05743bad66e0cf66dfbafd0563ba9605ccc99d4bed4c"),
    ("apt", LOCALE + "/apt.mo",
     "6baff8d114a63c4bc1e036c76ffc4c4e23c9e04facec71e2fe40a126a05b2c2d"),
    ("libapt-pkg6.0", LOCALE + "/libapt-pkg6.0.mo",
     "0ecc39da5f924b7858ebdbd8eb2e3fab1016db0774813a770420a0cc180c341d"),
    ("adduser", LOCALE + "/adduser.mo",
     "716e17ce504838046b24125e753c93261d739ec5120a4ac856696ea3ca7fe99e"),
    ("login", LOCALE + "/shadow.mo",
     "2ab363ea306ae164bba3ced443e940155d9303fe77e142e9830a729abfc35236"),
    ("procps", LOCALE + "/procps-ng.mo",
     "f3d580526aff90342fc3719d54377ad37d84ad7e1b07c0b8a26613f052a645c3"),
    ("psmisc", LOCALE + "/psmisc.mo",
     "f30a7edd29adfdf2077a247b252cce8476fa4135be5c693afa54f2802990d888"),
    ("wget", LOCALE + "/wget.mo",
     "88f94db75cb48853fedbbcf03bed5d1b98548d855a07019b717aa92051c6ffb0"),
    ("wget", LOCALE + "/wget-gnulib.mo",
     "01e98c86e297294475526a8f40d025b08ed81e561a2ea9cbd4e7fdb2404fd5c1"),
    ("xz-utils", LOCALE + "/xz.mo",
     "bc4cad5a5f3548599a5d30ca68a228208704bb82a6acce4d42983b14e83fcb08"),
    ("gettext", LOCALE + "/gettext-tools.mo",
     "1f81e923489c3f8d0ff45f9c3b54746192fc58cd310657183a8b15ebedcad2f5"),
    ("gettext-base", LOCALE + "/gettext-runtime.mo",
     "b14c6780f4e66feaf077c305be69e4a290eac9e54d18f203897d8bf84ea30d13"),
    ("man-db", LOCALE + "/man-db.mo",
     "c3feab46f9c3883020a16fdf69abfe56adee7730d118b7db6f66b88d0248477c"),
    ("man-db", LOCALE + "/man-db-gnulib.mo",
     "1959445347acd9ee14d9c094cde6da17a1dc13fa94aae854b03e6ad2bfe7af44"),
    ("shared-mime-info", LOCALE + "/shared-mime-info.mo",
     "09a19ce44b1f907ec6b6fcc80d2d8c272a5cf9cdf05743d732cdb61040e807cb"),
    ("gsettings-desktop-schemas", LOCALE + "/gsettings-desktop-schemas.mo",
     "1211933c394f42689639bb9da3c52242f5baf99c50145d88a3d54fdcd5874c01"),
    ("libgtk2.0-common", LOCALE + "/gtk20.mo",
     "116107f42fee99e09ddd2d93ffa47cfed37278a62c35e0916b9baa6858a92699"),
    ("libgtk2.0-common", LOCALE + "/gtk20-properties.mo",
     "1e9fd41f590f31de319f2bd2eb08ae124100d56d6145610ed6f94874a6998085"),
    ("gnupg-l10n", LOCALE + "/gnupg2.mo",
     "1e4bffcbe7839e59c0c967b8e237292ea9d3af0521fcc1be97355758fa800713"),
    ("libglib2.0-data", LOCALE + "/glib20.mo",
     "87f3a4718445c9ee4dbbc3fdaef81d483d23eb821557896e14c8c032fca1fe49"),
    ("freeciv-data", LOCALE + "/freeciv-core.mo",
     "19381629a58bb7983e78ca3ea0a391a668701190c9fb9e37140c9c9c190facc5"),
    ("freeciv-data", LOCALE + "/freeciv-nations.mo",
     "5cbc9dadf9db7abcf3e8b5f493fc07c31850e30ac1f6c91bf420b347c69eead7"),
    # The bilingual dictionaries and the English words' parts of speech
    # and sense counts (see bilingual.py).
    ("dict-freedict-eng-spa", bilingual.dictionary_files("eng-spa"),
     "85830ee49eedc42706a87774475b16458561298660d8270193b7a1441f288a16"),
    ("dict-freedict-spa-eng", bilingual.dictionary_files("spa-eng"),
     "ceb5c14b596153b6eba1939e7532a72445746fee58ed2c04923b3ad064528de7"),
    ("dict-freedict-eng-deu", bilingual.dictionary_files("eng-deu"),
     "4416526e211ead45445bf89a19a4f698f77c9dc35767391970b5ea5323d66095"),
    ("dict-freedict-deu-eng", bilingual.dictionary_files("deu-eng"),
     "54736f3dfdeca31fc17fdac877af45361f45037c9a643161463aed36af069e95"),
    ("dict-freedict-deu-spa", bilingual.dictionary_files("deu-spa"),
     "b5b2bf9b6ce6a3c16c7c827d47eb47cfafdbef708fd4ab99ae0123ee9b1ba5a3"),
    ("dict-freedict-spa-deu", bilingual.dictionary_files("spa-deu"),
     "6e06a0d72a741580ec2c6bdd9598af42b46488b42cec3864d9a2a8a954c7674b"),
    ("dict-freedict-eng-fra", bilingual.dictionary_files("eng-fra"),
     "442f579d12595b62483fa0d66f7958d1526affb6fffa17287e64155202053bf1"),
    ("dict-freedict-fra-eng", bilingual.dictionary_files("fra-eng"),
     "b9391df47abb371da245073ba38181d1a77c59b0735c5bdfa9281f579a64236d"),
    ("dict-freedict-fra-spa", bilingual.dictionary_files("fra-spa"),
     "54650c66908ecdb5269d2839dacfffacfca527e8559ae7c61af2dc5e32ca04e2"),
    ("dict-freedict-eng-ita", bilingual.dictionary_files("eng-ita"),
     "90a0afb647b4df8eaf9d3ae90edcd9b498fc755491103be82cf0c226e029ce78"),
    ("dict-freedict-ita-eng", bilingual.dictionary_files("ita-eng"),
     "e266394a1ef1e1ddf4479e8dc8b460c9a4f153e0b6730090456190e0990a1446"),
    ("dict-freedict-ita-spa", bilingual.dictionary_files("ita-spa"),
     "8233cae07b360488868c651665839f79d6d7a502f84e44ba337be30df1767de9"),
    ("dict-freedict-eng-por", bilingual.dictionary_files("eng-por"),
     "1e8610e167fe4b4aab77fd2a00162a7e853181a0b45e7e0d421ebd982b596d7a"),
    ("dict-freedict-por-eng", bilingual.dictionary_files("por-eng"),
     "cdfb129025bdf240a3bd6177fc95355b4c971d7c5ac9d3fd4606b17ba87f4f24"),
    ("dict-freedict-por-spa", bilingual.dictionary_files("por-spa"),
     "e8ab83a4d066de7613bfbe4085ea046309de24e73e76cd58fba1c0b5581fed71"),
    ("dict-freedict-spa-por", bilingual.dictionary_files("spa-por"),
     "dbc262d68e541ff8aaae195db07246320a8ca8c03214ef867792cbfd34f6efce"),
    ("dict-freedict-eng-nld", bilingual.dictionary_files("eng-nld"),
     "14a643e2329984151417c11a2862031aa35e4a0dd38e447926432b11bd6ed8dc"),
    ("dict-freedict-nld-eng", bilingual.dictionary_files("nld-eng"),
     "69f3a7385c384a8f657434bad9fe2f76037cf5e1894860d8e1d5f92f930ca22d"),
    ("dict-freedict-nld-spa", bilingual.dictionary_files("nld-spa"),
     "d124e69ba30ea3782637bf739bee3a987a36dd7a4e07315f0576ce6c60bb8d1a"),
    ("dict-freedict-eng-swe", bilingual.dictionary_files("eng-swe"),
     "fac93c8a5f60e0e3106cd52463a5afe19fba0701b8e1db2c6335a93c88553417"),
    ("dict-freedict-swe-eng", bilingual.dictionary_files("swe-eng"),
     "7fb1d78d2ce0beded0a96b428cfcc97523168cac472c76143499a5b797f21112"),
    ("dict-freedict-swe-spa", bilingual.dictionary_files("swe-spa"),
     "5103803714fdf9c4f95af80421424bd69747eef8175fff8f5a97ce831e3b0300"),
    ("dict-freedict-pol-eng", bilingual.dictionary_files("pol-eng"),
     "aa7865757c1d6fa33ed9d49afef3a81468b3870d6672ed653fcf9ced60936bfa"),
    ("dict-freedict-pol-spa", bilingual.dictionary_files("pol-spa"),
     "5cf3df36c55e01c4ecfe53723c935e346e757f9b95aad56e4e33afbbd8c13c83"),
    ("dict-freedict-eng-ell", bilingual.dictionary_files("eng-ell"),
     "398dc64e93e27d32396e6941c85d173f6cd27fab89023b9034ac6756275158ba"),
    ("dict-freedict-ell-eng", bilingual.dictionary_files("ell-eng"),
     "9f8eb4038f73c5720d33d9d4b26c5eb3e95ddca23787a93d4902aaa0146aab93"),
    ("dict-freedict-ell-spa", bilingual.dictionary_files("ell-spa"),
     "2d9e1d2390712a8d7a567db10a14e16a94dbc08ffdf07b7895a99114d8a7230a"),
    ("wordnet-base", bilingual.WORDNET_FILES,
     "69de9d5d84eb0cf593d7106e2a106127adee5fbfb2d89192404c32f87921ecb0"),
    # General-language text: sayings and quotations in each language, and
    # one text in both.
    ("fortunes", ENGLISH_FORTUNES,
     "9059765ed94d28ba96cc3829d87046bf2ce36b2f46b7afdb962d82fa0460c654"),
    ("fortunes-es", SPANISH_FORTUNES,
     "8678e2934c0e9fa54d9ffeec0089a16d5fd32fd1a329ca28283f835569d29abd"),
    ("sword-text-web", [ENGLISH_VERSES + "/" + name for name in ZTEXT_FILES],
     "af18980be646d29e90719ca40dd195f8d83d29d8314ec2f0aae83cf960155c93"),
    ("sword-text-sparv", [SPANISH_VERSES + "/" + name for name in ZTEXT_FILES],
     "cbfb5bdbef7f022b7804849baf2bb39f019730647d35cdd89616957d72cc249b"),
    # Everyday English: the example sentences of a lexical database.
    ("wordnet-base", ENGLISH_EXAMPLES,
     "3661e319f59bc39ed37d12a42d4543bd7dd2fd5eeeca859019be7d5009c663ee"),
    # Evidence for inflection: the irregular forms of English words, and
    # the word forms of Spanish.
    ("wordnet-base", [ENGLISH_EXCEPTIONS[pos] for pos in ("noun", "verb", "adj")],
     "51f91f564b23c031bef08ec50469e891c6e219b034c467b390c7a59c90f0a408"),
    ("hunspell-es", list(SPANISH_SPELLING),
     "23b6e6747348fe2f85556fd34307930289daeedd3b39b743a6f0eb768e9d2509"),
]
HELDOUT_CATALOGS = {"coreutils", "grep", "sed", "findutils", "diffutils", "tar", "gawk", "make"}

HELDOUT_MODULUS = 4  # one catalog sentence in four is held out
MAX_SOURCE_WORDS = 4  # longest source phrase of the phrase entries
MAX_CANDIDATES = 6  # most targets kept per source phrase
CATALOG_COST = 10  # cost of a phrase entry taken whole from a catalog
EXTRACTED_COST = 10  # least cost of a phrase entry learnt from the catalogs
VERSE_COST = 20  # the same from the verses, whose words are often of old
# The length part of every entry's cost (see length_cost).
PHRASE_COST = 50
WORD_COST = 40
TARGET_GAIN = 2
# Added to every word's count in the language models' unigrams: a word the
# catalogs happen to hold once is not much likelier than one they lack.
UNIGRAM_ADD = 0.5
# What the general-language text counts in the language models against the
# catalogs, whose text repeats the same few phrasings.
GENERAL_WEIGHT = 4


def fail(message):
    sys.stderr.write("demo_data: " + message + "\n")
    sys.exit(1)


def pinned_paths():
    return [path for _, paths, _ in PINNED
            for path in ([paths] if isinstance(paths, str) else paths)]


def group_digest(paths):
    """The SHA-256 of one pinned file, or of the lines "<SHA-256>  <path>\n"
    of several, and those lines; None when a file is missing."""
    group = [paths] if isinstance(paths, str) else paths
    if not all(os.path.exists(debian_files.local(path)) for path in group):
        return None, None
    lines = "".join("%s  %s\n" % (debian_files.sha256_file(debian_files.local(path)), path)
                    for path in group)
    return (lines[:64] if isinstance(paths, str) else
            hashlib.sha256(lines.encode("utf-8")).hexdigest()), lines


def check_inputs(update_pins):
    """The digest lines of every pinned input. A group whose files the
    machine lacks or holds in another version is read from its package's
    pinned .deb (debian_files.py)."""
    digests = []
    for package, paths, expected in PINNED:
        group = [paths] if isinstance(paths, str) else paths
        actual, lines = group_digest(paths)
        if update_pins:
            if actual is None:
                fail("%s is missing: install the Debian package %s" % (" ".join(group), package))
            print('    ("%s", %s,\n     "%s"),' % (package, paths if isinstance(paths, str) else "...",
                                                 actual))
        elif actual != expected:
            error = debian_files.use_pinned_package(package, group)
            if error is None:
                actual, lines = group_digest(paths)
            if actual != expected:
                fail("%s (package %s) has SHA-256 %s, not the pinned %s, and the pinned package "
                     "could not be read%s: the demo packages are made from the pinned files" %
                     (" ".join(group), package, actual or "(missing)", expected,
                      " (%s)" % error if error else ""))
        digests.append(lines)
    return "".join(digests)


TAG = re.compile(r"<([^>]+)>")


def analysis_text(lemma, tags):
    """An analysis as Forms reads it: "^lemma<tag>...$"; the invariable tail
    of a multiword lemma ("head# tail") follows the tags, after its mark."""
    head, mark, tail = lemma.partition("#")
    return "^" + head + "".join("<%s>" % t for t in tags) + mark + tail + "$"


ANALYSIS = re.compile(r"^\^([^<#$]*)((?:<[^>]+>)+)(#[^$]*)?\$$")


class Forms:
    """Surface forms of one language ("en" or "es"). A word to realize is a
    list of alternatives tried in order: analyses ("^lemma<tags>$", see
    analysis_text) spelt by inflection.py, and literal forms ("=form")."""

    def __init__(self, language):
        self.language = language
        self.wanted = set()
        self.known = {}

    def want(self, alternatives):
        self.wanted.update(a for a in alternatives if a.startswith("^"))

    def run(self):
        for analysis in sorted(self.wanted - self.known.keys()):
            m = ANALYSIS.match(analysis)
            form = m and inflection.inflect(self.language, m.group(1) + (m.group(3) or ""),
                                            TAG.findall(m.group(2)))
            self.known[analysis] = normalize_phrase(form) if form else None
        self.wanted.clear()

    def realize(self, alternatives):
        """(form, the alternative that gave it), or (None, None)."""
        for a in alternatives:
            form = normalize_phrase(a[1:]) if a.startswith("=") else self.known.get(a)
            if form:
                return form, a
        return None, None


# Regular inflection, for the nouns and adjectives that Forms spells none of
# (a Spanish noun asked in a gender it does not have).
def regular_form(lemma, tags, english):
    """The regularly inflected form of a noun or adjective lemma, None for
    other words."""
    if "#" in lemma or not tags or tags[0] not in ("n", "adj"):
        return None
    plural = "pl" in tags
    if english:
        return inflection.english_regular_plural(lemma) if plural and tags[0] == "n" else lemma
    word = inflection.spanish_feminine(lemma) if tags[0] == "adj" and "f" in tags else lemma
    return inflection.spanish_plural(word) if plural else word


# Inflection of the lemma pairs: for a part of speech, the tags added to the
# source lemma's and, for each, the target tags added to the target's with
# the extra cost of that reading. "GD" and "ND" in a lemma's own tags are
# gender and number still to be chosen.
PARADIGMS = {
    "en_es": {
        "n": [(["sg"], [(["sg"], 0)]), (["pl"], [(["pl"], 0)])],
        "vblex": [
            (["inf"], [(["inf"], 0), (["imp", "p2", "sg"], 40)]),
            (["pres"], [(["pri", "p3", "pl"], 10), (["pri", "p1", "sg"], 25), (["pri", "p1", "pl"], 40)]),
            (["pri", "p3", "sg"], [(["pri", "p3", "sg"], 0)]),
            (["past"], [(["ifi", "p3", "sg"], 0), (["pii", "p3", "sg"], 20), (["ifi", "p3", "pl"], 30)]),
            (["pp"], [(["pp", "m", "sg"], 0), (["pp", "f", "sg"], 25), (["pp", "m", "pl"], 25),
                      (["pp", "f", "pl"], 40)]),
            (["ger"], [(["ger"], 0)]),
        ],
        "adj": [([], [(["m", "sg"], 0), (["f", "sg"], 25), (["m", "pl"], 30), (["f", "pl"], 45)])],
    },
    "es_en": {
        "n": [(["sg"], [(["sg"], 0)]), (["pl"], [(["pl"], 0)])],
        "vblex": [
            (["inf"], [(["inf"], 0)]),
            # Without a pronoun: the subject is a noun before the verb,
            # else the pronoun of the ending's (see VERB_TEMPLATES).
            (["pri", "p3", "sg"], [(["pri", "p3", "sg"], 15)]),
            (["pri", "p3", "pl"], [(["pres"], 15)]),
            (["pri", "p1", "sg"], [(["pres"], 10)]),
            (["pri", "p1", "pl"], [(["pres"], 10)]),
            (["ifi", "p3", "sg"], [(["past"], 15)]),
            (["ifi", "p3", "pl"], [(["past"], 15)]),
            (["pii", "p3", "sg"], [(["past"], 0)]),
            (["pii", "p3", "pl"], [(["past"], 0)]),
            (["pp", "m", "sg"], [(["pp"], 0)]),
            (["pp", "f", "sg"], [(["pp"], 0)]),
            (["pp", "m", "pl"], [(["pp"], 0)]),
            (["pp", "f", "pl"], [(["pp"], 0)]),
            (["ger"], [(["ger"], 0)]),
            (["imp", "p2", "sg"], [(["inf"], 55)]),
            (["prs", "p3", "sg"], [(["inf"], 45)]),
        ],
        "adj": [(added, [([], 0)]) for added in (["m", "sg"], ["f", "sg"], ["m", "pl"], ["f", "pl"],
                                                 ["mf", "sg"], ["mf", "pl"])],
    },
}
# Verbs that take another verb ("querer": "want to", "tener que": "have
# to") inflect as the others; their cost makes up for the longer English,
# which the language model then keeps for a verb that follows.
PARADIGMS["es_en"]["vbmod"] = PARADIGMS["es_en"]["vblex"]
VERBS = {"vblex", "vbmod"}
# Parts of speech taken as they are (their analyses are complete); the
# closed classes come from the function-word lists below instead.
INVARIABLE = {"adv", "pr", "cnjcoo", "cnjsub", "cnjadv", "preadv", "ij", "det", "prn", "predet"}
# Preference between lemmas of different parts of speech giving one form.
POS_COST = {"pr": 0, "cnjcoo": 0, "cnjsub": 0, "det": 10, "prn": 10, "n": 20, "vblex": 30,
            "vbmod": 70, "adj": 30, "adv": 30, "preadv": 40, "cnjadv": 40, "predet": 40, "ij": 60}
# English nouns share most forms with verbs ("plays", "dreams"): the
# target language model tells them apart better than a preference does.
ENGLISH_POS_COST = dict(POS_COST, n=POS_COST["vblex"])
ALTERNATIVE_COST = 40  # each later translation of one lemma


@functools.lru_cache(maxsize=None)
def resolve_tags(tags, added):
    """The tags with the undecided gender and number replaced: "GD" by the
    gender in `added` (else masculine), "ND" by its number (else singular);
    tags already fixed drop the same kind from `added`."""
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
    return tuple(out)


def word_alternatives(lemma, tags, added, english):
    """The alternatives of one inflected lemma: its analysis, for Spanish
    nouns without a gender the analysis with each gender, and the regular
    form last."""
    resolved = list(resolve_tags(tuple(tags), tuple(added)))
    out = [analysis_text(lemma, resolved)]
    if not english and resolved[0] == "n" and not any(t in ("m", "f", "mf") for t in resolved):
        for gender in ("m", "f", "mf"):
            out.append(analysis_text(lemma, resolved[:1] + [gender] + resolved[1:]))
    regular = regular_form(lemma, resolved, english)
    if regular:
        out.append("=" + regular)
    return out


def spanish_gender(used, alternatives):
    """The gender of a Spanish noun realized by the alternative `used`: its
    tags', or for a regular form those of the first analysis."""
    tags = TAG.findall(used if used.startswith("^") else alternatives[0])
    return "f" if "f" in tags else "m"


def translation_ranks(lemma_pairs, support):
    """The rank of each lemma pair of `lemma_pairs` among the translations of its
    source lemma (same lemma and tags): the most supported first
    (`support`: {pair index: weight}), else in the dictionary's order."""
    by_source = collections.defaultdict(list)
    for k, (s_lemma, s_tags, _, _) in enumerate(lemma_pairs):
        by_source[(s_lemma, tuple(s_tags))].append(k)
    ranks = [0] * len(lemma_pairs)
    for pairs in by_source.values():
        for rank, k in enumerate(sorted(pairs, key=lambda k: (-support.get(k, 0), k))):
            ranks[k] = rank
    return ranks


# What the first translation of a lemma (in bilingual.py's order, which
# weighs the agreement of many sources) counts before the alignments count
# it: as many times as an alignment chose it; each later one half as much.
LISTED_SUPPORT = {"en_es": 300, "es_en": 300}
VERSE_CHOICE_WEIGHT = 0.1  # what a choice of the verses' alignments counts


def listed_support(pairs, direction):
    """{lemma pair index: weight} by each pair's place among its source
    lemma's translations."""
    weight = LISTED_SUPPORT[direction]
    place = collections.Counter()
    support = {}
    for k, (s_lemma, s_tags, _, _) in enumerate(pairs):
        key = (s_lemma, tuple(s_tags))
        support[k] = weight >> min(place[key], 8)
        place[key] += 1
    return support


def word_recipes(direction, lemma_pairs, ranks):
    """Recipes of the dictionary's words: (source words, target words, cost,
    part of speech, rank of the translation among its lemma's, index of the
    lemma pair), each word a list of alternatives."""
    paradigms = PARADIGMS[direction]
    english_source = direction == "en_es"
    recipes = []
    for k, (s_lemma, s_tags, t_lemma, t_tags) in enumerate(lemma_pairs):
        pos = s_tags[0]
        if pos not in paradigms and pos not in INVARIABLE:
            continue
        alt = ranks[k]
        costs = ENGLISH_POS_COST if english_source else POS_COST
        base = costs.get(pos, 50) + ALTERNATIVE_COST * alt
        for s_added, options in paradigms.get(pos, [([], [([], 0)])]):
            source = word_alternatives(s_lemma, s_tags, s_added, english_source)
            # A Spanish noun whose gender the dictionary leaves open
            # ("profesor") has a feminine form too ("profesora") where
            # inflection.py finds one.
            if not english_source and pos == "n" and \
                    not any(t in ("m", "f", "mf") for t in s_tags):
                resolved = list(resolve_tags(tuple(s_tags), tuple(s_added)))
                feminine = analysis_text(s_lemma, resolved[:1] + ["f"] + resolved[1:])
                recipes += [([[feminine]], [word_alternatives(t_lemma, t_tags, t_added, True)],
                             base + extra, pos, alt, k) for t_added, extra in options]
            for t_added, extra in options:
                # A Spanish target takes the source's gender and number where
                # its own are undecided.
                agreement = [t for t in s_added if t in ("m", "f", "mf", "sg", "pl", "sp")
                             and pos in ("n", "adj") and english_source]
                target = word_alternatives(t_lemma, t_tags, t_added + agreement, not english_source)
                recipes.append(([source], [target], base + extra, pos, alt, k))
    return recipes


# Verb phrases: source and target words, each a literal or the verb with
# the given tags; the cost adds to the verb's own.
VERB_TEMPLATES = {
    "en_es": [
        (["is", ("pp",)], ["es", ("pp", "m", "sg")], 0),
        (["was", ("pp",)], ["fue", ("pp", "m", "sg")], 0),
        (["are", ("pp",)], ["son", ("pp", "m", "pl")], 0),
        (["were", ("pp",)], ["fueron", ("pp", "m", "pl")], 0),
        (["be", ("pp",)], ["ser", ("pp", "m", "sg")], 0),
        (["been", ("pp",)], ["sido", ("pp", "m", "sg")], 0),
        (["has", ("pp",)], ["ha", ("pp", "m", "sg")], 0),
        (["have", ("pp",)], ["han", ("pp", "m", "sg")], 0),
        (["had", ("pp",)], ["había", ("pp", "m", "sg")], 0),
        (["is", ("ger",)], ["está", ("ger",)], 0),
        (["are", ("ger",)], ["están", ("ger",)], 0),
        (["i", "am", ("ger",)], ["estoy", ("ger",)], 0),
        (["we", "are", ("ger",)], ["estamos", ("ger",)], 0),
        (["they", "are", ("ger",)], ["están", ("ger",)], 0),
        (["can", "be", ("pp",)], ["se", "puede", ("inf",)], 0),
        (["cannot", "be", ("pp",)], ["no", "se", "puede", ("inf",)], 0),
        (["i", "can", ("inf",)], ["puedo", ("inf",)], 0),
        (["i", "cannot", ("inf",)], ["no", "puedo", ("inf",)], 0),
        (["we", "can", ("inf",)], ["podemos", ("inf",)], 0),
        (["we", "cannot", ("inf",)], ["no", "podemos", ("inf",)], 0),
        (["do", "you", ("inf",)], [("pri", "p3", "sg")], 0),
        (["will", ("inf",)], [("fti", "p3", "sg")], 0),
        (["would", ("inf",)], [("cni", "p3", "sg")], 0),
        (["to", ("inf",)], [("inf",)], 10),
        (["does", "not", ("inf",)], ["no", ("pri", "p3", "sg")], 0),
        (["do", "not", ("inf",)], ["no", ("pri", "p3", "pl")], 0),
        (["did", "not", ("inf",)], ["no", ("ifi", "p3", "sg")], 0),
        (["i", ("pres",)], [("pri", "p1", "sg")], 0),
        (["we", ("pres",)], [("pri", "p1", "pl")], 0),
        (["they", ("pres",)], [("pri", "p3", "pl")], 0),
        (["you", ("pres",)], [("pri", "p3", "sg")], 0),
        (["it", ("pri", "p3", "sg")], [("pri", "p3", "sg")], 0),
        (["i", ("past",)], [("ifi", "p1", "sg")], 0),
        (["we", ("past",)], [("ifi", "p1", "pl")], 0),
        (["they", ("past",)], [("ifi", "p3", "pl")], 0),
        (["you", ("past",)], [("ifi", "p3", "sg")], 0),
        (["it", ("past",)], [("ifi", "p3", "sg")], 0),
        # Spanish leaves out the subject pronoun that the verb's ending
        # tells.
        (["he", ("pri", "p3", "sg")], [("pri", "p3", "sg")], 0),
        (["she", ("pri", "p3", "sg")], [("pri", "p3", "sg")], 0),
        (["he", ("past",)], [("ifi", "p3", "sg")], 0),
        (["she", ("past",)], [("ifi", "p3", "sg")], 0),
        (["i", "do", "not", ("inf",)], ["no", ("pri", "p1", "sg")], 0),
        (["we", "do", "not", ("inf",)], ["no", ("pri", "p1", "pl")], 0),
        (["they", "do", "not", ("inf",)], ["no", ("pri", "p3", "pl")], 0),
        (["you", "do", "not", ("inf",)], ["no", ("pri", "p3", "sg")], 0),
        (["i", "did", "not", ("inf",)], ["no", ("ifi", "p1", "sg")], 0),
        (["we", "did", "not", ("inf",)], ["no", ("ifi", "p1", "pl")], 0),
        (["they", "did", "not", ("inf",)], ["no", ("ifi", "p3", "pl")], 0),
        (["i", "will", ("inf",)], [("fti", "p1", "sg")], 0),
        (["we", "will", ("inf",)], [("fti", "p1", "pl")], 0),
        (["they", "will", ("inf",)], [("fti", "p3", "pl")], 0),
        (["he", "will", ("inf",)], [("fti", "p3", "sg")], 0),
        (["she", "will", ("inf",)], [("fti", "p3", "sg")], 0),
        (["he", "is", ("ger",)], ["está", ("ger",)], 0),
        (["she", "is", ("ger",)], ["está", ("ger",)], 0),
        (["it", "is", ("ger",)], ["está", ("ger",)], 0),
        (["he", "can", ("inf",)], ["puede", ("inf",)], 0),
        (["she", "can", ("inf",)], ["puede", ("inf",)], 0),
        (["you", "can", ("inf",)], ["puedes", ("inf",)], 0),
        (["can", "you", ("inf",)], ["puedes", ("inf",)], 0),
        # After a preposition English writes the gerund and Spanish the
        # infinitive ("for encrypting": "para cifrar"; "thank you for
        # using": "gracias por usar"). "by" keeps the gerund ("by using":
        # "usando").
        (["for", ("ger",)], ["para", ("inf",)], 0),
        (["for", ("ger",)], ["por", ("inf",)], 20),
        (["thank", "you", "for", ("ger",)], ["gracias", "por", ("inf",)], 0),
        (["without", ("ger",)], ["sin", ("inf",)], 0),
        (["before", ("ger",)], ["antes", "de", ("inf",)], 0),
        (["after", ("ger",)], ["después", "de", ("inf",)], 0),
        (["of", ("ger",)], ["de", ("inf",)], 0),
        (["instead", "of", ("ger",)], ["en", "lugar", "de", ("inf",)], 0),
        (["from", ("ger",)], ["de", ("inf",)], 0),
        (["about", ("ger",)], ["sobre", ("inf",)], 0),
        # "when using", "on opening": "al usar", "al abrir".
        (["when", ("ger",)], ["al", ("inf",)], 0),
        (["on", ("ger",)], ["al", ("inf",)], 0),
        # "a way of encrypting" (and "a way to encrypt", which the engine
        # reads so): "una forma de cifrar", not the road ("camino").
        (["way", "of", ("ger",)], ["forma", "de", ("inf",)], 0),
        (["ways", "of", ("ger",)], ["formas", "de", ("inf",)], 0),
    ],
    "es_en": [
        (["no", ("pri", "p3", "sg")], ["does", "not", ("inf",)], 0),
        (["no", ("pri", "p3", "pl")], ["do", "not", ("inf",)], 0),
        (["no", ("pri", "p1", "sg")], ["I", "do", "not", ("inf",)], 0),
        (["no", ("pri", "p1", "pl")], ["we", "do", "not", ("inf",)], 0),
        (["no", ("ifi", "p1", "pl")], ["we", "did", "not", ("inf",)], 0),
        (["yo", ("pri", "p1", "sg")], ["I", ("pres",)], 0),
        (["nosotros", ("pri", "p1", "pl")], ["we", ("pres",)], 0),
        (["ellos", ("pri", "p3", "pl")], ["they", ("pres",)], 0),
        (["ellas", ("pri", "p3", "pl")], ["they", ("pres",)], 0),
        (["él", ("pri", "p3", "sg")], ["he", ("pri", "p3", "sg")], 0),
        (["ella", ("pri", "p3", "sg")], ["she", ("pri", "p3", "sg")], 0),
        (["usted", ("pri", "p3", "sg")], ["you", ("pres",)], 0),
        (["yo", ("ifi", "p1", "sg")], ["I", ("past",)], 0),
        (["él", ("ifi", "p3", "sg")], ["he", ("past",)], 0),
        (["ella", ("ifi", "p3", "sg")], ["she", ("past",)], 0),
        # A verb without its subject: the pronoun of its ending.
        ([("pri", "p2", "sg")], ["you", ("pres",)], 10),
        ([("pri", "p3", "pl")], ["they", ("pres",)], 5),
        ([("pri", "p3", "sg")], ["he", ("pri", "p3", "sg")], 5),
        ([("ifi", "p3", "sg")], ["he", ("past",)], 5),
        ([("ifi", "p3", "pl")], ["they", ("past",)], 5),
        ([("fti", "p1", "sg")], ["I", "will", ("inf",)], 10),
        ([("fti", "p1", "pl")], ["we", "will", ("inf",)], 10),
        (["no", ("pri", "p1", "pl")], ["we", "do", "not", ("inf",)], 0),
        (["no", ("ifi", "p3", "sg")], ["did", "not", ("inf",)], 0),
        (["no", ("ifi", "p3", "pl")], ["did", "not", ("inf",)], 0),
        (["no", ("pii", "p3", "sg")], ["did", "not", ("inf",)], 10),
        (["no", ("ifi", "p1", "sg")], ["I", "did", "not", ("inf",)], 0),
        # A warning's negative imperative, to "usted", "ustedes" or "tú"
        # (the present subjunctive): "no abra", "no borren", "no cierres":
        # "do not open", "do not delete", "do not close".
        (["no", ("prs", "p3", "sg")], ["do", "not", ("inf",)], 0),
        (["no", ("prs", "p3", "pl")], ["do", "not", ("inf",)], 0),
        (["no", ("prs", "p2", "sg")], ["do", "not", ("inf",)], 0),
        ([("pri", "p1", "sg")], ["I", ("pres",)], 10),
        ([("pri", "p1", "pl")], ["we", ("pres",)], 10),
        ([("ifi", "p1", "sg")], ["I", ("past",)], 10),
        ([("ifi", "p1", "pl")], ["we", ("past",)], 10),
        ([("fti", "p3", "sg")], ["will", ("inf",)], 0),
        ([("fti", "p3", "pl")], ["will", ("inf",)], 0),
        ([("cni", "p3", "sg")], ["would", ("inf",)], 0),
        (["se", ("pri", "p3", "sg")], ["is", ("pp",)], 0),
        (["se", ("pri", "p3", "pl")], ["are", ("pp",)], 0),
        (["se", ("ifi", "p3", "sg")], ["was", ("pp",)], 0),
        (["se", ("ifi", "p3", "pl")], ["were", ("pp",)], 0),
        (["se", ("pii", "p3", "sg")], ["was", ("pp",)], 10),
        (["no", "se", ("pri", "p3", "sg")], ["is", "not", ("pp",)], 0),
        (["no", "se", ("pri", "p3", "pl")], ["are", "not", ("pp",)], 0),
        (["no", "se", ("ifi", "p3", "sg")], ["was", "not", ("pp",)], 0),
        (["no", "se", ("ifi", "p3", "pl")], ["were", "not", ("pp",)], 0),
        (["para", ("inf",)], ["to", ("inf",)], 0),
        # The progressive, and without its subject that of the ending.
        (["está", ("ger",)], ["is", ("ger",)], 0),
        (["está", ("ger",)], ["he", "is", ("ger",)], 5),
        (["están", ("ger",)], ["are", ("ger",)], 0),
        (["están", ("ger",)], ["they", "are", ("ger",)], 5),
        # An adverb of frequency before a verb without its subject: English
        # puts the ending's pronoun first ("siempre bebe": "he always drinks").
    ] + [([adverb, spanish], [pronoun, english_adverb, english], 5)
         for adverb, english_adverb in (("siempre", "always"), ("nunca", "never"))
         for spanish, pronoun, english in ((("pri", "p3", "sg"), "he", ("pri", "p3", "sg")),
                                           (("pri", "p3", "pl"), "they", ("pres",)),
                                           (("pri", "p1", "sg"), "I", ("pres",)),
                                           (("pri", "p1", "pl"), "we", ("pres",)))] + [
        # A question to "tú": English asks with "do" and leaves out the
        # opening mark.
        (["¿", ("pri", "p2", "sg")], ["do", "you", ("inf",)], 0),
        (["¿", "no", ("pri", "p2", "sg")], ["do", "you", "not", ("inf",)], 0),
    ],
}


def passive_se_templates():
    """Spanish "se" with a verb, as English writes it: a passive ("se
    usará": "will be used", "se debe establecer": "must be set", "se está
    cargando": "is being loaded"). Without these the "se" of a verb form
    the other templates miss passed into the English as a word."""
    templates = []
    for number, be in (("sg", "is"), ("pl", "are")):
        templates += [
            (["se", ("fti", "p3", number)], ["will", "be", ("pp",)], 0),
            (["se", ("cni", "p3", number)], ["would", "be", ("pp",)], 0),
            (["se", ("prs", "p3", number)], [be, ("pp",)], 10),
            (["no", "se", ("fti", "p3", number)], ["will", "not", "be", ("pp",)], 0),
            (["se", {"sg": "está", "pl": "están"}[number], ("ger",)], [be, "being", ("pp",)], 0),
        ]
    for modals, english in ((("debe", "deben"), "must"), (("puede", "pueden"), "can"),
                            (("debería", "deberían"), "should"),
                            (("podría", "podrían"), "could"), (("pudo", "pudieron"), "could"),
                            (("va a", "van a"), "will")):
        for modal in modals:
            words = modal.split(" ")
            templates += [
                (["se"] + words + [("inf",)], [english, "be", ("pp",)], 0),
                (["no", "se"] + words + [("inf",)],
                 ["cannot" if english == "can" else english + " not", "be", ("pp",)], 0),
            ]
    return templates


VERB_TEMPLATES["es_en"] += passive_se_templates()


def spanish_infinitive_templates():
    """A Spanish infinitive after a preposition, as English writes it: the
    gerund ("al mover": "when moving", "sin guardar": "without saving",
    "antes de salir": "before leaving"); and "no se pudo" with an infinitive
    as the active it says in messages ("no se pudo crear el fichero": "could
    not create the file"), beside the passive."""
    templates = []
    for spanish, english, extra in ((["al"], ["when"], 0), (["al"], ["while"], 5),
                                    (["sin"], ["without"], 0), (["antes", "de"], ["before"], 0),
                                    (["después", "de"], ["after"], 0), (["tras"], ["after"], 0),
                                    (["en", "lugar", "de"], ["instead", "of"], 0),
                                    (["en", "vez", "de"], ["instead", "of"], 0)):
        templates.append((spanish + [("inf",)], english + [("ger",)], extra))
    for modal, english in (("pudo", "could not"), ("pudieron", "could not"),
                           ("puede", "cannot"), ("pueden", "cannot")):
        templates.append((["no", "se", modal, ("inf",)], english.split(" ") + [("inf",)], 0))
    return templates


VERB_TEMPLATES["es_en"] += spanish_infinitive_templates()


# The prepositions before which VERB_TEMPLATES turn an English gerund into
# a Spanish infinitive, with their Spanish; "by" keeps the gerund alone.
GERUND_PREPOSITIONS = [(template[0][:-1], template[1][:-1])
                       for template in VERB_TEMPLATES["en_es"]
                       if template[0][-1] == ("ger",) and template[1][-1] == ("inf",)
                       and template[2] == 0 and template[0][0] != "thank"]


def spanish_infinitive(gerund, known):
    """The infinitive of a Spanish gerund among the words of `known`
    ("ejecutando": "ejecutar", "siguiendo": "seguir", "leyendo": "leer"), or
    None."""
    if gerund.endswith("ando"):
        candidates = [gerund[:-4] + "ar"]
    elif gerund.endswith("iendo") or gerund.endswith("yendo"):
        stem = gerund[:-5]
        # A stem vowel raised in the gerund: "sirviendo", "durmiendo",
        # "siguiendo".
        changed = re.sub(r"([iu])([^aeiou]*u?)$",
                         lambda m: {"i": "e", "u": "o"}[m.group(1)] + m.group(2), stem)
        candidates = [stem + "er", stem + "ir", changed + "ir", changed + "er"]
        if gerund.endswith("yendo"):
            candidates += [stem + "ír"]
    else:
        return None
    return next((c for c in candidates if c in known), None)


def prepositional_gerunds(entries, reorder):
    """Every one-word translation of an English gerund by a Spanish one
    after the prepositions of GERUND_PREPOSITIONS, as the infinitive ("for
    running": "para ejecutar"), and after "by" as the gerund alone ("by
    running": "ejecutando", not "por ejecutando"; the infinitive where it is a
    known word): the templates give this
    for the dictionary's first senses only, the learnt senses come here. The
    sources are put in the order the engine reads them by `reorder`."""
    known = {w for (_, trg) in entries for w in trg.split(" ")}
    for (src, trg), cost in list(entries.items()):
        if " " in src or " " in trg or not src.endswith("ing") or \
                not re.search(r"(?:ando|iendo|yendo)$", trg):
            continue
        added = [("by " + src, trg)]
        infinitive = spanish_infinitive(trg, known)
        if infinitive is not None:
            added += [(" ".join(english + [src]), " ".join(spanish + [infinitive]))
                      for english, spanish in GERUND_PREPOSITIONS]
        for source, target in added:
            key = (" ".join(reorder(source.split(" "))), target)
            entries[key] = min(entries.get(key, cost), cost)


def template_words(words, lemma, tags):
    """A template's words as alternatives: literals, and the verb's
    analyses."""
    return [["=" + w] if isinstance(w, str) else [analysis_text(lemma, resolve_tags(tuple(tags), w))]
            for w in words]


def verb_recipes(direction, lemma_pairs, ranks):
    """Recipes of the verb phrases: VERB_TEMPLATES filled with the first two
    translations of every verb."""
    recipes = []
    for k, (s_lemma, s_tags, t_lemma, t_tags) in enumerate(lemma_pairs):
        alt = ranks[k]
        if s_tags[0] not in VERBS or s_tags[0] not in PARADIGMS[direction] or alt > 1:
            continue
        base = POS_COST[s_tags[0]] + ALTERNATIVE_COST * alt
        for source, target, extra in VERB_TEMPLATES[direction]:
            recipes.append((template_words(source, s_lemma, s_tags),
                            template_words(target, t_lemma, t_tags), base + extra, "vp", alt, k))
    return recipes


# The English determiners put before nouns, with the Spanish ones by gender,
# for the singular and the plural: their agreement is the noun's. A
# preposition and "el" make one word ("to the park": "al parque"); before
# the other articles the preposition's own entry does.
DETERMINERS = {
    "sg": [("the", "el", "la"), ("a", "un", "una"), ("this", "este", "esta"),
           ("that", "ese", "esa"), ("no", "ningún", "ninguna"), ("our", "nuestro", "nuestra"),
           ("to the", "al", None), ("of the", "del", None), ("from the", "del", None)],
    "pl": [("the", "los", "las"), ("these", "estos", "estas"), ("those", "esos", "esas"),
           ("some", "algunos", "algunas"), ("all the", "todos los", "todas las"),
           ("our", "nuestros", "nuestras"), ("my", "mis", "mis"), ("your", "sus", "sus"),
           ("its", "sus", "sus"), ("their", "sus", "sus"), ("his", "sus", "sus"),
           ("her", "sus", "sus")],
}


# The Spanish articles (masculine, feminine) before a noun and their English.
ARTICLES = {"sg": [(("el", "la"), "the"), (("un", "una"), "a")],
            "pl": [(("los", "las"), "the"), (("unos", "unas"), "some")]}


def indefinite_articles(noun):
    """"a" and/or "an" before an English noun (by its spelling only)."""
    vowel = noun[:1] in "aeiou"
    out = []
    if not vowel or noun.startswith(("u", "eu", "one")):
        out.append("a")
    if vowel or noun.startswith("hour"):
        out.append("an")
    return out


# Closed-class words and the fixed phrases around them: source -> targets
# with costs. They replace the dictionary's entries of the same source.
FUNCTION_WORDS = {
    "en_es": {
        "the": [("el", 0), ("la", 10), ("los", 20), ("las", 30)],
        "a": [("un", 0), ("una", 10)], "an": [("un", 0), ("una", 10)],
        "this": [("este", 0), ("esta", 10), ("esto", 10)], "these": [("estos", 0), ("estas", 10)],
        "that": [("que", 0), ("ese", 10), ("esa", 20), ("eso", 20)],
        "those": [("esos", 0), ("esas", 10)],
        "my": [("mi", 0), ("mis", 20)], "your": [("su", 0), ("sus", 20), ("tu", 30)],
        "his": [("su", 0), ("sus", 20)], "her": [("su", 0), ("sus", 20), ("la", 30)],
        "its": [("su", 0), ("sus", 20)], "their": [("su", 0), ("sus", 20)],
        "our": [("nuestro", 0), ("nuestra", 10), ("nuestros", 20), ("nuestras", 30)],
        "i": [("yo", 0)], "you": [("usted", 0), ("tú", 10)], "he": [("él", 0)],
        "she": [("ella", 0)], "it": [("lo", 0), ("ello", 20)], "we": [("nosotros", 0)],
        "they": [("ellos", 0), ("ellas", 10)], "me": [("me", 0)], "him": [("lo", 0), ("le", 10)],
        "us": [("nos", 0)], "them": [("los", 0), ("las", 10), ("les", 10)],
        "'s": [("de", 20)], "it 's": [("es", 0)],
        "not": [("no", 0)], "no": [("no", 0), ("ningún", 10), ("ninguna", 20)],
        "cannot": [("no puede", 0), ("no se puede", 10)], "can't": [("no puede", 0)],
        "don't": [("no", 0)], "doesn't": [("no", 0)], "didn't": [("no", 0)],
        "isn't": [("no es", 0)], "aren't": [("no son", 0)], "wasn't": [("no fue", 0)],
        "won't": [("no", 10)], "couldn't": [("no pudo", 0)],
        "and": [("y", 0)], "or": [("o", 0)], "but": [("pero", 0)], "if": [("si", 0)],
        "of": [("de", 0)], "to": [("a", 0), ("para", 10)], "in": [("en", 0)],
        "on": [("en", 0), ("sobre", 10)], "for": [("para", 0), ("por", 10)], "with": [("con", 0)],
        "from": [("de", 0), ("desde", 10)], "by": [("por", 0)], "at": [("en", 0)],
        "as": [("como", 0)], "than": [("que", 0)], "into": [("en", 0)],
        "without": [("sin", 0)], "about": [("sobre", 0)], "between": [("entre", 0)],
        "after": [("después de", 0)], "before": [("antes de", 0)], "during": [("durante", 0)],
        "until": [("hasta", 0)], "while": [("mientras", 0)], "since": [("desde", 0)],
        "is": [("es", 0), ("está", 10)], "are": [("son", 0), ("están", 10)],
        "was": [("fue", 0), ("era", 5), ("estaba", 15)],
        "were": [("fueron", 0), ("eran", 5), ("estaban", 15)],
        "be": [("ser", 0), ("estar", 10)], "been": [("sido", 0), ("estado", 10)],
        "am": [("soy", 0), ("estoy", 10)], "being": [("siendo", 0)],
        "has": [("tiene", 0), ("ha", 10)], "have": [("tienen", 0), ("tener", 5), ("han", 10)],
        "had": [("tenía", 0), ("tuvo", 5), ("había", 10)],
        "do": [("hacer", 0), ("hacen", 5)], "does": [("hace", 0)], "did": [("hizo", 0)],
        "done": [("hecho", 0)],
        "can": [("puede", 0), ("pueden", 10)], "could": [("podría", 0), ("pudo", 10)],
        "should": [("debería", 0)], "must": [("debe", 0)], "may": [("puede", 0)],
        "might": [("podría", 0)], "will": [("va a", 20)], "would": [("podría", 30)],
        "there": [("allí", 0)], "there is": [("hay", 0)], "there are": [("hay", 0)],
        "there was": [("había", 0)], "there were": [("había", 0)],
        "it is": [("es", 0), ("está", 10)], "it was": [("fue", 0), ("era", 5)],
        "it has": [("tiene", 0), ("ha", 10)], "it can": [("puede", 0)],
        "it is not": [("no es", 0), ("no está", 10)], "it was not": [("no fue", 0)],
        "it cannot": [("no puede", 0)], "i cannot": [("no puedo", 0)],
        "you cannot": [("no puede", 0)], "we cannot": [("no podemos", 0)],
        "they cannot": [("no pueden", 0)],
        "i am": [("soy", 0), ("estoy", 10)], "i have": [("tengo", 0), ("he", 10)],
        "i can": [("puedo", 0)], "i was": [("fui", 0), ("era", 5), ("estaba", 10)],
        "you are": [("es", 0), ("está", 10)], "you have": [("tiene", 0), ("ha", 10)],
        "you can": [("puede", 0)], "you must": [("debe", 0)],
        "we are": [("somos", 0), ("estamos", 10)], "we have": [("tenemos", 0), ("hemos", 10)],
        "we can": [("podemos", 0)],
        "they are": [("son", 0), ("están", 10)], "they have": [("tienen", 0), ("han", 10)],
        "they can": [("pueden", 0)],
        "is not": [("no es", 0), ("no está", 10)], "are not": [("no son", 0), ("no están", 10)],
        "was not": [("no fue", 0), ("no era", 5)], "were not": [("no fueron", 0), ("no eran", 5)],
        "has not": [("no tiene", 0), ("no ha", 10)], "have not": [("no tienen", 0), ("no han", 10)],
        "does not": [("no", 0)], "do not": [("no", 0)], "did not": [("no", 0)],
        "could not": [("no pudo", 0), ("no podría", 10)], "can not": [("no puede", 0)],
        "what": [("qué", 0), ("lo que", 10)], "which": [("que", 0), ("cuál", 10)],
        "who": [("quién", 0), ("que", 10)], "when": [("cuando", 0)], "where": [("donde", 0)],
        "how": [("cómo", 0)], "why": [("por qué", 0)], "because": [("porque", 0)],
        "all": [("todo", 0), ("todos", 5), ("todas", 15)],
        "some": [("algunos", 0), ("algunas", 10), ("algún", 10)],
        "any": [("ningún", 0), ("cualquier", 10)], "each": [("cada", 0)], "every": [("cada", 0)],
        "other": [("otro", 0), ("otra", 10), ("otros", 10)], "another": [("otro", 0), ("otra", 10)],
        "more": [("más", 0)], "less": [("menos", 0)], "only": [("solo", 0)],
        "also": [("también", 0)], "very": [("muy", 0)], "too": [("demasiado", 0)],
        "so": [("así", 0)], "then": [("entonces", 0)], "now": [("ahora", 0)],
        "here": [("aquí", 0)], "yes": [("sí", 0)], "never": [("nunca", 0)],
        "always": [("siempre", 0)], "already": [("ya", 0)], "still": [("todavía", 0)],
        "same": [("mismo", 0), ("misma", 10)], "such": [("tal", 0)],
        "many": [("muchos", 0), ("muchas", 10)], "much": [("mucho", 0)],
        "both": [("ambos", 0)], "nor": [("ni", 0)], "either": [("cualquiera", 0)],
        "one": [("uno", 0), ("una", 10)], "two": [("dos", 0)], "three": [("tres", 0)],
        "four": [("cuatro", 0)], "five": [("cinco", 0)], "six": [("seis", 0)],
        "seven": [("siete", 0)], "eight": [("ocho", 0)], "nine": [("nueve", 0)],
        "ten": [("diez", 0)], "first": [("primero", 0), ("primer", 5), ("primera", 10)],
        "second": [("segundo", 0)], "last": [("último", 0)], "next": [("siguiente", 0)],
        "i like": [("me gusta", 0), ("me gustan", 5)], "we like": [("nos gusta", 0), ("nos gustan", 5)],
        "he likes": [("le gusta", 0), ("le gustan", 5)],
        "she likes": [("le gusta", 0), ("le gustan", 5)],
        "do you like": [("te gusta", 0), ("le gusta", 10)],
        "i am hungry": [("tengo hambre", 0)], "i am thirsty": [("tengo sed", 0)],
        "we are hungry": [("tenemos hambre", 0)], "we are thirsty": [("tenemos sed", 0)],
        "years old": [("años", 0)],
        "every day": [("todos los días", 0)], "every night": [("todas las noches", 0)],
        "every morning": [("todas las mañanas", 0)], "every week": [("todas las semanas", 0)],
        "at one": [("a la una", 0)],
    },
    "es_en": {
        "el": [("the", 0)], "la": [("the", 0), ("it", 50)], "los": [("the", 0), ("them", 50)],
        "las": [("the", 0), ("them", 50)], "lo": [("it", 0), ("the", 10)],
        "un": [("a", 0)], "una": [("a", 0), ("one", 10)], "unos": [("some", 0)],
        "unas": [("some", 0)], "del": [("of the", 0)], "al": [("to the", 0), ("the", 10)],
        "de": [("of", 0), ("from", 10)], "a": [("to", 0), ("at", 10)],
        "en": [("in", 0), ("on", 10)], "con": [("with", 0)], "por": [("by", 0), ("for", 5)],
        "para": [("for", 0), ("to", 5)], "sin": [("without", 0)],
        "sobre": [("on", 0), ("about", 5)], "desde": [("from", 0)],
        "hasta": [("until", 0), ("up to", 5)], "entre": [("between", 0)],
        "como": [("as", 0), ("like", 5)], "que": [("that", 0), ("than", 10), ("which", 10)],
        "y": [("and", 0)], "e": [("and", 0)], "o": [("or", 0)], "u": [("or", 0)],
        "pero": [("but", 0)], "si": [("if", 0)], "no": [("not", 0), ("no", 5)],
        "ni": [("nor", 0)], "porque": [("because", 0)], "cuando": [("when", 0)],
        "donde": [("where", 0)], "mientras": [("while", 0)],
        "este": [("this", 0)], "esta": [("this", 0)], "esto": [("this", 0)],
        "estos": [("these", 0)], "estas": [("these", 0)], "ese": [("that", 0)],
        "esa": [("that", 0)], "eso": [("that", 0)], "esos": [("those", 0)],
        "esas": [("those", 0)], "aquel": [("that", 0)], "aquella": [("that", 0)],
        "mi": [("my", 0)], "mis": [("my", 0)], "tu": [("your", 0)], "tus": [("your", 0)],
        "su": [("its", 0), ("your", 5), ("their", 5), ("his", 10), ("her", 10)],
        "sus": [("its", 0), ("their", 0), ("your", 5)], "nuestro": [("our", 0)],
        "nuestra": [("our", 0)], "nuestros": [("our", 0)], "nuestras": [("our", 0)],
        "yo": [("I", 0)], "tú": [("you", 0)], "usted": [("you", 0)],
        "él": [("he", 0), ("it", 60)], "ella": [("she", 0), ("it", 60)],
        "nosotros": [("we", 0)], "ellos": [("they", 0)], "ellas": [("they", 0)],
        "me": [("me", 0)], "te": [("you", 0)], "le": [("him", 0), ("it", 5)],
        "les": [("them", 0)], "nos": [("us", 0)],
        "es": [("is", 0), ("it is", 20)], "son": [("are", 0), ("they are", 15)],
        "está": [("is", 0), ("he is", 40), ("it is", 50)], "están": [("are", 0), ("they are", 15)],
        "era": [("was", 0)], "fue": [("was", 0)], "eran": [("were", 0)],
        "fueron": [("were", 0)], "estaba": [("was", 0)], "estaban": [("were", 0)],
        "ser": [("be", 0)], "estar": [("be", 0)], "sido": [("been", 0)],
        "estado": [("been", 0), ("state", 5), ("status", 10)], "soy": [("I am", 0)],
        "estoy": [("I am", 0)], "somos": [("we are", 0)], "estamos": [("we are", 0)],
        "sea": [("is", 0), ("be", 5)], "será": [("will be", 0)], "sería": [("would be", 0)],
        "siendo": [("being", 0)],
        "hay": [("there is", 0), ("there are", 5)], "había": [("had", 0), ("there was", 5)],
        "ha": [("has", 0)], "han": [("have", 0)], "he": [("I have", 0)],
        "hemos": [("we have", 0)], "haber": [("have", 0)], "habían": [("had", 0)],
        "se ha": [("has been", 0)], "se han": [("have been", 0)],
        "puede": [("can", 0), ("may", 10)], "puede que": [("it may be that", 0), ("maybe", 10)],
        "pueden": [("can", 0)], "podría": [("could", 0)],
        "pudo": [("could", 0)], "puedo": [("I can", 0)], "podemos": [("we can", 0)],
        "poder": [("be able to", 0)], "debe": [("must", 0)], "deben": [("must", 0)],
        "debería": [("should", 0)],
        "no es": [("is not", 0)], "no son": [("are not", 0)], "no está": [("is not", 0)],
        "no están": [("are not", 0)], "no fue": [("was not", 0)], "no era": [("was not", 0)],
        "no hay": [("there is no", 0)], "no había": [("there was no", 0)],
        "no puede": [("cannot", 0)], "no pueden": [("cannot", 0)],
        "no se puede": [("cannot", 0)], "no se pueden": [("cannot", 0)],
        "no puedo": [("I cannot", 0)], "no podemos": [("we cannot", 0)],
        "se puede": [("can", 0)], "se pueden": [("can", 0)], "no pudo": [("could not", 0)],
        "no se pudo": [("could not", 0)], "no ha": [("has not", 0)],
        "no han": [("have not", 0)], "no debe": [("must not", 0)],
        "qué": [("what", 0)], "cuál": [("which", 0)], "quién": [("who", 0)],
        "cómo": [("how", 0)], "dónde": [("where", 0)], "por qué": [("why", 0)],
        "todo": [("all", 0), ("everything", 5)], "toda": [("all", 0)], "todos": [("all", 0)],
        "todas": [("all", 0)], "algún": [("some", 0)], "alguno": [("some", 0)],
        "alguna": [("some", 0)], "algunos": [("some", 0)], "algunas": [("some", 0)],
        "ningún": [("no", 0)], "ninguna": [("no", 0)], "ninguno": [("none", 0)],
        "cada": [("each", 0)], "otro": [("another", 0), ("other", 0)],
        "otra": [("another", 0), ("other", 0)], "otros": [("other", 0)], "otras": [("other", 0)],
        "más": [("more", 0)], "menos": [("less", 0)], "muy": [("very", 0)],
        "también": [("also", 0)], "solo": [("only", 0)], "sólo": [("only", 0)],
        "ya": [("already", 0)], "aquí": [("here", 0)], "ahora": [("now", 0)],
        "sí": [("yes", 0)], "nunca": [("never", 0)], "siempre": [("always", 0)],
        "mismo": [("same", 0)], "misma": [("same", 0)],
        "uno": [("one", 0)], "dos": [("two", 0)], "tres": [("three", 0)],
        "cuatro": [("four", 0)], "cinco": [("five", 0)], "seis": [("six", 0)],
        "siete": [("seven", 0)], "ocho": [("eight", 0)], "nueve": [("nine", 0)],
        "diez": [("ten", 0)], "primer": [("first", 0)], "primero": [("first", 0)],
        "primera": [("first", 0)], "segundo": [("second", 0)], "último": [("last", 0)],
        "siguiente": [("next", 0)],
        "me gusta": [("I like", 0)], "me gustan": [("I like", 0)],
        "nos gusta": [("we like", 0)], "nos gustan": [("we like", 0)],
        "te gusta": [("you like", 0)], "te gustan": [("you like", 0)],
        "le gusta": [("he likes", 0), ("she likes", 5)],
        "le gustan": [("he likes", 0), ("she likes", 5)],
        "tengo hambre": [("I am hungry", 0)], "tengo sed": [("I am thirsty", 0)],
        "tenemos hambre": [("we are hungry", 0)], "tenemos sed": [("we are thirsty", 0)],
        "todos los días": [("every day", 0)], "todas las noches": [("every night", 0)],
        "todas las mañanas": [("every morning", 0)], "todas las semanas": [("every week", 0)],
        "a la una": [("at one", 0)],
    },
}


NUMBER_WORDS = [("two", "dos"), ("three", "tres"), ("four", "cuatro"), ("five", "cinco"),
                ("six", "seis"), ("seven", "siete"), ("eight", "ocho"), ("nine", "nueve"),
                ("ten", "diez"), ("eleven", "once"), ("twelve", "doce")]
for _english, _spanish in NUMBER_WORDS:
    FUNCTION_WORDS["en_es"]["at " + _english] = [("a las " + _spanish, 0)]
    FUNCTION_WORDS["es_en"]["a las " + _spanish] = [("at " + _english, 0)]
# "being" after a preposition: "ser" ("from being loaded": "de ser cargado").
for _english, _spanish in (("of", "de"), ("from", "de"), ("without", "sin"),
                           ("before", "antes de"), ("after", "después de"), ("for", "por"),
                           ("about", "sobre"), ("on", "al"), ("when", "al")):
    FUNCTION_WORDS["en_es"][_english + " being"] = [(_spanish + " ser", 0)]
FUNCTION_WORDS["en_es"]["by being"] = [("siendo", 0)]
# A letter before a colon labels a choice ("e: edit"): it is no
# conjunction ("e", "o", "u" and "y" join words).
for _letter in "abcdefghijklmnopqrstuvwxyz":
    FUNCTION_WORDS["es_en"][_letter + " :"] = [(_letter + " :", 0)]
# Spanish says what one has where English says what one is: "tener"
# with a feeling or an age, and "hacer" with the weather.
_TENER = [("tengo", [("I am", 0)]), ("tienes", [("you are", 0)]),
          ("tiene", [("is", 0), ("he is", 5)]), ("tenemos", [("we are", 0)]),
          ("tienen", [("are", 0), ("they are", 5)])]
_FEELINGS = [("hambre", "hungry"), ("sed", "thirsty"), ("frío", "cold"), ("calor", "hot"),
             ("sueño", "sleepy"), ("miedo", "afraid"), ("prisa", "in a hurry"),
             ("razón", "right"), ("suerte", "lucky")]
for _verb, _subjects in _TENER:
    for _spanish, _english in _FEELINGS:
        FUNCTION_WORDS["es_en"].setdefault(_verb + " " + _spanish, [
            (_subject + " " + _english, cost) for _subject, cost in _subjects])
    for _english, _spanish in NUMBER_WORDS:
        FUNCTION_WORDS["es_en"][_verb + " " + _spanish + " años"] = [
            (_subject + " " + _english + " years old", cost) for _subject, cost in _subjects]
for _spanish, _english in [("frío", "it is cold"), ("calor", "it is hot"),
                           ("sol", "it is sunny"), ("viento", "it is windy"),
                           ("buen tiempo", "the weather is good"),
                           ("mal tiempo", "the weather is bad")]:
    FUNCTION_WORDS["es_en"]["hace " + _spanish] = [(_english, 0)]
# Questions: English opens them without a mark, question words first, and
# puts the verb of "can" and "be" before its subject.
for _spanish, _english in [("qué", "what"), ("cuál", "which"), ("quién", "who"),
                           ("cómo", "how"), ("dónde", "where"), ("adónde", "where"),
                           ("cuándo", "when"), ("por qué", "why"), ("cuánto", "how much"),
                           ("cuántos", "how many"), ("cuántas", "how many"),
                           ("puedes", "can you"), ("puede", "can you"), ("podemos", "can we"),
                           ("puedo", "can I"), ("hay", "is there"), ("eres", "are you"),
                           ("estás", "are you"), ("es", "is it"), ("está", "is it")]:
    FUNCTION_WORDS["es_en"]["¿ " + _spanish] = [(_english, 0)]
# Common adverbs: as function words, their entries replace those of nouns
# and verbs of the same spelling ("cerca": a fence, and "he besieges").
# (English, Spanish, the directions), a word's first translation first.
ADVERBS = [("near", "cerca de", "both"), ("near", "cerca", "both"), ("far", "lejos", "both"),
           ("far from", "lejos de", "both"), ("late", "tarde", "both"),
           ("afternoon", "tarde", "es_en"), ("early", "temprano", "both"),
           ("soon", "pronto", "both"), ("slowly", "despacio", "both"), ("today", "hoy", "both"),
           ("yesterday", "ayer", "both"), ("tomorrow", "mañana", "both"),
           ("morning", "mañana", "es_en"), ("well", "bien", "both"), ("badly", "mal", "both"),
           ("almost", "casi", "both"), ("enough", "bastante", "both"),
           ("inside", "dentro", "both"), ("outside", "fuera", "both"),
           ("behind", "detrás", "both"), ("later", "después", "both"), ("later", "luego", "en_es"),
           ("then", "luego", "es_en"), ("perhaps", "quizás", "both"), ("perhaps", "quizá", "both"),
           ("maybe", "tal vez", "both"), ("together", "juntos", "both"),
           ("often", "a menudo", "both"), ("again", "otra vez", "both"),
           ("again", "de nuevo", "both"), ("yet", "todavía", "en_es"), ("up", "arriba", "es_en"),
           ("down", "abajo", "es_en")]
for _english, _spanish, _directions in ADVERBS:
    for _direction, _source, _target in (("en_es", _english, _spanish), ("es_en", _spanish, _english)):
        if _directions in ("both", _direction):
            _targets = FUNCTION_WORDS[_direction].setdefault(_source, [])
            _targets.append((_target, 10 * len(_targets)))
# Days, and the parts of the day.
for _english, _spanish in [("monday", "lunes"), ("tuesday", "martes"), ("wednesday", "miércoles"),
                           ("thursday", "jueves"), ("friday", "viernes"), ("saturday", "sábado"),
                           ("sunday", "domingo")]:
    FUNCTION_WORDS["en_es"]["on %ss" % _english] = [("los " + inflection.spanish_plural(_spanish), 0)]
    FUNCTION_WORDS["en_es"]["on " + _english] = [("el " + _spanish, 0)]
    FUNCTION_WORDS["es_en"]["los " + inflection.spanish_plural(_spanish)] = [("on %ss" % _english, 0)]
    FUNCTION_WORDS["es_en"]["el " + _spanish] = [("on " + _english, 5), ("the " + _english, 10)]
for _english, _spanish in [("at night", "por la noche"), ("in the morning", "por la mañana"),
                           ("in the afternoon", "por la tarde"), ("in the evening", "por la tarde")]:
    FUNCTION_WORDS["en_es"][_english] = [(_spanish, 0)]
    FUNCTION_WORDS["es_en"].setdefault(_spanish, []).append((_english, 0))



# Spanish function words and fixed phrases the dictionaries lack or
# translate by a rare sense ("demasiados": "long", "acerca de":
# "approximately"), and forms of the auxiliaries the paradigms do not make
# (the future, the subjunctive, the second person).
SPANISH_FUNCTION_WORDS = {
    "cualquier": [("any", 0)], "cualquiera": [("any", 0), ("anyone", 10)],
    "por favor": [("please", 0)], "ello": [("it", 0)], "tras": [("after", 0)],
    "éste": [("this", 0)], "ésta": [("this", 0)], "éstos": [("these", 0)],
    "éstas": [("these", 0)], "aquellos": [("those", 0)], "aquellas": [("those", 0)],
    "cual": [("which", 0)], "cuales": [("which", 0)], "lo cual": [("which", 0)],
    "el cual": [("which", 0)], "la cual": [("which", 0)], "los cuales": [("which", 0)],
    "las cuales": [("which", 0)], "cuyo": [("whose", 0)], "cuya": [("whose", 0)],
    "cuyos": [("whose", 0)], "cuyas": [("whose", 0)], "sino": [("but", 0)],
    "varios": [("several", 0)], "varias": [("several", 0)],
    "demasiado": [("too", 0), ("too much", 10)], "demasiada": [("too much", 0)],
    "demasiados": [("too many", 0)], "demasiadas": [("too many", 0)],
    "lo siguiente": [("the following", 0)], "los siguientes": [("the following", 0)],
    "las siguientes": [("the following", 0)], "acerca de": [("about", 0)],
    "a la vez": [("at a time", 0), ("at the same time", 10)], "en vez de": [("instead of", 0)],
    "en lugar de": [("instead of", 0)], "mediante": [("using", 0), ("through", 5)],
    "además": [("also", 0), ("in addition", 10)], "así como": [("as well as", 0)],
    "es decir": [("that is", 0)], "a través de": [("through", 0)],
    "serán": [("will be", 0)], "sean": [("are", 0), ("be", 5)], "esté": [("is", 0), ("be", 5)],
    "estén": [("are", 0), ("be", 5)], "estará": [("will be", 0)], "estarán": [("will be", 0)],
    "haya": [("has", 0), ("there is", 10)], "hayan": [("have", 0)], "has": [("you have", 0)],
    "puedes": [("you can", 0)], "podrá": [("will be able to", 0), ("can", 5)],
    "podrán": [("will be able to", 0), ("can", 5)], "pueda": [("can", 0)],
    "puedan": [("can", 0)], "deberá": [("must", 0)], "deberán": [("must", 0)],
    "deberían": [("should", 0)], "suele": [("usually", 0)], "suelen": [("usually", 0)],
    "podido": [("been able to", 0)], "hay que": [("you must", 0)],
    "no se ha podido": [("could not", 0)], "no se han podido": [("could not", 0)],
    # Pointers to other text: "see", as technical writing says.
    "consulte": [("see", 0), ("consult", 10)], "véase": [("see", 0)], "vea": [("see", 0)],
}


def add_spanish_function_words(functions):
    """Adds SPANISH_FUNCTION_WORDS to the Spanish function words
    `functions`, before the translations already there."""
    for source, targets in SPANISH_FUNCTION_WORDS.items():
        kept = [(t, c) for t, c in functions.get(source, []) if t not in dict(targets)]
        functions[source] = targets + [(t, c + 10) for t, c in kept]


add_spanish_function_words(FUNCTION_WORDS["es_en"])

def spanish_word_classes(recipe_words, classes):
    """Adds to `classes` ({word: set of classes}) the classes of the Spanish
    words of `recipe_words` ((alternatives, form, the alternative that gave
    it) each): "n GENDER NUMBER" for a noun (GENDER "m", "f" or "mf",
    NUMBER "sg" or "pl"; a feminine singular stressed on its opening "a",
    which takes "el" and "un", adds "el"), "adj" for an adjective or a
    participle, "v" for a finite verb form. Of a noun of several words its
    first (its head) is taken; other words of several are left out."""
    for alternatives, form, used in recipe_words:
        if not form or not used:
            continue
        tags = TAG.findall(used if used.startswith("^") else alternatives[0])
        if not tags:
            continue
        words = form.split(" ")
        word = words[0]
        if not word.isalpha() or word != word.lower():
            continue
        pos = tags[0]
        if pos == "n":
            gender = "f" if "f" in tags else "m"
            m = ANALYSIS.match(alternatives[0])
            if m and inflection.spanish_gender(m.group(1)) == "mf":
                gender = "mf"
            number = "pl" if "pl" in tags else "sg"
            mark = " el" if gender == "f" and number == "sg" and \
                inflection.opens_with_stressed_a(word) else ""
            classes[word].add("n %s %s%s" % (gender, number, mark))
        elif len(words) > 1:
            continue
        elif pos == "adj" or (pos in VERBS and "pp" in tags):
            classes[word].add("adj")
        elif pos in VERBS and not {"inf", "ger"} & set(tags):
            classes[word].add("v")


def write_word_classes(path, classes):
    """Writes `classes` (see spanish_word_classes) as the package's word
    class table: the line "word-classes 1", then "word<TAB>class" lines in
    order of the words. A noun found in both genders is "mf"; one found in
    both numbers has a line of each; one found as an adjective too is one
    only where the Spanish evidence says so (inflection.Spanish.mostly_noun).
    A word that is a verb form only has a line where it ends in "-o"."""
    lines = ["word-classes 1\n"]
    spanish = inflection.inflector("es")
    for word in sorted(classes):
        nouns = [c.split(" ") for c in classes[word] if c.startswith("n ")]
        if nouns and "adj" in classes[word] and spanish.mostly_noun(word):
            # A noun that some dictionary gives an adjective's sense
            # ("adjustable": "llave") is no adjective to inflect.
            classes[word].discard("adj")
        if classes[word] == {"v"} and not word.endswith("o"):
            # Of the words that are verb forms only, the agreement's endings
            # would take those in "-o" alone for adjectives ("juego"); the
            # others need no line (a shorter table loads sooner).
            continue
        genders = {n[1] for n in nouns}
        gender = genders.pop() if len(genders) == 1 else "mf"
        for number in sorted({n[2] for n in nouns}):
            el = gender == "f" and number == "sg" and any(len(n) > 3 for n in nouns)
            lines.append("%s\tn %s %s%s\n" % (word, gender, number, " el" if el else ""))
        for c in sorted(c for c in classes[word] if not c.startswith("n ")):
            lines.append("%s\t%s\n" % (word, c))
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(lines))


def lexicon(direction, lemma_pairs, source_forms, target_forms, ranks, classes=None):
    """Phrase entries {(source, target): cost} of one direction: the
    dictionary's inflected words, verb phrases, determiners with nouns (into
    Spanish) and the function words, each lemma's translations in the order
    of `ranks` (see translation_ranks); the parts of speech of the source
    words {word: {"n", "adj", "pp", "v", "p1"}}: nouns, adjectives, past
    participles, other verb forms but gerunds and, among those, forms of
    the first person; the word pairs each lemma pair gave {pair index:
    {(source word, target words)}}; and the target words that translate
    adjectives and past participles. With `classes`, the classes of the
    Spanish target words are added to it (see spanish_word_classes)."""
    recipes = word_recipes(direction, lemma_pairs, ranks) + verb_recipes(direction, lemma_pairs, ranks)
    for source, target, _, _, _, _ in recipes:
        for alternatives in source:
            source_forms.want(alternatives)
        for alternatives in target:
            target_forms.want(alternatives)
    source_forms.run()
    target_forms.run()
    functions = FUNCTION_WORDS[direction]
    entries = {}

    def add(source, target, cost):
        if not source or not target or len(source.split(" ")) > MAX_SOURCE_WORDS:
            return
        if source in functions and " " not in source:
            return
        key = (source, target)
        if key not in entries or entries[key] > cost:
            entries[key] = cost

    english_source = direction == "en_es"
    parts = collections.defaultdict(set)
    words = collections.defaultdict(set)
    adjectives = set()
    for source, target, cost, pos, alt, k in recipes:
        realized = [source_forms.realize(a) for a in source]
        produced = [target_forms.realize(a) for a in target]
        if any(form is None for form, _ in realized + produced):
            continue
        source_text = " ".join(form for form, _ in realized)
        target_text = " ".join(form for form, _ in produced)
        if classes is not None and english_source:
            spanish_word_classes([(a, form, used) for a, (form, used) in zip(target, produced)],
                                 classes)
        if pos != "vp":
            words[k].add((source_text, tuple(target_text.split(" "))))
        if pos in ("n", "adj"):
            parts[source_text].add(pos)
            if pos == "adj":
                adjectives.add(target_text)
        elif pos in VERBS and "<pp>" in realized[0][1]:
            parts[source_text].add("pp")
            adjectives.add(target_text)
        elif pos in VERBS and "<ger>" not in realized[0][1]:
            parts[source_text].add("v")
            if "<p1>" in realized[0][1]:
                parts[source_text].add("p1")
        if not english_source:
            target_text = " ".join(tokenize(target_text, True))
        add(source_text, target_text, cost)
        if pos == "n" and not english_source and alt <= 1 and " " not in source_text:
            # A Spanish article says a noun follows, not an adjective of
            # the same form ("la niña": "the girl", not "the little").
            plural = "pl" in TAG.findall(source[0][0])
            gender = spanish_gender(realized[0][1], source[0])
            for article, det in ARTICLES["pl" if plural else "sg"]:
                spanish = article[gender == "f"]
                if spanish + " " + source_text in functions:
                    continue  # "los sábados": "on Saturdays"
                for english in indefinite_articles(target_text) if det == "a" else [det]:
                    add(spanish + " " + source_text, english + " " + target_text, cost)
        # Nouns with their determiners, which agree with the Spanish noun.
        if pos != "n" or not english_source or alt > 1:
            continue
        plural = "pl" in TAG.findall(source[0][0])
        gender = spanish_gender(produced[0][1], target[0])
        for det, masculine, feminine in DETERMINERS["pl" if plural else "sg"]:
            spanish = masculine if gender == "m" else feminine
            if spanish is None:
                continue
            for english in indefinite_articles(source_text) if det == "a" else [det]:
                add(english + " " + source_text, spanish + " " + target_text, cost)
    for source, targets in functions.items():
        for target, cost in targets:
            entries[(source, target)] = cost
    parts = {word: pos for word, pos in parts.items() if word not in functions}
    return entries, parts, words, adjectives


def add_capital_i(entries):
    """Copies the English phrases that start with "i" to start with "I":
    the pronoun is a word of its own in the package's English words (the
    English targets hold it), so the engine reads the source "I" as that
    word, not as "i"."""
    for (source, target), cost in list(entries.items()):
        if source.split(" ")[0] == "i":
            entries[("I" + source[1:], target)] = cost


@functools.lru_cache(maxsize=None)
def normalize_phrase(text):
    return " ".join(tokenize(text))


# --- Sentence pairs and monolingual text ---------------------------------

WORD = re.compile(r"[^\W_]+(?:['’][^\W_]+)*|\S", re.UNICODE)


def tokenize(text, english=False):
    """Words as the engine's tokenizer cuts them: letters and digits with
    inner apostrophes, "'s" on its own, every other character alone;
    lower-cased, but for the English pronoun "I" when `english`."""
    tokens = []
    for t in WORD.findall(text.lower()):
        if len(t) > 2 and t.endswith(("'s", "’s")):
            tokens += [t[:-2], "'s"]
        else:
            tokens.append(t)
    if english:
        tokens = ["I" if t == "i" else t for t in tokens]
    return tokens


PLAIN = re.compile(r"^[A-Za-zÀ-ÿ¿¡][A-Za-zÀ-ÿ0-9 ,.;:¿?¡!'()-]*$")


def is_sentence(text):
    """Plain prose: no format directives, options, paths or markup."""
    return bool(PLAIN.match(text)) and 3 <= len(text.split()) <= 25


def catalog_pairs():
    """The (English, Spanish) pairs of every pinned catalog, one a line of
    a message (a paragraph cut into its sentences where both sides have as
    many), one translation per English text (the first catalog's); and the
    English texts of the catalogs that hold out evaluation pairs."""
    pairs = {}
    evaluated = set()
    for package, path, _ in PINNED:
        if not isinstance(path, str) or not path.endswith(".mo"):
            continue
        for msgid, msgstr in corpora.read_mo(path):
            en_lines = [l.strip() for l in msgid.split("\n") if l.strip()]
            es_lines = [l.strip() for l in msgstr.split("\n") if l.strip()]
            if len(en_lines) != len(es_lines):
                continue
            for en, es in zip(en_lines, es_lines):
                en = " ".join(en.split())
                es = " ".join(es.split())
                pairs.setdefault(en, es)
                if package in HELDOUT_CATALOGS:
                    evaluated.add(en)
                en_sentences = corpora.prose_sentences(en, 1, 60)
                es_sentences = corpora.prose_sentences(es, 1, 60)
                if len(en_sentences) > 1 and len(en_sentences) == len(es_sentences):
                    for e, t in zip(en_sentences, es_sentences):
                        pairs.setdefault(e, t)
    return sorted(pairs.items()), evaluated


def is_heldout(en):
    return int(hashlib.sha256(en.encode("utf-8")).hexdigest(), 16) % HELDOUT_MODULUS == 0


def catalog_split():
    """(training pairs, held-out evaluation pairs) of the catalogs: no text
    of a held-out pair, on either side, is in a training pair."""
    pairs, evaluated = catalog_pairs()
    heldout = [(en, es) for en, es in pairs
               if en in evaluated and is_heldout(en) and is_sentence(en) and is_sentence(es)]
    heldout_text = {es for _, es in heldout} | {en for en, _ in heldout}
    train = [(en, es) for en, es in pairs if en not in heldout_text and es not in heldout_text]
    return train, heldout


# The spelling of 1909 that the translation of the verses keeps: accented
# one-letter words and monosyllables.
OLD_SPELLING = {"á": "a", "ó": "o", "é": "e", "fué": "fue", "fuí": "fui", "dió": "dio",
                "vió": "vio", "pié": "pie", "dí": "di", "ví": "vi", "fuê": "fue"}


def verse_pairs(english, spanish):
    """The verses that both translations ({key: text}) hold, tokenized:
    (English tokens, Spanish tokens)."""
    return [(tokenize(english[key], True), [OLD_SPELLING.get(t, t) for t in tokenize(spanish[key])])
            for key in sorted(english.keys() & spanish.keys())]


def capitalized_words(texts):
    """{word: Word} for the English words that the texts write with a
    capital inside a sentence nearly always (names, days, languages)."""
    upper = collections.Counter()
    lower = collections.Counter()
    for text in texts:
        for sentence in corpora.SENTENCE_END.split(text):
            for word in WORD.findall(sentence)[1:]:
                if word[0].isupper() and (len(word) == 1 or word[1:].islower()):
                    upper[word] += 1
                elif word.islower():
                    lower[word] += 1
    capitals = {word.lower(): word for word, count in upper.items()
                if count >= 3 and count >= 9 * lower[word.lower()] and len(word) > 1}
    # Their plurals ("Sundays") too, unless written in small letters.
    for word, cased in list(capitals.items()):
        if not lower[word + "s"]:
            capitals.setdefault(word + "s", cased + "s")
    return capitals


def fortune_sentences(paths, english):
    return [tokenize(sentence, english) for path in paths for sentence in corpora.read_fortunes(path)]


# --- Language model -------------------------------------------------------

def arpa(texts, vocabulary, order=3, discount=0.7, min_top_count=2):
    """A back-off n-gram model with absolute discounting over `texts`, lists
    of sentences each with the weight of its counts; every word of
    `vocabulary` gets a unigram (seen ones their count plus a small share).
    N-grams of the highest order seen fewer than `min_top_count` times are
    left out (their mass goes to the back-off)."""
    counts = [collections.Counter() for _ in range(order + 1)]
    seen = collections.Counter()
    for sentences, weight in texts:
        text_counts = [collections.Counter() for _ in range(order + 1)]
        for words in sentences:
            seq = ["<s>"] + words + ["</s>"]
            text_counts[1].update(zip(seq[1:]))
            for n in range(2, order + 1):
                text_counts[n].update(zip(*(seq[k:] for k in range(n))))
        seen.update(text_counts[order])
        for n in range(1, order + 1):
            for gram, c in text_counts[n].items():
                counts[n][gram] += weight * c
    for w in vocabulary:
        counts[1].setdefault((w,), 0)
    counts[1][("<s>",)] = 0
    # Unigrams: add-UNIGRAM_ADD over the vocabulary.
    total = sum(counts[1].values())
    size = len(counts[1])
    prob = {}
    for gram, c in counts[1].items():
        prob[gram] = (c + UNIGRAM_ADD) / (total + UNIGRAM_ADD * size)
    # Higher orders: discounted relative frequency, the rest to the back-off.
    backoff = {}
    for n in range(2, order + 1):
        context_total = collections.Counter()
        for gram, c in counts[n].items():
            context_total[gram[:-1]] += c
        if n == order and min_top_count > 1:
            counts[n] = collections.Counter({g: c for g, c in counts[n].items()
                                             if seen[g] >= min_top_count})
        kept = collections.defaultdict(float)
        for gram, c in counts[n].items():
            prob[gram] = (c - discount) / context_total[gram[:-1]]
            kept[gram[:-1]] += prob[gram]
        # The back-off weight of each context: the mass left, spread over the
        # lower-order probabilities of the words it did not keep.
        seen_lower = collections.defaultdict(float)
        for gram in counts[n]:
            seen_lower[gram[:-1]] += lower_prob(prob, backoff, gram[1:])
        for context in context_total:
            if context in kept:
                left = 1.0 - kept[context]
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

def catalog_phrases(train, entries, english_target, reorder):
    """Short catalog pairs whole, as phrase entries that beat the
    word-by-word ones; `reorder` puts the source words in the order the
    engine translates them."""
    for source, target in train:
        src = tokenize(source)
        trg = tokenize(target, english_target)
        if not (1 <= len(src) <= MAX_SOURCE_WORDS and 1 <= len(trg) <= 2 * MAX_SOURCE_WORDS):
            continue
        if len(src) > 2 * len(trg) + 1 or len(trg) > 2 * len(src) + 1:
            continue
        if any(not is_word(w) for w in src + trg) or not is_sentence(source + " x x"):
            continue
        key = (" ".join(reorder(src)), " ".join(trg))
        entries[key] = min(entries.get(key, CATALOG_COST), CATALOG_COST)


@functools.lru_cache(maxsize=None)
def is_word(token):
    return bool(re.match(r"^[^\W_]", token))


def align(src, trg, translations):
    """Links (i, j) between source word i and target word j: each source
    word to the nearest (by relative position) place where one of its
    translations stands in the target, a word without translations (a name,
    a number, an option letter) to the nearest place where it stands
    itself."""
    where = collections.defaultdict(list)
    for j, word in enumerate(trg):
        where[word].append(j)
    links = set()
    for i, word in enumerate(src):
        best = None
        for words in translations.get(word) or {(word,)}:
            n = len(words)
            for j in where.get(words[0], ()):
                if tuple(trg[j:j + n]) == words:
                    place = (abs((i + 0.5) / len(src) - (j + n / 2) / len(trg)), j, n)
                    best = min(best or place, place)
        if best:
            links.update((i, j) for j in range(best[1], best[1] + best[2]))
    return links


# Words that the other language often leaves out: a target phrase may start
# with one of them although no source word links to it.
WIDENING_WORDS = {
    False: {"el", "la", "los", "las", "lo", "un", "una", "unos", "unas", "se"},
    True: {"the", "a", "an", "do", "does", "did", "to"},
}


def phrase_pairs(src, trg, links, widening):
    """The phrase pairs consistent with `links`: source phrases of up to
    MAX_SOURCE_WORDS words, every word linked, and the target words from
    their first link to their last, none linked outside the pair; also the
    target with an unlinked word of `widening` in front."""
    n, m = len(src), len(trg)
    src_lo, src_hi = [m] * n, [-1] * n
    trg_lo, trg_hi = [n] * m, [-1] * m
    for i, j in links:
        src_lo[i], src_hi[i] = min(src_lo[i], j), max(src_hi[i], j)
        trg_lo[j], trg_hi[j] = min(trg_lo[j], i), max(trg_hi[j], i)
    for i1 in range(n):
        j1, j2 = m, -1
        for i2 in range(i1, min(n, i1 + MAX_SOURCE_WORDS)):
            if src_hi[i2] < 0:
                break
            j1, j2 = min(j1, src_lo[i2]), max(j2, src_hi[i2])
            if j2 - j1 >= 2 * MAX_SOURCE_WORDS:
                break
            if any(trg_hi[j] >= 0 and (trg_lo[j] < i1 or trg_hi[j] > i2) for j in range(j1, j2 + 1)):
                continue
            yield tuple(src[i1:i2 + 1]), tuple(trg[j1:j2 + 1])
            if j1 > 0 and trg_hi[j1 - 1] < 0 and trg[j1 - 1] in widening:
                yield tuple(src[i1:i2 + 1]), tuple(trg[j1 - 1:j2 + 1])


def linked_words(src, trg, links):
    """(source word, target words) of every source word of an alignment."""
    targets = collections.defaultdict(list)
    for i, j in links:
        targets[i].append(j)
    return [(src[i], tuple(trg[j] for j in sorted(js))) for i, js in targets.items()]


def word_translations(entries):
    """{source word: {target words}} of the one-word entries."""
    translations = collections.defaultdict(set)
    for (src, trg) in entries:
        if " " not in src:
            translations[src].add(tuple(trg.lower().split(" ")))
    return translations


def extract_phrases(aligned, entries, english_target, least_cost):
    """Phrase entries learnt from aligned sentence pairs (source tokens,
    target tokens, links): every pair seen twice or more, its cost
    `least_cost` and -log10 of its share of its source phrase's pairs. A
    pair already there keeps the lower cost."""
    counts = collections.Counter()
    for src, trg, links in aligned:
        found = set(phrase_pairs(src, trg, links, WIDENING_WORDS[english_target]))
        counts.update(p for p in found if all(is_word(w) for w in p[0] + p[1]))
    totals = collections.Counter()
    for (src, _), count in counts.items():
        totals[src] += count
    for (src, trg), count in counts.items():
        if count < 2:
            continue
        target = " ".join(tokenize(" ".join(trg), english_target))
        cost = least_cost + int(round(100 * math.log10(totals[src] / count)))
        key = (" ".join(src), target)
        entries[key] = min(entries.get(key, cost), cost)


# Adjectives shortened before a singular noun ("un buen libro", "una gran
# ciudad"; "grande" before either gender).
APOCOPE = {"bueno": "buen", "malo": "mal", "grande": "gran", "tercero": "tercer",
           "postrero": "postrer"}


def add_apocopes(entries):
    """Adds the shortened form of each one-word translation that is an
    adjective of APOCOPE, a little dearer: the target language model tells
    where it goes."""
    for (src, trg), cost in list(entries.items()):
        short = APOCOPE.get(trg)
        if short:
            key = (src, short)
            entries[key] = min(entries.get(key, cost + 15), cost + 15)


def drop_period_abbreviations(entries):
    """Drops the entries of an abbreviation with its period ("mar .":
    "tue .") whose letters are a source word of their own ("mar", the sea):
    at the end of a sentence the period is the sentence's, and the word is
    meant far more often. The word's own entries still translate the
    abbreviation, the period following."""
    words = {src for src, _ in entries if " " not in src}
    for src, trg in list(entries):
        head, space, rest = src.partition(" ")
        if space and rest == "." and head in words:
            del entries[(src, trg)]


# English words whose Spanish is their cognate: the English ending, the kind
# of word ("n" with the Spanish noun's gender, "adj", "v", "adv") and the
# Spanish endings tried in turn. A cognate is taken only where Spanish text
# or the spelling dictionary knows it.
COGNATE_ENDINGS = [
    ("tions", "n f pl", ["ciones"]), ("tion", "n f sg", ["ción"]),
    ("sions", "n f pl", ["siones"]), ("sion", "n f sg", ["sión"]),
    ("ities", "n f pl", ["idades"]), ("ity", "n f sg", ["idad"]),
    ("ologies", "n f pl", ["ologías"]), ("ology", "n f sg", ["ología"]),
    ("graphy", "n f sg", ["grafía"]),
    ("ences", "n f pl", ["encias"]), ("ence", "n f sg", ["encia"]),
    ("ances", "n f pl", ["ancias"]), ("ance", "n f sg", ["ancia"]),
    ("ency", "n f sg", ["encia"]),
    ("isms", "n m pl", ["ismos"]), ("ism", "n m sg", ["ismo"]),
    ("ments", "n m pl", ["mentos"]), ("ment", "n m sg", ["mento"]),
    ("ically", "adv", ["icamente"]), ("ally", "adv", ["almente", "amente"]),
    ("ively", "adv", ["ivamente"]), ("ously", "adv", ["osamente"]),
    ("ently", "adv", ["entemente"]), ("antly", "adv", ["antemente"]),
    ("ical", "adj", ["ico"]), ("ic", "adj", ["ico"]), ("ive", "adj", ["ivo"]),
    ("ous", "adj", ["oso"]), ("ary", "adj", ["ario"]), ("ory", "adj", ["orio"]),
    ("able", "adj", ["able"]), ("ible", "adj", ["ible"]), ("al", "adj", ["al"]),
    ("ant", "adj", ["ante"]), ("ent", "adj", ["ente"]),
    ("ized", "v", ["izado"]), ("ize", "v", ["izar"]), ("izes", "v", ["iza"]),
    ("ated", "v", ["ado"]), ("ate", "v", ["ar"]), ("ates", "v", ["a"]),
    ("ed", "v", ["ado", "ido"]),
]
COGNATE_COST = 30  # a cognate of a word without entries
COGNATE_SUPPORT = 2  # catalog pairs that must show a cognate beside entries
COGNATE_LEADS = 5  # how much cheaper than the word's best entry it then is


def cognate(word, known):
    """(kind, the Spanish cognate of the English `word`) or None."""
    by_plain = cognate.by_plain
    for ending, kind, spanish_endings in COGNATE_ENDINGS:
        stem = word[:len(word) - len(ending)]
        if not word.endswith(ending) or len(stem) < 3:
            continue
        for spanish_ending in spanish_endings:
            # Spanish spelling: "ph", "th", "y" and doubled consonants
            # ("cryptographic": "criptográfico", "compression": "compresión").
            form = stem + spanish_ending
            spelled = re.sub(r"([bdfgklmpstvz])\1", r"\1",
                             form.replace("ph", "f").replace("th", "t").replace("y", "i"))
            forms = [form] if spelled == form else [form, spelled]
            if re.match(r"s[^aeiou]", spelled):
                forms.append("e" + spelled)  # "specialized": "especializado"
            for form in forms:
                if form in known:
                    return kind, form
                plain = by_plain.get(inflection.strip_accents(form))
                if plain:
                    return kind, plain
        return None
    return None


def spelled_as_spanish(word):
    """`word` without accents, in Spanish spelling: "ph", "th", "ch", "y"
    and doubled consonants as Spanish writes them ("character":
    "caracter")."""
    word = inflection.strip_accents(word)
    word = word.replace("ph", "f").replace("th", "t").replace("ch", "c").replace("y", "i")
    return re.sub(r"([bdfgklmpstvz])\1", r"\1", word)


def shared_start(a, b):
    n = 0
    while n < len(a) and n < len(b) and a[n] == b[n]:
        n += 1
    return n


def catalog_cognates(train):
    """{English word: Spanish word} of the catalogs' pairs: a Spanish word
    that starts as the English one does (four letters and more, six tenths
    of the English word or more, "character": "carácter", "filter":
    "filtro") in COGNATE_SUPPORT of the word's pairs or more, and in half
    of them, ending in "s" where the English word does, and not the word
    itself; the most frequent of
    such words. Not for gerunds and participles, whose entries are made
    apart."""
    count = collections.Counter()
    seen = collections.Counter()
    spelled = {}

    def spelling(word):
        if word not in spelled:
            spelled[word] = spelled_as_spanish(word)
        return spelled[word]
    for en, es in train:
        spanish = {w for w in tokenize(es) if w.isalpha() and len(w) >= 4}
        for word in set(tokenize(en)):
            # Gerunds and participles have entries of their own making.
            if not word.isalpha() or len(word) < 4 or word.endswith(("ing", "ed")):
                continue
            count[word] += 1
            english = spelling(word)
            least = max(4, math.ceil(0.6 * len(english)))
            for target in spanish:
                if abs(len(target) - len(word)) <= 4 and \
                        word.endswith("s") == target.endswith("s") and \
                        shared_start(english, spelling(target)) >= least:
                    seen[(word, target)] += 1
    best = {}
    for (word, target), n in sorted(seen.items()):
        # The word itself is a name's there ("Office"), not a translation.
        if target != word and n >= COGNATE_SUPPORT and 2 * n >= count[word] and \
                n > seen.get((word, best.get(word)), 0):
            best[word] = target
    return best


def cognate_entries(entries, train, english_words):
    """Adds the cognates (COGNATE_ENDINGS) of English words: of a word
    without entries, and of a word with entries where the catalogs' pairs
    show the cognate beside it (COGNATE_SUPPORT pairs, in half of the pairs
    of the word or more); nouns with their determiners too. A word with
    entries also gets the cognate its pairs show (catalog_cognates)."""
    known = inflection.inflector("es").known
    by_plain = collections.defaultdict(set)
    for form in known:
        if form.islower():
            by_plain[inflection.strip_accents(form)].add(form)
    cognate.by_plain = {plain: next(iter(forms)) for plain, forms in by_plain.items()
                        if len(forms) == 1}
    best = {}
    for (src, _), cost in entries.items():
        if " " not in src:
            best[src] = min(cost, best.get(src, cost))
    shown_cognates = catalog_cognates(train)
    count = collections.Counter()
    shown = collections.Counter()
    found = {}
    for en, es in train:
        spanish = set(tokenize(es))
        for word in set(tokenize(en)):
            if word not in found:
                found[word] = cognate(word, known) if word.isalpha() else None
            count[word] += 1
            if found[word] and found[word][1] in spanish:
                shown[word] += 1

    def singular(word):
        if word.endswith("ies") and word[:-3] + "y" in count:
            return word[:-3] + "y"
        return word[:-1] if word.endswith("s") and word[:-1] in count else word
    # A noun's evidence counts for its singular and plural alike.
    for word in list(count):
        if singular(word) != word:
            count[singular(word)] += count[word]
            shown[singular(word)] += shown[word]
    for word in sorted(english_words):
        if not word.isalpha() or not word.islower() or word in FUNCTION_WORDS["en_es"]:
            continue
        if word not in found:
            found[word] = cognate(word, known)
        if word in best and word in shown_cognates and (
                not found[word] or found[word][1] != shown_cognates[word]):
            entries[(word, shown_cognates[word])] = max(0, best[word] - COGNATE_LEADS)
        if not found[word]:
            continue
        kind, spanish = found[word]
        family = singular(word)
        if word not in best:
            cost = COGNATE_COST
        elif shown[family] >= COGNATE_SUPPORT and 2 * shown[family] >= count[family]:
            cost = max(0, best[word] - COGNATE_LEADS)
        else:
            continue
        entries[(word, spanish)] = min(cost, entries.get((word, spanish), cost))
        if not kind.startswith("n "):
            continue
        _, gender, number = kind.split(" ")
        for det, masculine, feminine in DETERMINERS[number]:
            article = masculine if gender == "m" else feminine
            if article is None:
                continue
            for english in indefinite_articles(word) if det == "a" else [det]:
                key = (english + " " + word, article + " " + spanish)
                entries[key] = min(cost, entries.get(key, cost))


def english_vocabulary(train):
    """English words that may need a cognate: the catalogs' words and the
    lexical database's one-word lemmas with their regular plurals and
    pasts."""
    words = {w for en, _ in train for w in tokenize(en)}
    for pos in ("n", "v", "adj"):
        with open(debian_files.local(bilingual.WORDNET_INDEX[pos]), encoding="utf-8") as f:
            for line in f:
                if line.startswith(" "):
                    continue
                lemma = line.split(" ", 1)[0]
                if "_" in lemma or not lemma.isalpha():
                    continue
                words.add(lemma)
                if pos == "n":
                    words.add(lemma + "s")
                elif pos == "v":
                    words.update((lemma + "d", lemma + "ed", lemma + "s"))
    return words


# English closed-class words and fixed phrases the dictionaries lack, with
# their Spanish and costs.
MORE_FUNCTION_WORDS = {
    "over": [("sobre", 0), ("encima de", 10)], "per": [("por", 0)],
    "otherwise": [("de lo contrario", 0), ("si no", 10)],
    "anything": [("nada", 0), ("cualquier cosa", 10)], "everything": [("todo", 0)],
    "something": [("algo", 0)], "itself": [("sí mismo", 0), ("mismo", 10)],
    "thus": [("así", 0), ("por lo tanto", 10)], "whatever": [("cualquier", 0)],
    "no longer": [("ya no", 0)], "as follows": [("como sigue", 0)],
    "too many": [("demasiados", 0), ("demasiadas", 5)], "too much": [("demasiado", 0)],
    "please": [("por favor", 0)], "such as": [("como", 0)],
    "via": [("a través de", 0), ("vía", 5)],
    # Spanish says the subject "you" in the verb's ending.
    "you should": [("debería", 0)], "you should not": [("no debería", 0)],
    "you may": [("puede", 0)], "you might": [("podría", 0)], "you could": [("podría", 0)],
    "you will be": [("será", 0)], "you do not": [("no", 0)], "you don't": [("no", 0)],
    "you will need": [("necesitará", 0)], "you need to": [("necesita", 0)],
    "will be": [("será", 0), ("serán", 5)], "will not be": [("no será", 0), ("no serán", 5)],
}
COMPARATIVE_COST = 5  # added to the adjective's entry


def english_comparative(adjective):
    """The regular comparative of a short English adjective ("newer",
    "easier", "bigger")."""
    if adjective.endswith("e"):
        return adjective + "r"
    if adjective.endswith("y") and adjective[-2:-1] not in "aeiou":
        return adjective[:-1] + "ier"
    if re.search(r"[^aeiou][aeiou][bdgmnpt]$", adjective):
        return adjective + adjective[-1] + "er"
    return adjective + "er"


def comparative_entries(entries, parts):
    """Adds the closed-class words above, and the regular comparatives of
    short adjectives that have no entries of their own: "más" and the
    adjective's translations."""
    for source, targets in MORE_FUNCTION_WORDS.items():
        for target, cost in targets:
            entries[(source, target)] = cost
    sources = {src for src, _ in entries}
    translations = collections.defaultdict(list)
    for (src, trg), cost in entries.items():
        if " " not in src and " " not in trg and "adj" in parts.get(src, ()):
            translations[src].append((trg, cost))
    for adjective, targets in sorted(translations.items()):
        if not 3 <= len(adjective) <= 6 or not adjective.isalpha():
            continue
        comparative = english_comparative(adjective)
        if comparative in sources:
            continue
        for target, cost in targets:
            entries[(comparative, "más " + target)] = cost + COMPARATIVE_COST


# Spanish words of the familiar "tú", and the words its verb may follow.
FAMILIAR_WORDS = {"tú", "tu", "tus", "ti", "contigo", "tuyo", "tuya", "tuyos", "tuyas"}
BEFORE_VERB = {"no", "si", "te", "tú", "ya", "también", "que", "se", "lo", "la", "los", "las",
               "le", "les", "me", "nos"}
# Words in the place of such a verb that end in "s" as it does.
NOT_FAMILIAR_VERBS = {"es", "más", "ustedes", "sus", "eres"}
FAMILIAR_COST = 60  # added to an entry that addresses the reader with "tú"


def formal_address(entries):
    """Makes dearer the entries that translate "you" with the familiar
    "tú" (its pronouns and possessives, or a verb of the second person
    after a subject "you", not "thank you for": "you can" -> "puedes", which
    gets the verb of "usted" beside it): technical text and user interfaces
    address the reader with "usted"."""
    for (src, trg), cost in list(entries.items()):
        words = src.split(" ")
        if "you" not in words and "your" not in words and "yours" not in words:
            continue
        targets = trg.split(" ")
        verb = next((t for t in targets if t not in BEFORE_VERB), "")
        if any(t in FAMILIAR_WORDS for t in targets):
            entries[(src, trg)] = cost + FAMILIAR_COST
        elif (words[0] == "you" or words[:2] in (["if", "you"], ["when", "you"])) and \
                len(words) > 1 and verb.endswith("s") and verb not in NOT_FAMILIAR_VERBS:
            entries[(src, trg)] = cost + FAMILIAR_COST
            # The verb of "usted" is that of "tú" without its "s" ("puedes
            # parar": "puede parar").
            formal = " ".join(t[:-1] if t is verb else t for t in targets)
            entries[(src, formal)] = min(cost, entries.get((src, formal), cost))


def write_lexicon(path, entries, names=()):
    """Writes the entries with their costs and length costs; and each of
    `names` (words written in capitals) whose small-letter form has
    entries as its own translation at cost 0, which no other entry has:
    the engine offers the translations of the word in small letters too
    ("gnu": "licencia"), and the name must win over them whatever the
    language model knows of it. (A name without such entries is a word the
    dictionary lacks, which the engine passes through as it is.)"""
    by_source = collections.defaultdict(list)
    for (src, trg), cost in entries.items():
        by_source[src].append((cost + length_cost(src, trg), trg))
    for name in names:
        if name.lower() in by_source:
            by_source[name] = [(0, name)]
    with open(path, "w", encoding="utf-8") as f:
        for src in sorted(by_source):
            for cost, trg in sorted(by_source[src])[:MAX_CANDIDATES]:
                f.write("%s\t%s\t%d\n" % (src, trg, cost))


def length_cost(source, target):
    """What an entry costs for its length: PHRASE_COST, so that a
    translation in fewer, longer phrases beats one in more, shorter ones;
    and WORD_COST for each target word fewer than its source words plus
    TARGET_GAIN, since every target word adds to the language model's cost
    and the shortest translation would win otherwise."""
    gain = len(source.split(" ")) + TARGET_GAIN - len(target.split(" "))
    return PHRASE_COST + WORD_COST * max(0, gain)


# English copulas before an adjective: Spanish "ser" and "estar" in the
# same person, tense and number; whether the adjective is plural.
COPULAS = [("is", "es", "está", False), ("are", "son", "están", True),
           ("was", "era", "estaba", False), ("were", "eran", "estaban", True),
           ("am", "soy", "estoy", False), ("is very", "es muy", "está muy", False),
           ("are very", "son muy", "están muy", True), ("is too", "es demasiado", "está demasiado", False)]
# With a subject pronoun, which Spanish leaves to the verb: the pronoun
# tells the person, and "he" and "she" the adjective's gender.
PRONOUN_COPULAS = [(pronoun + " " + english, ser, estar, plural, gender)
                   for pronoun, gender, forms in (
                       ("he", "m", ("is", "was")), ("she", "f", ("is", "was")), ("it", None, ("is", "was")),
                       ("i", None, ("am",)), ("they", None, ("are", "were")))
                   for english, ser, estar, plural in COPULAS
                   if english.split(" ")[0] in forms] + [
    ("we are", "somos", "estamos", True, None), ("we were", "éramos", "estábamos", True, None),
    ("we are very", "somos muy", "estamos muy", True, None)]
SER = {"es", "son", "era", "eran", "soy", "somos", "ser", "sido", "fue", "fueron", "sea", "será"}
ESTAR = {"está", "están", "estaba", "estaban", "estoy", "estamos", "estar", "estado", "estuvo",
         "estuvieron", "esté", "estará"}


def adjective_family(form):
    """One key for the gender and number forms of a Spanish adjective."""
    word = form[:-1] if form.endswith("s") and len(form) > 3 else form
    if word.endswith("e") and form.endswith("es") and not word.endswith(("nte", "ble", "re", "de")):
        word = word[:-1]
    return word[:-1] + "o" if word.endswith(("a", "o")) else word


def estar_share(sentences):
    """{adjective family: share of "estar" among the copulas before it}:
    counts of "ser" and "estar" (and "muy" between) before each word, one
    more of "estar" for the participle-like ones, one more of "ser" for the
    rest."""
    ser = collections.Counter()
    estar = collections.Counter()
    for words in sentences:
        for i in range(1, len(words)):
            before = words[i - 1] if words[i - 1] != "muy" or i < 2 else words[i - 2]
            if before in SER:
                ser[adjective_family(words[i])] += 1
            elif before in ESTAR:
                estar[adjective_family(words[i])] += 1
    shares = {}
    for family in ser.keys() | estar.keys():
        participle = family.endswith(("ado", "ido"))
        shares[family] = (estar[family] + participle) / (estar[family] + ser[family] + 1)
    return shares


def copula_entries(entries, parts, adjectives, shares):
    """Entries for an English copula and adjective ("is cold": "está frío",
    "es frío", ...): the adjective's one-word adjective translations
    (`adjectives`) of the right number, after the copula that the Spanish
    text uses with them more. A past participle is taken for an adjective
    after a copula of the present ("is broken": "está roto"); in the past it
    is mostly a passive, which the verb phrases make."""
    targets = collections.defaultdict(list)
    for (src, trg), cost in entries.items():
        if " " not in src and trg in adjectives and parts.get(src, set()) & {"adj", "pp"}:
            targets[src].append((cost, trg))
    added = {}
    for adjective, found in targets.items():
        participle = "adj" not in parts[adjective]
        for english, ser, estar, plural, gender in [c + (None,) for c in COPULAS] + PRONOUN_COPULAS:
            if participle and {"was", "were"} & set(english.split(" ")):
                continue
            for cost, form in sorted(found)[:4]:
                if form.endswith("s") != plural or gender and form.rstrip("s")[-1] in ("o" if gender == "f" else "a"):
                    continue
                share = shares.get(adjective_family(form), 1 / 3)
                for verb, p in ((estar, share), (ser, 1 - share)):
                    extra = int(round(100 * math.log10(1 / max(p, 0.1))))
                    added[(english + " " + adjective, verb + " " + form)] = cost + extra
    for key, cost in added.items():
        entries[key] = min(cost, entries.get(key, cost))


# Noun compounds: English writes the modifying noun first ("network
# traffic"), Spanish after the head with "de" and no article ("tráfico de
# red"). A pair is made into entries once the texts show it this often.
MIN_COMPOUND_COUNT = 2
COMPOUND_COST = 10  # added to the head noun's cost
SPANISH_ARTICLES = {a for forms in ARTICLES.values() for pair, _ in forms for a in pair}
# Words before an English noun pair that say it is one (not a verb and its
# object, as in "copy files").
COMPOUND_BEFORE = {"the", "a", "an", "this", "that", "these", "those", "no", "each", "every",
                   "any", "some", "all", "your", "its", "their", "our", "my", "his", "her",
                   "of", "in", "for", "on", "with", "from", "by", "at", "into", "per", "as"}


def english_stem(word):
    """One key for an English noun's singular and plural."""
    if word.endswith("ies") and len(word) > 4:
        return word[:-3] + "y"
    if word.endswith(("ses", "xes", "ches", "shes")):
        return word[:-2]
    return word[:-1] if word.endswith("s") and not word.endswith("ss") else word


def english_compounds(sentences, wordnet_index):
    """{(modifier, head stem)} of the English noun pairs that the token
    lists `sentences` show after a word of COMPOUND_BEFORE at least
    MIN_COMPOUND_COUNT times, and the two-word nouns of the lexical
    database's index ("file_system")."""
    counts = collections.Counter()
    for words in sentences:
        for i in range(1, len(words) - 1):
            if words[i - 1] in COMPOUND_BEFORE:
                counts[(words[i], english_stem(words[i + 1]))] += 1
    found = {pair for pair, count in counts.items() if count >= MIN_COMPOUND_COUNT}
    with open(debian_files.local(wordnet_index), encoding="utf-8") as f:
        for line in f:
            lemma = line.split(" ", 1)[0]
            if not line.startswith(" ") and lemma.count("_") == 1:
                modifier, head = lemma.split("_")
                found.add((modifier, english_stem(head)))
    return found


def spanish_compounds(sentences):
    """{(head, modifier)} of the Spanish "head de modifier" that the token
    lists `sentences` show at least MIN_COMPOUND_COUNT times, the modifier
    without an article."""
    counts = collections.Counter()
    for words in sentences:
        for i in range(1, len(words) - 1):
            if words[i] == "de" and is_word(words[i - 1]) and is_word(words[i + 1]):
                counts[(words[i - 1], words[i + 1])] += 1
    return {pair for pair, count in counts.items() if count >= MIN_COMPOUND_COUNT}


def compound_entries(entries, parts, english_source, compounds):
    """Adds entries for the noun compounds of `compounds` (english_compounds
    into Spanish, spanish_compounds into English): "network traffic":
    "tráfico de red", "the network traffic": "el tráfico de red", and the
    other way round "la lista de ficheros": "the file list". The nouns'
    translations are those of their entries with an article (a noun's,
    never a verb's), the modifier's in the singular; an adjective is no
    noun here (its own entries place it)."""
    # Into Spanish, the articles only: a compound after another determiner
    # is translated as the determiner and the bare compound.
    determiners = {"the", "a", "an"} if english_source else SPANISH_ARTICLES
    # {source noun: [(determiner, target with it, cost)]} and {source noun:
    # its translations without an article}.
    with_determiner = collections.defaultdict(list)
    nouns = collections.defaultdict(set)
    modifiers = {}
    for (src, trg), cost in sorted(entries.items()):
        det, _, noun = src.rpartition(" ")
        if det not in determiners or " " in noun or "adj" in parts.get(noun, ()):
            continue
        with_determiner[noun].append((det, trg, cost))
        article, _, translation = trg.partition(" ")
        spanish_article = article if english_source else det
        if translation and spanish_article in SPANISH_ARTICLES and \
                (english_source or article in ("the", "a", "an", "some")):
            nouns[noun].add(translation)
            if spanish_article in ("el", "la") and (noun not in modifiers or
                                                   modifiers[noun][0] > cost):
                modifiers[noun] = (cost, translation)
    if not english_source:
        # A Spanish modifier in the plural ("lista de ficheros") is an
        # English one in the singular ("file list").
        for noun in sorted(nouns):
            for stem in (noun[:-1], noun[:-2]):
                if noun.endswith("s") and stem in modifiers and noun not in modifiers:
                    modifiers[noun] = modifiers[stem]
    heads = collections.defaultdict(list)
    for noun in sorted(with_determiner):
        heads[english_stem(noun) if english_source else noun].append(noun)
    added = {}
    for first, second in sorted(compounds):
        modifier, head_key = (first, second) if english_source else (second, first)
        if modifier not in modifiers or modifier == head_key:
            continue
        modifier_translation = modifiers[modifier][1]
        for head in heads.get(head_key, ()):
            for det, trg, cost in with_determiner[head]:
                for translation in sorted(nouns[head]):
                    if not trg.endswith(" " + translation):
                        continue
                    before = trg[:-len(translation)]
                    if english_source:
                        pairs = [(modifier + " " + head, translation + " de " + modifier_translation),
                                 (det + " " + modifier + " " + head,
                                  trg + " de " + modifier_translation)]
                    else:
                        compound = modifier_translation + " " + translation
                        pairs = [(head + " de " + modifier, compound),
                                 (det + " " + head + " de " + modifier, before + compound)]
                    for key in pairs:
                        if len(key[0].split(" ")) <= MAX_SOURCE_WORDS:
                            added[key] = min(cost + COMPOUND_COST, added.get(key, cost + COMPOUND_COST))
    for key, cost in added.items():
        entries[key] = min(cost, entries.get(key, cost))



# Word translations learnt from the catalogs, for the Spanish words that
# the dictionaries lack ("predeterminado", "carácter") or give only in
# another sense ("paquete": "packet", where the catalogs say "package"):
# a pair of words is taken where each is the other's likeliest partner by
# the Dice coefficient of the sentence pairs they share, over short pairs.
LEARNT_MAX_WORDS = 12
LEARNT_MIN_COUNT = 3
LEARNT_MIN_DICE = 0.3


def learnt_word_translations(pairs, skipped_sources, skipped_targets):
    """{source word: target word} learnt from `pairs` (source tokens,
    target tokens) as above; words of `skipped_sources` and
    `skipped_targets` (function words) and words that are not all letters
    take no part. A word whose likeliest partner is itself (a name, an
    acronym: "ldap") learns nothing."""
    together = collections.Counter()
    alone = [collections.Counter(), collections.Counter()]
    for src, trg in pairs:
        if len(src) > LEARNT_MAX_WORDS or len(trg) > LEARNT_MAX_WORDS:
            continue
        sources = {w for w in src if w.isalpha() and len(w) > 2 and w not in skipped_sources}
        targets = {w for w in trg if w.isalpha() and len(w) > 2 and w not in skipped_targets}
        alone[0].update(sources)
        alone[1].update(targets)
        together.update((s, t) for s in sources for t in targets)
    best = [{}, {}]
    for (s, t), count in together.items():
        if count < LEARNT_MIN_COUNT:
            continue
        dice = 2 * count / (alone[0][s] + alone[1][t])
        for side, word, other in ((0, s, t), (1, t, s)):
            if word not in best[side] or best[side][word] < (dice, other):
                best[side][word] = (dice, other)
    return {s: t for s, (dice, t) in sorted(best[0].items())
            if dice >= LEARNT_MIN_DICE and best[1][t][1] == s and s != t and
            not (t.startswith(NEGATIVE_PREFIXES[1]) and not s.startswith(NEGATIVE_PREFIXES[0]))}


# A negated English word learnt for a Spanish word without a negative
# prefix is the partner of "no" and the word ("no reconocido":
# "unrecognized"), not of the word alone.
NEGATIVE_PREFIXES = (("in", "im", "des", "no"), ("un", "non"))


# The parts of speech of learnt words, which the reordering model needs to
# put an adjective before its noun ("componente ilegal": "illegal
# component"): by the endings of both words, for the endings that say it.
LEARNT_PARTS = [
    ("adj", ("o", "a", "os", "as", "e", "es", "l", "les", "r", "res"),
     ("al", "ble", "ic", "ous", "ive", "ary")),
    ("pp", ("ado", "ada", "ados", "adas", "ido", "ida", "idos", "idas"), ("ed",)),
    ("n", ("ción", "ciones", "sión", "siones", "miento", "mientos", "dad", "dades", "aje", "ajes"),
     ("tion", "tions", "sion", "sions", "ment", "ments", "ity", "ities", "age", "ages")),
]


def learnt_parts(learnt, parts):
    """Adds to `parts` ({source word: parts of speech}) those of the
    learnt words ({source word: target word}) that have none, by
    LEARNT_PARTS."""
    for source, target in learnt.items():
        if source in parts:
            continue
        for part, spanish, english in LEARNT_PARTS:
            if source.endswith(spanish) and target.endswith(english):
                parts[source] = {part}
                break


# Spanish object pronouns written onto an infinitive or an imperative
# ("instalarlo", "elimínalos") and their English after the verb.
CLITICS = [("lo", "it"), ("la", "it"), ("los", "them"), ("las", "them"), ("le", "it"),
           ("les", "them"), ("me", "me"), ("nos", "us")]
CLITIC_COST = 10  # added to the verb's cost


def stressed_imperative(form):
    """An imperative form with the written accent it takes once a pronoun
    follows ("elimina": "elimína", "instale": "instále"): on the strong vowel
    (else the last) of the second vowel group from the end; None for a form
    with an accent already or fewer than two groups."""
    if re.search("[áéíóú]", form):
        return None
    groups = [m for m in re.finditer("[aeiouü]+", form)]
    if len(groups) < 2:
        return None
    group = groups[-2]
    text = group.group(0)
    strong = [k for k, c in enumerate(text) if c in "aeo"]
    k = group.start() + (strong[0] if strong else len(text) - 1)
    return form[:k] + "áéíóú"["aeiou".index(form[k])] + form[k + 1:]


def clitic_entries(lemma_pairs, ranks, spanish, english, entries):
    """Entries of Spanish verbs with pronouns written onto them, for the
    first two translations of every verb: the infinitive ("instalarlo":
    "install it"; "usarse": "be used"), and the imperatives of "tú" and
    "usted" ("elimínalos": "delete them"; "asegúrese": "make sure")."""
    for k, (s_lemma, s_tags, t_lemma, t_tags) in enumerate(lemma_pairs):
        if s_tags[0] not in VERBS or ranks[k] > 1:
            continue
        cost = POS_COST[s_tags[0]] + ALTERNATIVE_COST * ranks[k] + CLITIC_COST

        def form(forms, lemma, tags, added):
            return forms.realize([analysis_text(lemma, resolve_tags(tuple(tags), added))])[0]
        verb = form(english, t_lemma, t_tags, ("inf",))
        participle = form(english, t_lemma, t_tags, ("pp",))
        if not verb:
            continue
        added = {}
        infinitive = form(spanish, s_lemma, s_tags, ("inf",))
        if infinitive and " " not in infinitive:
            for clitic, pronoun in CLITICS:
                added[(infinitive + clitic, verb + " " + pronoun)] = cost
            if participle:
                added[(infinitive + "se", "be " + participle)] = cost
        for tags in (("imp", "p2", "sg"), ("prs", "p3", "sg")):
            imperative = form(spanish, s_lemma, s_tags, tags)
            stressed = imperative and " " not in imperative and stressed_imperative(imperative)
            if not stressed:
                continue
            for clitic, pronoun in CLITICS + [("se", None)]:
                added[(stressed + clitic, verb + (" " + pronoun if pronoun else ""))] = cost
        for key, c in added.items():
            entries[key] = min(c, entries.get(key, c))

def lemma_evidence(train, verses):
    """The arguments of bilingual.lemma_pairs after the direction: the
    catalogs' (English tokens, Spanish tokens), whose word pairs add
    translations, present-day text (see lemma_texts), and the verses',
    whose word pairs only confirm the dictionaries'."""
    return (tuple((tuple(tokenize(en)), tuple(tokenize(es))) for en, es in train),
            lemma_texts(train),
            tuple((tuple(t.lower() for t in en), tuple(es)) for en, es in verses))


def lemma_texts(train):
    """(English, Spanish) sayings and catalog texts, tokenized and
    lower-cased: their words' counts rank the lemmas' translations (the
    verses' words are often of old)."""
    return (tuple(tuple(s) for s in fortune_sentences(ENGLISH_FORTUNES, False)) +
            tuple(tuple(tokenize(en)) for en, _ in train),
            tuple(tuple(s) for s in fortune_sentences(SPANISH_FORTUNES, False)) +
            tuple(tuple(tokenize(es)) for _, es in train))


def lm_texts(english_target, train, verses, capitals):
    """The sentences (token lists) that the target language model of a
    direction learns from, each list with the weight of its counts: the
    target side of the catalogs' training pairs, and the general text (the
    verses, the sayings and, for English, the lexical database's examples).
    English targets write the words of `capitals` with their capital."""
    catalog_text = [tokenize(en if english_target else es, english_target) for en, es in train]
    general = [en if english_target else es for en, es in verses]
    general += fortune_sentences(ENGLISH_FORTUNES if english_target else SPANISH_FORTUNES,
                                 english_target)
    if english_target:
        general += [tokenize(e, True) for path in ENGLISH_EXAMPLES
                    for e in corpora.read_gloss_examples(path)]
        catalog_text = [[capitals.get(w, w) for w in words] for words in catalog_text]
        general = [[capitals.get(w, w) for w in words] for words in general]
    return [(catalog_text, 1), (general, GENERAL_WEIGHT)]


def bilingual_corpora():
    """(the catalogs' training pairs, their held-out evaluation pairs, the
    verse pairs, the English words written with a capital, the words in
    capitals that translate as themselves (capital_names) and those that
    translate into each other (translated_capitals))."""
    train, heldout = catalog_split()
    english_verses = corpora.read_verses(ENGLISH_VERSES)
    verses = verse_pairs(english_verses, corpora.read_verses(SPANISH_VERSES))
    english_texts = ([en for en, _ in train] + list(english_verses.values()) +
                     [s for path in ENGLISH_FORTUNES for s in corpora.read_fortunes(path)])
    capitals = capitalized_words(english_texts)
    spanish_texts = ([es for _, es in train] + list(corpora.read_verses(SPANISH_VERSES).values()) +
                     [s for path in SPANISH_FORTUNES for s in corpora.read_fortunes(path)])
    names = capital_names(bilingual.capital_abbreviations(), english_texts + spanish_texts)
    words = translated_capitals(train, small_letter_words(english_texts),
                                small_letter_words(spanish_texts))
    return train, heldout, verses, capitals, names, words


def capital_names(abbreviations, texts):
    """The `abbreviations` (words in capitals) that the texts write in
    capitals more often than otherwise, in small letters or with a capital
    at the start only ("GNU", "CPU"; not "Do", "Ram" or "Git"). The engine
    reads a word of a text that the dictionary lacks as its nearest
    spelling, so a word at a sentence's start as the word in capitals:
    that must be the way the texts write the word."""
    wanted = {a.lower(): a for a in abbreviations}
    capital = collections.Counter()
    other = collections.Counter()
    for text in texts:
        for word in WORD.findall(text):
            lower = word.lower()
            if lower not in wanted:
                continue
            if word == wanted[lower]:
                capital[lower] += 1
            elif word.islower() or (word[0].isupper() and word[1:].islower()):
                other[lower] += 1
    return sorted(a for lower, a in wanted.items() if capital[lower] > other[lower])


def capital_words(text):
    """The words of `text` in capitals, of letters alone."""
    return [w for w in WORD.findall(text) if w.isalpha() and w.isupper()]


def small_letter_words(texts):
    """The words that `texts` write in small letters more often than in
    capitals (where a word of two letters or more is in capitals)."""
    small = collections.Counter()
    capital = collections.Counter()
    for text in texts:
        for word in WORD.findall(text):
            if word.islower():
                small[word] += 1
            elif len(word) > 1 and word.isupper():
                capital[word.lower()] += 1
    return {word for word, count in small.items() if count > capital[word]}


def translated_capitals(train, english_words, spanish_words):
    """{English word: Spanish word}, both in capitals, that the catalogs'
    translators write for each other inside sentences, as usage texts and
    labels write their placeholders ("FILE": "FICHERO", "WARNING": "AVISO"):
    learnt as learnt_word_translations learns words, from the words in
    capitals of the training pairs whose texts both hold a small letter
    (in a text written in capitals every word is). A word whose likeliest
    partner is itself ("PATH", "URL") learns nothing, nor one whose small
    letters make no word of `english_words` or `spanish_words`
    (small_letter_words): an acronym translated as one ("USSR": "URSS",
    "HP": "PV") stays as written, as a name does."""
    pairs = [(capital_words(en), capital_words(es)) for en, es in train
             if any(c.islower() for c in en) and any(c.islower() for c in es)]
    return {en: es for en, es in learnt_word_translations(pairs, set(), set()).items()
            if en.lower() in english_words and es.lower() in spanish_words}


def build_direction(direction, out, train, verses, capitals, names, translated):
    """Writes the phrase entries, the reordering model and the target
    language model of one direction ("en_es" or "es_en") into `out`;
    English targets write the words of `capitals` with their capital, each
    of `names` (words in capitals) translates as itself and each pair of
    `translated` ({English: Spanish}, in capitals) as the other."""
    english_source = direction == "en_es"
    texts = lm_texts(not english_source, train, verses, capitals)
    source, target = ("en", "es") if english_source else ("es", "en")
    english = Forms("en")
    spanish = Forms("es")
    lemma_pairs = bilingual.lemma_pairs(direction, *lemma_evidence(train, verses))
    forms = (english, spanish) if english_source else (spanish, english)
    entries, parts, words, adjectives = lexicon(direction, lemma_pairs, *forms, translation_ranks(lemma_pairs, {}))
    catalog = [(tokenize(en), tokenize(es)) for en, es in train]
    if not english_source:
        catalog = [(es, en) for en, es in catalog]
        verses = [(es, en) for en, es in verses]
    # Both corpora aligned with the dictionary's words; the translations of
    # a lemma ranked by how often the alignments chose them (the verses'
    # choices counting less: their senses are often of old, "chariot" for
    # "carro"), the phrase entries made again in that order.
    translations = word_translations(entries)
    if not english_source:
        function_targets = {w for targets in FUNCTION_WORDS[direction].values()
                            for t, _ in targets for w in t.lower().split(" ")}
        learnt = learnt_word_translations(catalog, FUNCTION_WORDS[direction], function_targets)
        for s, t in learnt.items():
            translations[s].add((t,))
        learnt_parts(learnt, parts)
    aligned = [[(src, trg, align(src, trg, translations)) for src, trg in corpus
                if len(src) <= longest and len(trg) <= longest]
               for corpus, longest in ((catalog, 40), (verses, 60))]
    chosen = collections.Counter()
    for corpus, weight in zip(aligned, (1, VERSE_CHOICE_WEIGHT)):
        for src, trg, links in corpus:
            for pair in linked_words(src, trg, links):
                chosen[pair] += weight
    support = listed_support(lemma_pairs, direction)
    for k, pairs in words.items():
        support[k] = support.get(k, 0) + sum(chosen[pair] for pair in pairs)
    ranks = translation_ranks(lemma_pairs, support)
    classes = collections.defaultdict(set)
    entries, _, _, _ = lexicon(direction, lemma_pairs, *forms, ranks, classes)
    if english_source:
        # The Spanish words' classes, for the agreement after the search.
        write_word_classes(os.path.join(out, "word_classes_es.tsv"), classes)
    if not english_source:
        clitic_entries(lemma_pairs, ranks, spanish, english, entries)
    if english_source:
        compounds = english_compounds(
            [tokenize(en) for en, _ in train] + fortune_sentences(ENGLISH_FORTUNES, False),
            bilingual.WORDNET_INDEX["n"])
    else:
        compounds = spanish_compounds(
            [tokenize(es) for _, es in train] + fortune_sentences(SPANISH_FORTUNES, False))
    compound_entries(entries, parts, english_source, compounds)
    model = reordering_trainer.train(reordering_trainer.dictionary_classes(parts),
                                     [(src, links) for corpus in aligned for src, _, links in corpus],
                                     english_source)
    reordering_trainer.write_model(os.path.join(out, "reorder_%s.tsv" % direction), model)

    def reorder(words):
        return [words[k] for k in model.order(words)]
    # The entries' sources in the order the engine translates them.
    reordered = {}
    for (src, trg), cost in entries.items():
        key = (" ".join(reorder(src.split(" "))), trg)
        reordered[key] = min(cost, reordered.get(key, cost))
    entries = reordered
    # Phrase pairs of each corpus on their own: a sense common in one of
    # them is cheap whatever the other holds.
    for corpus, least_cost in zip(aligned, (EXTRACTED_COST, VERSE_COST)):
        moved = []
        for src, trg, links in corpus:
            words, moved_links = reordering_trainer.reorder_pair(model, src, links)
            moved.append((words, trg, moved_links))
        extract_phrases(moved, entries, not english_source, least_cost)
    catalog_phrases([(en, es) if english_source else (es, en) for en, es in train], entries,
                    not english_source, reorder)
    if english_source:
        add_apocopes(entries)
        copula_entries(entries, parts, adjectives, estar_share(texts[0][0] + texts[1][0]))
    if english_source:
        prepositional_gerunds(entries, reorder)
        cognate_entries(entries, train, english_vocabulary(train))
        comparative_entries(entries, parts)
        formal_address(entries)
        add_capital_i(entries)
        # The English words are one list for both directions: where the
        # other direction's targets write a word with its capital, the
        # engine reads the source word that way, and finds these.
        for (src, trg), cost in list(entries.items()):
            cased = " ".join(capitals.get(w, w) for w in src.split(" "))
            if cased != src:
                entries[(cased, trg)] = cost
    else:
        # A Spanish verb of the first person says its subject, which English
        # must write: no translation of such a word goes without it.
        for src, trg in list(entries):
            if parts.get(src) == {"v", "p1"} and trg.split(" ")[0] not in ("I", "we"):
                del entries[(src, trg)]
        cased = {}
        for (src, trg), cost in entries.items():
            key = (src, " ".join(capitals.get(w, w) for w in trg.split(" ")))
            cased[key] = min(cost, cased.get(key, cost))
        entries = cased
    drop_period_abbreviations(entries)
    # The words in capitals that translators translate: in capitals, the
    # engine finds these entries before those of the word in small letters.
    for en, es in translated.items():
        entries[(en, es) if english_source else (es, en)] = CATALOG_COST
    # A word written in capitals that the dictionaries know only as another
    # word's abbreviation ("GNU", "TM") is a name: it translates as itself.
    # Both directions write the same ones: the words of a language are one
    # list for the source of one direction and the target of the other.
    write_lexicon(os.path.join(out, "lex_%s.tsv" % direction), entries, names)

    vocabulary = sorted({w for (_, trg) in entries for w in trg.split(" ")})
    with open(os.path.join(out, "lm_%s.arpa" % target), "w", encoding="utf-8") as f:
        f.write(arpa(texts, vocabulary))


def use_inflection(spanish_sentences):
    """Sets up the inflection of both languages with its evidence: the
    English exception lists, and the Spanish spelling dictionary's word
    forms and `spanish_sentences` (token lists)."""
    inflection.use("en", inflection.English(
        *(inflection.read_exceptions(ENGLISH_EXCEPTIONS[pos]) for pos in ("noun", "verb", "adj"))))
    inflection.use("es", inflection.Spanish(inflection.read_hunspell(*SPANISH_SPELLING),
                                            spanish_sentences))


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

    train, heldout, verses, capitals, names, words = bilingual_corpora()
    use_inflection([tokenize(es) for _, es in train] + [es for _, es in verses] +
                   fortune_sentences(SPANISH_FORTUNES, False))
    # The lemma pairs' evidence is shared: found once, before the fork.
    bilingual.evidence(*lemma_evidence(train, verses))
    # The directions are independent: one process each.
    context = multiprocessing.get_context("fork")
    workers = [context.Process(target=build_direction,
                               args=(direction, out, train, verses, capitals, names,
                                     words))
               for direction in ("en_es", "es_en")]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    if any(worker.exitcode != 0 for worker in workers):
        fail("a direction failed")

    with open(os.path.join(out, "heldout.en"), "w", encoding="utf-8") as f:
        f.write("".join(en + "\n" for en, _ in heldout))
    with open(os.path.join(out, "heldout.es"), "w", encoding="utf-8") as f:
        f.write("".join(es + "\n" for _, es in heldout))
    with open(os.path.join(out, "digest.txt"), "w", encoding="utf-8") as f:
        f.write(digest)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""The training data and the subword vocabulary of the neural English-Spanish
model.

    nmt_data.py OUTPUT_DIR

Writes into OUTPUT_DIR:
  train.tsv      "target language<TAB>source text<TAB>target text", both
                 directions of every pair, in a fixed shuffled order
  spm.model      the SentencePiece vocabulary shared by both languages
  spm.vocab      its pieces, as text

The pairs:
  - the training pairs of the message catalogs (demo_data.catalog_split:
    none of the held-out catalog sentences, on either side);
  - the word pairs of the two plain bilingual dictionaries (English to
    Spanish and Spanish to English), each pair in both directions: the
    first few translations of every headword whose words are all known
    (see dictionary_pairs);
  - verses of the two translations of one text, up to 20 words.
Any pair with a side equal to a sentence of benchmarks/en_es_general.tsv
(development or test) is left out.

Every step is deterministic: the same inputs give the same bytes.
"""

import hashlib
import os
import re
import sys

import sentencepiece

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo_package"))
import corpora  # noqa: E402
import demo_data  # noqa: E402

DICTD = "/usr/share/dictd"

VOCAB_SIZE = 6000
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


def general_sentences():
    path = os.path.join(ROOT, "benchmarks", "en_es_general.tsv")
    out = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            _, en, es = line.rstrip("\n").split("\t")
            out.add(normal(en))
            out.add(normal(es))
    return out


def normal(text):
    return " ".join(re.findall(r"\w+", text.lower()))


def words(text):
    return re.findall(r"[^\W\d_]+", text.lower())


def read_dictionary(name):
    """{headword: [translation, ...]} of the dictionary "eng-spa" or
    "spa-eng"."""
    return corpora.read_dictd("%s/freedict-%s.index" % (DICTD, name),
                              "%s/freedict-%s.dict.dz" % (DICTD, name))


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
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    general = general_sentences()
    catalog, _ = demo_data.catalog_split()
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
    rows = []  # (target language, source, target)
    for en, es in catalog + dictionary + verses:
        rows += [("es", en, es), ("en", es, en)]
    rows = [r for r in rows
            if r[1] and r[2] and "\t" not in r[1] + r[2] and "\n" not in r[1] + r[2]
            and len(r[1]) <= MAX_CHARS and len(r[2]) <= MAX_CHARS
            and normal(r[1]) not in general and normal(r[2]) not in general]
    rows = sorted(set(rows), key=lambda r: (key("\t".join(r)), r))
    with open(os.path.join(out, "train.tsv"), "w", encoding="utf-8") as f:
        for r in rows:
            f.write("\t".join(r) + "\n")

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
        user_defined_symbols=LANGUAGE_TAGS, input_sentence_size=0,
        shuffle_input_sentence=False, minloglevel=2)
    os.remove(spm_input)
    os.chdir(cwd)
    print("%d pairs, both directions, of %d catalog, %d dictionary and %d verse pairs" % (
        len(rows), len(catalog), len(dictionary), len(verses)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

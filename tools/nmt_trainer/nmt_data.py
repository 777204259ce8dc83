#!/usr/bin/env python3
"""The training data and the subword vocabulary of the neural English-Spanish
model.

    nmt_data.py DEMO_DATA_DIR OUTPUT_DIR

DEMO_DATA_DIR is the output of tools/demo_package/demo_data.py (its
lexicons). Writes into OUTPUT_DIR:
  train.tsv      "target language<TAB>source text<TAB>target text", both
                 directions of every pair, in a fixed shuffled order
  spm.model      the SentencePiece vocabulary shared by both languages
  spm.vocab      its pieces, as text

The pairs:
  - the training pairs of the message catalogs (demo_data.catalog_split:
    none of the held-out catalog sentences, on either side);
  - the phrase entries of the demo lexicons, the dictionary's pairs and
    their inflections: the cheapest target of a sample of the source
    phrases;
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

VOCAB_SIZE = 6000
# Ids the model and the package rely on.
PAD_ID, UNK_ID, EOS_ID = 0, 1, 2
LANGUAGE_TAGS = ["<2en>", "<2es>"]  # ids 3 and 4: the decoder's start words
MAX_VERSE_WORDS = 20
# Lexicon entries per direction (a sample of the source phrases).
LEXICON_PAIRS = 30000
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


def detokenize(phrase):
    """A lexicon phrase (words separated by spaces) as running text."""
    return re.sub(r" ('s|[,.;:!?)])", r"\1", phrase).replace("¿ ", "¿").replace("¡ ", "¡")


def lexicon_pairs(path):
    best = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            src, trg, cost = line.rstrip("\n").split("\t")
            cost = int(cost)
            if src not in best or (cost, trg) < best[src]:
                best[src] = (cost, trg)
    chosen = sorted(best, key=lambda src: (key(src), src))[:LEXICON_PAIRS]
    return [(detokenize(src), detokenize(best[src][1])) for src in sorted(chosen)]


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
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    demo_dir, out = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    general = general_sentences()
    catalog, _ = demo_data.catalog_split()
    rows = []  # (target language, source, target)
    for en, es in catalog:
        rows += [("es", en, es), ("en", es, en)]
    for en, es in lexicon_pairs(os.path.join(demo_dir, "lex_en_es.tsv")):
        rows.append(("es", en, es))
    for es, en in lexicon_pairs(os.path.join(demo_dir, "lex_es_en.tsv")):
        rows.append(("en", es, en))
    for en, es in verse_pairs():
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
    print("%d pairs (%d catalog, both directions)" % (len(rows), 2 * len(catalog)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

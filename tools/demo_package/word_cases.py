#!/usr/bin/env python3
"""Writes the tables of how English and Spanish text write their words, for
the demo package (translating/native_app/dictionary/word_cases.h):

    word_cases.py OUTPUT_DIR

For each word (in small letters), the times the text the package's models
learn from (demo_data.py: the catalogs' training texts, the verses, the
sayings) writes it in small letters, with a capital first letter and in
capitals inside a sentence: never as a sentence's first word or the first
word after an opening mark, and only in sentences of mixed case that end
with a full stop, a question or an exclamation mark (a title or a label
capitalises its words, a heading in capitals all of them). Then how the
language's dictionary writes it: the lemmas of the English lexical database
("IT", "WHO" besides "it", "who"), the words of the Spanish spelling
dictionary ("ONU"). A word the texts do not hold is listed only where the
dictionary writes it with a capital.

Writes word_cases_en.tsv and word_cases_es.tsv into OUTPUT_DIR. The held-out
sentences stay out: demo_data.catalog_split keeps them apart.
"""

import collections
import os
import re
import sys

import corpora
import debian_files
import demo_data

HEADER = "word-cases 1"
WORD = re.compile(r"[^\W\d_]+(?:['’][^\W\d_]+)*")
# What may open a sentence within a sentence: the word after it is written
# as a first word.
OPENING = set(".:;!?\"'«“‘¿¡([{-–—*•")
SENTENCE_END = (".", "!", "?")


def case_of(word):
    """"s" in small letters, "c" with a capital first letter, "u" in
    capitals (two letters or more); None otherwise ("iPhone", "X")."""
    if word.islower():
        return "s"
    if len(word) > 1 and word.isupper():
        return "u"
    if word[0].isupper() and (len(word) == 1 or word[1:].islower()):
        return "c" if len(word) > 1 else None
    return None


def text_counts(texts):
    """{word in small letters: Counter of case_of} inside the sentences of
    `texts` (see the module's text)."""
    counts = collections.defaultdict(collections.Counter)
    for text in texts:
        for sentence in corpora.SENTENCE_END.split(" ".join(text.split())):
            if not sentence.rstrip("\"')»”’ ").endswith(SENTENCE_END):
                continue
            words = list(WORD.finditer(sentence))
            if sum(1 for w in words if w.group().islower()) < 2:
                continue
            for match in words:
                before = sentence[:match.start()].rstrip()
                if not before or before[-1] in OPENING:
                    continue
                if match.start() > 0 and not sentence[match.start() - 1].isspace():
                    continue  # inside a token ("a-Z", "l'Word")
                end = match.end()
                if end < len(sentence) and (sentence[end].isalnum() or sentence[end] == "_"):
                    continue
                word = match.group()
                case = case_of(word)
                if case is not None:
                    counts[word.lower()][case] += 1
    return counts


def english_forms(paths):
    """{word in small letters: set of case_of} of the single-word lemmas of
    the lexical database's data files."""
    forms = collections.defaultdict(set)
    for path in paths:
        with open(debian_files.local(path), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith(" "):
                    continue
                fields = line.split(" ")
                for i in range(int(fields[3], 16)):
                    word = re.sub(r"\(.*\)$", "", fields[4 + 2 * i])
                    if WORD.fullmatch(word) and case_of(word):
                        forms[word.lower()].add(case_of(word))
    return forms


def spanish_forms(dic_path):
    """{word in small letters: set of case_of} of the spelling dictionary's
    words."""
    forms = collections.defaultdict(set)
    with open(debian_files.local(dic_path), encoding="utf-8", errors="replace") as f:
        next(f)  # the count
        for line in f:
            word = line.split("/", 1)[0].strip()
            if WORD.fullmatch(word) and case_of(word):
                forms[word.lower()].add(case_of(word))
    return forms


def table(counts, forms):
    """The table's text."""
    lines = [HEADER]
    for word in sorted(set(counts) | {w for w, f in forms.items() if f & {"c", "u"}}):
        c = counts.get(word, collections.Counter())
        listed = "".join(f for f in "scu" if f in forms.get(word, ()))
        lines.append("%s\t%d\t%d\t%d\t%s" % (word, c["s"], c["c"], c["u"], listed or "-"))
    return "".join(line + "\n" for line in lines)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    train, _ = demo_data.catalog_split()
    english = ([en for en, _ in train] +
               list(corpora.read_verses(demo_data.ENGLISH_VERSES).values()) +
               [s for path in demo_data.ENGLISH_FORTUNES for s in corpora.read_fortunes(path)])
    spanish = ([es for _, es in train] +
               list(corpora.read_verses(demo_data.SPANISH_VERSES).values()) +
               [s for path in demo_data.SPANISH_FORTUNES for s in corpora.read_fortunes(path)])
    for language, texts, forms in (
            ("en", english, english_forms(demo_data.ENGLISH_EXAMPLES)),
            ("es", spanish, spanish_forms(demo_data.SPANISH_SPELLING[1]))):
        with open(os.path.join(out, "word_cases_%s.tsv" % language), "w", encoding="utf-8") as f:
            f.write(table(text_counts(texts), forms))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

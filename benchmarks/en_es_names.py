#!/usr/bin/env python3
"""Counts the names that the engine's answers keep as written, on a set of
en_es_translation.py (its TSV file: kind, English, Spanish) and the
translations that en_es_translation.py --translations wrote for it:

    benchmarks/en_es_names.py SET_TSV TRANSLATIONS [BEFORE_TRANSLATIONS] [--show]

A name here is a word of a line that its reference translation writes as the
line does (the same letters in the same case, as a word of its own): "Python
Bindings for the Qt Toolkit" / "Enlaces de Python para el toolkit Qt" has
"Python" and "Qt". Such words are counted in three kinds: the line's first
word, capitalised ("Python", "Linux"); a capitalised word or one with
capitals after it ("Qt", "Internet", "GNOME") and a word in small letters
("curl", "apt", "tar", as commands are written), both after the first; a
word in small letters counts only where it has three letters or more and
the line is no sentence of a dozen words or more, whose small words the two
languages share by chance ("general", "no"). For each kind and direction it
prints how many the answer keeps as written.

With BEFORE_TRANSLATIONS (the same set translated by another build), it also
prints how many lines' first-word names one build keeps and the other does
not, both ways. With --show, the lines whose names an answer does not keep.

These are counts, not a verdict: a reference may keep a word that the
language also writes alike ("Error", "Total"), and miss a name it spells
otherwise; both builds are counted alike.
"""

import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from en_es_faults import read_translations  # noqa: E402

WORD = re.compile(r"[^\W\d_][\w'’-]*[^\W_]|[^\W\d_]")


def words(text):
    return [m.group() for m in WORD.finditer(text)]


def has_word(text, word):
    return re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text) is not None


def kind_of(word, first, line_words):
    if first:
        return "first" if word[0].isupper() and (len(word) == 1 or word[1:].islower()) else None
    if word.islower():
        return "small" if len(word) >= 3 and len(line_words) < 12 else None
    return "inside" if word[0].isupper() or any(c.isupper() for c in word) else None


def names(line, reference):
    """[(kind, word)] of `line` that `reference` writes alike."""
    line_words = words(line)
    found = []
    seen = set()
    for i, word in enumerate(line_words):
        if word in seen:
            continue
        seen.add(word)
        kind = kind_of(word, i == 0, line_words)
        if kind is not None and has_word(reference, word):
            found.append((kind, word))
    return found


def main(argv):
    show = "--show" in argv
    args = [a for a in argv[1:] if a != "--show"]
    if len(args) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    english, spanish = [], []
    with open(args[0], encoding="utf-8") as f:
        for line in f:
            _, en, es = line.rstrip("\n").split("\t")
            english.append(en)
            spanish.append(es)
    after = read_translations(args[1])
    before = read_translations(args[2]) if len(args) == 3 else None
    for direction, sources, references in (("en-es", english, spanish),
                                           ("es-en", spanish, english)):
        answers = after[direction]
        counts = collections.Counter()
        gained = lost = 0
        for i, (line, reference) in enumerate(zip(sources, references)):
            for kind, word in names(line, reference):
                kept = has_word(answers[i], word)
                counts[(kind, kept)] += 1
                if show and not kept:
                    print("%s\t%s\t%s\t%s -> %s" % (direction, kind, word, line, answers[i]))
                if before is not None and kind == "first":
                    was = has_word(before[direction][i], word)
                    gained += kept and not was
                    lost += was and not kept
        print("%s: %d lines; first words kept %d of %d, capitalised words inside kept %d of %d, "
              "small words kept %d of %d" % (
                  direction, len(sources),
                  counts[("first", True)], counts[("first", True)] + counts[("first", False)],
                  counts[("inside", True)], counts[("inside", True)] + counts[("inside", False)],
                  counts[("small", True)], counts[("small", True)] + counts[("small", False)]))
        if before is not None:
            print("%s: lines whose first-word name is kept now and was not: %d; lost now: %d"
                  % (direction, gained, lost))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Counts how the app's engine answers everyday words written in capitals
for emphasis, on sentences of the varied sets (en_es_sets.py) with one such
word each written so:

    benchmarks/en_es_emphasis.py [--set dev|heldout] [--sets-dir DIR]
        [--package default|neural] [--show] [BUILD_DIR]

From each sentence of the set's pairs (both languages; "dev" the
development pairs, "heldout", the default, those nothing was tuned on) that
holds, after its first word, a word of the language's list below in small
letters, that word is written in capitals: the first one of them, with the
word after it where the list pairs them (English "do not", "does not";
Spanish "no" before a word of small letters, "no abra"). Sentences
written in capitals already, or holding no such word, are left out. Each
is translated into the other language.

An emphasised word (or pair) is answered in capitals when the answer holds
a word in capitals (two letters or more) that its sentence does not hold
in capitals besides the emphasised words, and holds no emphasised word as
written but one that both languages spell alike ("NO"). It prints, for each
direction, the emphasised words (or pairs), how many are answered in
capitals, and how many are kept as written; with --show, each sentence and
its answer.

These are counts, not a test: nothing here passes or fails.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_translation  # noqa: E402

WORD = re.compile(r"[^\W\d_]+(?:['\u2019][^\W\d_]+)?")
# Everyday words a text writes in capitals for emphasis; a pair's second
# word follows the first.
EMPHASIS = {
    "en": {"not", "never", "must", "all", "only", "always", "should", "cannot", "very", "any",
           "every", "none", "both", "required", "important", "will"},
    "es": {"no", "nunca", "debe", "deben", "todos", "todas", "todo", "solo", "siempre", "muy",
           "ningún", "ninguna", "cada", "obligatorio", "importante"},
}
PAIRS = {"en": {"do": {"not"}, "does": {"not"}}, "es": {"no": None}}
SAME_SPELLING = {"NO"}


def capitals(word):
    return len(word) > 1 and word.isupper()


def emphasise(sentence, language):
    """The sentence with its first listed word after the first (and the
    word a pair adds) in capitals, and those words; None where none."""
    if any(capitals(w) for w in WORD.findall(sentence)) and sentence.upper() == sentence:
        return None
    matches = list(WORD.finditer(sentence))
    for k, match in enumerate(matches[1:], 1):
        word = match.group(0)
        if not word.islower():
            continue
        pair = PAIRS[language].get(word, {})
        following = matches[k + 1] if k + 1 < len(matches) else None
        between = sentence[match.end():following.start()] if following else ""
        if following is not None and between == " " and following.group(0).islower() and \
                (pair is None or following.group(0) in pair):
            begin, end = match.start(), following.end()
        elif word in EMPHASIS[language]:
            begin, end = match.start(), match.end()
        else:
            continue
        emphasised = sentence[begin:end].upper()
        return sentence[:begin] + emphasised + sentence[end:], WORD.findall(emphasised)
    return None


def answered_in_capitals(line, emphasised, answer):
    others = {w for w in WORD.findall(line) if capitals(w)} - set(emphasised)
    words = WORD.findall(answer)
    if any(w in emphasised and w not in SAME_SPELLING for w in words):
        return False, True
    return any(capitals(w) and w not in others for w in words), False


def main(argv):
    which, sets_dir, package, show = "heldout", None, "default", False
    args = []
    i = 1
    while i < len(argv):
        if argv[i] == "--set":
            which, i = argv[i + 1], i + 2
        elif argv[i] == "--sets-dir":
            sets_dir, i = argv[i + 1], i + 2
        elif argv[i] == "--package":
            package, i = argv[i + 1], i + 2
        elif argv[i] == "--show":
            show, i = True, i + 1
        else:
            args.append(argv[i])
            i += 1
    build_dir = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "build")
    sets_dir = sets_dir or os.path.join(build_dir, "en_es_sets")
    pairs = []
    with open(os.path.join(sets_dir, "%s.tsv" % which), encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 3:
                pairs.append((parts[-2], parts[-1]))
    engine = en_es_translation.Engine(build_dir, package)
    try:
        for source, target, column in (("en", "es", 0), ("es", "en", 1)):
            lines, words = [], []
            for pair in pairs:
                found = emphasise(pair[column], source)
                if found:
                    lines.append(found[0])
                    words.append(found[1])
            answers = engine.translate(source, target, lines)[0]
            in_capitals = kept = 0
            for line, emphasised, answer in zip(lines, words, answers):
                good, as_written = answered_in_capitals(line, emphasised, answer)
                in_capitals += good
                kept += as_written
                if show:
                    print("%s\t%s\t%s\t%s\t%s" % (source, "capitals" if good else "missed",
                                                  " ".join(emphasised), line, answer))
            print("%s->%s %s, %s set: %d emphasised words or pairs; answered in capitals %d "
                  "(%.1f%%), kept as written %d"
                  % (source, target, package, which, len(lines), in_capitals,
                     100.0 * in_capitals / max(1, len(lines)), kept))
    finally:
        engine.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

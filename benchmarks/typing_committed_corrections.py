#!/usr/bin/env python3
"""Counts the mistyped words that typing commits as the word meant: the
misspelling lists of tools/input_engine/misspellings/ typed through
build/bin/type_words --committed over the build's data sets.

    benchmarks/typing_committed_corrections.py [--held-out] [BUILD_DIR]

The lists: en and es, 600 frequent words a language each mistyped once (a
neighbouring key, a letter left out, a letter doubled, two letters
swapped), es_accents, 300 Spanish words typed without their accents, and
en_slips and es_slips, misspellings of two slips (common English ones from
codespell's dictionary, Spanish words mistyped twice); the development
lists by default, with --held-out the held-out ones (en_held_out,
es_held_out, es_accents_held_out, en_slips_held_out, es_slips_held_out), to
report.

Each word is typed on its own, after a full stop (so that a word of the
list with a capital begins a sentence, as a word typed alone does). Prints,
per list, how many words are committed as the word meant, how many as
typed (and of those, how many the engine offers no correction for, and
how many it offers the word meant for among its first three corrections,
which the rule of committing passed over), and how many as another word. The corrections offered are measured
by build/bin/auto_correction_benchmark (its Engine rows, top1 and top3).
A measurement, not a test: nothing here passes or fails.
"""

import argparse
import os
import subprocess
import sys

from typing_kept_words import committed_words as committed_lines

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MISSPELLINGS = os.path.join(ROOT, "tools", "input_engine", "misspellings")
LISTS = (("en", "en"), ("es", "es"), ("es_accents", "es"), ("en_slips", "en"),
         ("es_slips", "es"))


def read_list(name):
    """(typed, meant) of a misspelling list."""
    pairs = []
    with open(os.path.join(MISSPELLINGS, name + ".tsv"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and fields[0]:
                pairs.append((fields[0], fields[1]))
    return pairs


def committed_words(type_words, data_dir, words):
    """What type_words commits for each word, each after a full stop."""
    lines = []
    for word in words:
        lines += [".", word]
    return committed_lines(type_words, data_dir, lines)[1::2]


def offered(type_words, data_dir, words):
    """The corrections type_words offers for each word (its first three;
    none for "word: -")."""
    result = subprocess.run([type_words, "--data-dir=" + data_dir, "--"] + list(words),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit("type_words exited with %d" % result.returncode)
    lines = result.stdout.decode("utf-8").splitlines()
    corrections = {}
    for word, line in zip(words, lines):
        listed = line[len(word) + 2:].split(" | ", 1)[0]
        corrections[word] = [] if listed == "-" else listed.split(", ")
    return corrections


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--held-out", action="store_true",
                        help="the held-out lists (default: the development lists)")
    parser.add_argument("--examples", type=int, default=20,
                        help="words not committed as meant listed per list (default 20)")
    parser.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    args = parser.parse_args(argv[1:])
    build_dir = os.path.abspath(args.build_dir)
    type_words = os.path.join(build_dir, "bin", "type_words")
    for name, language in LISTS:
        if args.held_out:
            name += "_held_out"
        pairs = read_list(name)
        committed = committed_words(type_words,
                                    os.path.join(build_dir, "input_engine_data", language),
                                    [typed for typed, _ in pairs])
        meant = sum(1 for (_, m), c in zip(pairs, committed) if c == m)
        as_typed = [(t, m) for (t, m), c in zip(pairs, committed) if c == t and c != m]
        other = [(t, m, c) for (t, m), c in zip(pairs, committed) if c not in (t, m)]
        data_dir = os.path.join(build_dir, "input_engine_data", language)
        offers = offered(type_words, data_dir, [t for t, _ in as_typed])
        none = sum(1 for t, _ in as_typed if not offers[t])
        among = sum(1 for t, m in as_typed if m in offers[t])
        print("%s: %d mistyped words, %d committed as the word meant (%.1f%%), %d as typed "
              "(%d with no correction offered, %d with the word meant among those offered), "
              "%d as another word"
              % (name, len(pairs), meant, 100.0 * meant / max(1, len(pairs)), len(as_typed),
                 none, among, len(other)))
        if args.examples > 0 and as_typed:
            print("  as typed: " + ", ".join("%s (%s)" % p for p in as_typed[:args.examples]))
        if args.examples > 0 and other:
            print("  another: " + ", ".join("%s -> %s (%s)" % (t, c, m)
                                            for t, m, c in other[:args.examples]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

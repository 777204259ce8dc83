#!/usr/bin/env python3
"""Writes the lists of single Chinese characters that romanization_benchmark
reads (chinese_characters.tsv, held out, and
chinese_characters_development.tsv) beside this script.

    benchmarks/chinese_character_lists.py [--check]

The characters are ranked by how often they occur in the Chinese word list
of python3-jieba (each word's count added once for each of its characters);
each is written with its customary Mandarin reading, the first kMandarin
value of Unicode's Unihan data (unicode-data). The 1,000 most frequent
characters that have one are the held-out list, the next 1,000 the
development list. Nothing else is read: not the romanizer's data set nor
the readings its builder lists by hand. With --check the lists beside this
script are compared with what the inputs give now (exit status 1 when they
differ).
"""

import bz2
import collections
import os
import sys

UNIHAN_READINGS = "/usr/share/unicode/Unihan_Readings.txt.bz2"
WORD_LIST = "/usr/lib/python3/dist-packages/jieba/dict.txt"
PER_LIST = 1000

HEADER = """\
# Single Chinese characters with their customary Mandarin reading (the
# first kMandarin value of Unihan), {which} by chinese_character_lists.py
# beside this file from the characters' frequency in python3-jieba's word
# list: {ranks}. Compared with tones (a character read
# alone gives its customary reading). Columns: character, pinyin, kind.
"""


def customary_readings(path):
    readings = {}
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("U+") and "\tkMandarin\t" in line:
                code, _, value = line.rstrip("\n").split("\t", 2)
                readings[chr(int(code[2:], 16))] = value.split()[0]
    return readings


def character_counts(path):
    counts = collections.Counter()
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                for c in parts[0]:
                    counts[c] += int(parts[1])
    return counts


def lists():
    readings = customary_readings(UNIHAN_READINGS)
    counts = character_counts(WORD_LIST)
    ranked = sorted((c for c in counts if c in readings), key=lambda c: (-counts[c], c))
    lines = ["%s\t%s\tcharacter\n" % (c, readings[c]) for c in ranked[:2 * PER_LIST]]
    return {
        "chinese_characters.tsv":
            HEADER.format(which="held out, written",
                          ranks="the %d most frequent" % PER_LIST) + "".join(lines[:PER_LIST]),
        "chinese_characters_development.tsv":
            HEADER.format(which="for development, written",
                          ranks="the %d after the held-out list's" % PER_LIST) +
            "".join(lines[PER_LIST:]),
    }


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    check = sys.argv[1:] == ["--check"]
    differ = False
    for name, text in lists().items():
        path = os.path.join(here, name)
        if check:
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    sys.stderr.write("%s differs from what its inputs give\n" % name)
                    differ = True
        else:
            with open(path + ".tmp", "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(path + ".tmp", path)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())

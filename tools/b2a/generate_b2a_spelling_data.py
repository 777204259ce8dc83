#!/usr/bin/env python3
"""Generates the British-to-American spelling list of the "PreprocB2A"
preprocessing component.

Output (checked in): nlp/preproc/internal/b2a_spelling_data.cc, the
constant text kB2ASpellingData: comment lines starting with "#" (three of
them are commented-out pairs), then one "british TAB american" line per
pair, sorted by the British word. Every word is 3 to 20 lower-case ASCII
letters and no British word occurs twice.

Source: Debian's scowl package (/usr/share/dict/scowl). British words are
the words of british-words.NN (spellings of British English that American
English does not use) for the sizes NN up to SIZE below; American words are
those of american-words.NN of every size and english-words.NN (spellings
both use) up to ENGLISH_SIZE. A British word is paired with the first American word
that one of the rules below makes of it (or, failing that, two rules applied
one after the other), trying the rules in order and each rule's places from
the end of the word:

  -ise to -ize (and -isation to -ization, -iser to -izer ...)
  -our to -or
  doubled l to single l
  ae to e
  -yre to -ire, -tre to -ter, -re to -er (-red to -ered, -ring to -ering)
  oe to e
  -yse to -yze
  -ence to -ense
  single l to doubled l
  -mme to -m, -ogue to -og
and, only when none of those finds a pair, other spelling differences:
  -ement to -ment, doubled p or t to single, -eing to -ing, aero- to air-,
  -ium to -um, -or to -er, final zz to z, que to ck, ou to o, -ky to -key.

tools/b2a/b2a_supplement.txt adds pairs of words beyond those sizes.

Usage: tools/b2a/generate_b2a_spelling_data.py [--check]
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from table_file import write_or_check  # noqa: E402

OUT = os.path.join(ROOT, "nlp", "preproc", "internal", "b2a_spelling_data.cc")
SUPPLEMENT = os.path.join(HERE, "b2a_supplement.txt")
SCOWL = "/usr/share/dict/scowl"
SIZES = [10, 20, 35, 40, 50, 55, 60, 70, 80, 95]
# British words come from the lists up to this size (common words).
SIZE = 35
# Words common to both spellings count as American up to this size (the
# largest lists hold rare variants such as "maneuvre").
ENGLISH_SIZE = 70

WORD = re.compile(r"[a-z]{3,20}")

ISE_ENDINGS = ("e|es|ed|ing|er|ers|ation|ations|able|ational|ingly|edly")
YSE_ENDINGS = "e|es|ed|ing|er|ers"

# (British pattern, American replacement), tried in order.
RULES = [
    (r"is(?=(%s)$)" % ISE_ENDINGS, "iz"),
    (r"our", "or"),
    (r"ll", "l"),
    (r"ae", "e"),
    (r"yre(?=s?$)", "ire"),
    (r"tre(?=s?$)", "ter"),
    (r"re(?=s?$)", "er"),
    (r"red$", "ered"),
    (r"ring$", "ering"),
    (r"oe", "e"),
    (r"ys(?=(%s)$)" % YSE_ENDINGS, "yz"),
    (r"ence(?=s?$)", "ense"),
    (r"l", "ll"),
    (r"mme(?=s?$)", "m"),
    (r"ogue$", "og"),
    (r"ogues$", "ogs"),
    (r"ogued$", "oged"),
    (r"oguing$", "oging"),
]
OTHER_RULES = [
    (r"ement", "ment"),
    (r"pp", "p"),
    (r"tt", "t"),
    (r"eing", "ing"),
    (r"^aero", "air"),
    (r"ium", "um"),
    (r"or(?=s?$)", "er"),
    (r"zz$", "z"),
    (r"que", "ck"),
    (r"ou", "o"),
    (r"ky$", "key"),
]

# Variants American English also uses: kept in the list as comments.
COMMENTED_OUT = [
    ("dialogue", "dialog"),
    ("dialogues", "dialogs"),
    ("dialoguing", "dialoging"),
]


def words(kind, max_size):
    result = set()
    for size in SIZES:
        if size > max_size:
            break
        path = os.path.join(SCOWL, "%s-words.%d" % (kind, size))
        if not os.path.exists(path):
            continue
        with open(path, encoding="latin-1") as f:
            for line in f:
                word = line.strip()
                if WORD.fullmatch(word):
                    result.add(word)
    return result


def rewrites(word, rules):
    for pattern, replacement in rules:
        for match in reversed(list(re.finditer(pattern, word))):
            yield word[:match.start()] + replacement + word[match.end():]


def american_of(word, american, rules):
    for candidate in rewrites(word, rules):
        if candidate in american:
            return candidate
    for candidate in rewrites(word, rules):
        for second in rewrites(candidate, rules):
            if second in american and second != word:
                return second
    return None


def supplement():
    pairs = {}
    with open(SUPPLEMENT, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            british, american = line.split("\t")
            pairs[british] = american
    return pairs


def collect():
    british = words("british", SIZE)
    american = words("american", SIZES[-1]) | words("english", ENGLISH_SIZE)
    pairs = {}
    for word in sorted(british - american):
        found = (american_of(word, american, RULES) or
                 american_of(word, american, RULES + OTHER_RULES))
        if found:
            pairs[word] = found
    pairs.update(supplement())
    for british_word, american_word in pairs.items():
        if not (WORD.fullmatch(british_word) and WORD.fullmatch(american_word)):
            sys.exit("bad pair %s %s" % (british_word, american_word))
    return pairs


HEADER = """\
// Generated by tools/b2a/generate_b2a_spelling_data.py from Debian's scowl
// word lists and a hand-written supplement. Do not edit; run the generator.

#include "nlp/preproc/internal/b2a_spelling_data.h"

namespace nlp {

// clang-format off
const char kB2ASpellingData[] = R"B2A(
"""

FOOTER = """\
)B2A";
// clang-format on

}  // namespace nlp
"""

LIST_HEADER = [
    "# British spellings and their American forms: british TAB american.",
    "# Lines starting with '#' are comments; empty lines are skipped.",
    "#",
    "# American English also writes these:",
] + ["#%s\t%s" % pair for pair in COMMENTED_OUT] + [
    "#",
]


def render(pairs):
    lines = list(LIST_HEADER)
    for british_word in sorted(pairs):
        if british_word in dict(COMMENTED_OUT):
            continue
        lines.append(british_word + "\t" + pairs[british_word])
    return HEADER + "\n".join(lines) + "\n" + FOOTER


def main():
    return write_or_check({OUT: render(collect())})


if __name__ == "__main__":
    sys.exit(main())

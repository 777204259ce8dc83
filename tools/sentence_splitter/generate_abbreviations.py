#!/usr/bin/env python3
"""Generates the abbreviation list compiled into the sentence splitter.

Output (checked in): translate/lib/sentence_splitter/abbreviation_list.cc,
the constant text kAbbreviationList: an empty line, five comment lines that
state the format, then one "<language code> TAB <abbreviation>" line per
entry, sorted by code and then by abbreviation (code points).

Sources (Debian packages):
  - unicode-cldr-core: the sentence-break suppressions of
    /usr/share/unicode/cldr/common/segments/<lang>.xml (words after which a
    full stop does not end a sentence); entries with white space inside or
    without a final full stop are left out, since the splitter compares
    whole white-space-separated words ending in a sentence-end mark;
  - unicode-cldr-core: the index letters of /usr/share/unicode/cldr/common/
    main/<lang>.xml for Belarusian, Ukrainian, Hindi and Telugu, each with a
    full stop (initials);
  - hunspell-cs, hunspell-da, hunspell-de-de, hunspell-hu, hunspell-nl,
    hunspell-no and hunspell-sv: the words of the spelling dictionaries
    (/usr/share/hunspell/*.dic) that end in a full stop and hold a letter;
  - tools/sentence_splitter/abbreviations_supplement.txt: rows written by
    hand for languages and forms the packages do not cover.
A word listed twice for one language is kept once.

Usage: tools/sentence_splitter/generate_abbreviations.py [--check]
"""

import os
import re
import sys
import unicodedata
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from table_file import write_or_check  # noqa: E402

OUT = os.path.join(ROOT, "translate", "lib", "sentence_splitter",
                   "abbreviation_list.cc")
SUPPLEMENT = os.path.join(HERE, "abbreviations_supplement.txt")
CLDR = "/usr/share/unicode/cldr/common"
HUNSPELL = "/usr/share/hunspell"

CLDR_SUPPRESSIONS = ["de", "en", "es", "fr", "it", "pt", "ru"]
CLDR_INITIALS = ["be", "hi", "te", "uk"]
# Dictionary file name -> language code of the list.
HUNSPELL_DICTIONARIES = {
    "cs_CZ": "cs", "da_DK": "da", "de_DE": "de", "hu_HU": "hu",
    "nb_NO": "no", "nl": "nl", "sv_SE": "sv",
}


def usable(word):
    """A whole word that ends in a full stop and holds a letter."""
    if not word.endswith(".") or any(ch.isspace() for ch in word):
        return False
    if not any(unicodedata.category(ch).startswith("L") for ch in word):
        return False
    return all(unicodedata.category(ch)[0] in "LMN" or ch in ".-'"
               for ch in word)


def cldr_suppressions(lang):
    tree = ET.parse(os.path.join(CLDR, "segments", lang + ".xml"))
    for node in tree.iter("suppression"):
        word = (node.text or "").strip()
        if usable(word):
            yield word


def cldr_initials(lang):
    tree = ET.parse(os.path.join(CLDR, "main", lang + ".xml"))
    for node in tree.iter("exemplarCharacters"):
        if node.get("type") != "index":
            continue
        text = node.text.strip().strip("[]")
        text = re.sub(r"\\u([0-9A-Fa-f]{4})",
                      lambda m: chr(int(m.group(1), 16)), text)
        for letter in text.split():
            if len(letter) == 1 and unicodedata.category(letter).startswith("L"):
                yield letter + "."


def hunspell_words(name):
    encoding = "utf-8"
    with open(os.path.join(HUNSPELL, name + ".aff"), "rb") as aff:
        for line in aff:
            if line.startswith(b"SET "):
                encoding = line.split()[1].decode("ascii")
                break
    with open(os.path.join(HUNSPELL, name + ".dic"), encoding=encoding) as dic:
        next(dic)  # the word count
        for line in dic:
            fields = line.split()
            if not fields:
                continue
            # The word ends at the first "/" that is not escaped.
            word = re.split(r"(?<!\\)/", fields[0], maxsplit=1)[0]
            word = word.replace("\\/", "/")
            if usable(word):
                yield word


def supplement():
    with open(SUPPLEMENT, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 2:
                sys.exit("%s:%d: expected a code and an abbreviation"
                         % (SUPPLEMENT, number))
            yield fields[0], fields[1]


def collect():
    entries = {}

    def add(code, word):
        entries.setdefault(code, set()).add(word)

    for lang in CLDR_SUPPRESSIONS:
        for word in cldr_suppressions(lang):
            add(lang, word)
    for lang in CLDR_INITIALS:
        for word in cldr_initials(lang):
            add(lang, word)
    for name, code in HUNSPELL_DICTIONARIES.items():
        for word in hunspell_words(name):
            add(code, word)
    for code, word in supplement():
        add(code, word)
    return entries


HEADER = """\
// Generated by tools/sentence_splitter/generate_abbreviations.py from
// Debian's unicode-cldr-core and hunspell dictionaries and a hand-written
// supplement. Do not edit; run the generator.

#include "translate/lib/sentence_splitter/abbreviation_list.h"

namespace translate {
namespace sentence_splitter {

// clang-format off
const char kAbbreviationList[] = R"ABBREVIATIONS(
"""

FOOTER = """\
)ABBREVIATIONS";
// clang-format on

}  // namespace sentence_splitter
}  // namespace translate
"""

LIST_HEADER = [
    "#" + "-" * 71,
    "# Abbreviations that do not end a sentence",
    "#",
    "# LANGUAGE\tabbreviation",
    "#",
]


def render(entries):
    lines = list(LIST_HEADER)
    for code in sorted(entries):
        for word in sorted(entries[code]):
            lines.append(code + "\t" + word)
    body = "\n".join(lines) + "\n"
    if ")ABBREVIATIONS\"" in body:
        sys.exit("an entry holds the raw-string delimiter")
    return HEADER + body + FOOTER


def main():
    return write_or_check({OUT: render(collect())})


if __name__ == "__main__":
    sys.exit(main())

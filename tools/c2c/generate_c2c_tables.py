#!/usr/bin/env python3
"""Generates the rows of the four Chinese script conversion tables.

Output (checked in): the text files
i18n/cjk/c2c/char_bigram/c2c_021606_production/data/<table>.txt, one
"KEY TAB VALUE" line per row after a comment line, rows sorted by the UTF-8
bytes of the key. The build turns them into the compiled-in sorted tables
(tools/c2c/c2c_table_writer_main.cc).

  sc2tc_unigram  Simplified -> Traditional, single characters
  sc2tc_bigram   Simplified -> Traditional, two-character words
  tc2sc_unigram  Traditional -> Simplified, single characters
  tc2sc_bigram   Traditional -> Simplified, two-character words

Source: the conversion dictionaries of Debian's libopencc1.1 package
(/usr/share/opencc/{ST,TS}{Characters,Phrases}.ocd2), read with Debian's
python3-marisa; tools/c2c/c2c_supplement.txt adds rows the package lacks.
  - Single characters: a key of one character with its first candidate.
  - Words: a key of exactly two characters with its first candidate.
  - The converter only handles characters of three UTF-8 bytes and writes
    output as long as its input, so a row whose key or value holds another
    character (or whose value differs in length) is left out.

A dictionary file is "OPENCC_MARISA_0.2.5", a serialized trie of the keys,
then the values: u32 item count, u32 pool size, the pool of NUL-terminated
strings, and per item (in key-id order) a u16 candidate count followed by
one u16 length (NUL included) per candidate; candidates are taken from the
pool in order. Integers are little-endian.

Usage: tools/c2c/generate_c2c_tables.py [--check]   (needs python3-marisa)
"""

import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from table_file import write_or_check  # noqa: E402

OUT_DIR = os.path.join(ROOT, "i18n", "cjk", "c2c", "char_bigram",
                       "c2c_021606_production", "data")
SUPPLEMENT = os.path.join(HERE, "c2c_supplement.txt")
DICTIONARIES = "/usr/share/opencc"
MAGIC = b"OPENCC_MARISA_0.2.5"

# Table -> (dictionary file, characters per key).
TABLES = {
    "sc2tc_unigram": ("STCharacters.ocd2", 1),
    "sc2tc_bigram": ("STPhrases.ocd2", 2),
    "tc2sc_unigram": ("TSCharacters.ocd2", 1),
    "tc2sc_bigram": ("TSPhrases.ocd2", 2),
}


def read_dictionary(path):
    """{key: [candidates]} of one dictionary file."""
    import marisa  # Debian's python3-marisa

    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(MAGIC):
        sys.exit("%s: not a conversion dictionary" % path)
    # The trie reader takes a file: hand it everything after the magic and
    # learn from it where the trie ends.
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data[len(MAGIC):])
        name = f.name
    try:
        trie = marisa.Trie()
        trie.load(name)
    finally:
        os.unlink(name)
    pos = len(MAGIC) + trie.io_size()
    count, pool_size = struct.unpack_from("<II", data, pos)
    if count != trie.num_keys():
        sys.exit("%s: %d values for %d keys" % (path, count, trie.num_keys()))
    pos += 8
    pool = data[pos:pos + pool_size]
    pos += pool_size
    taken = 0
    values = []
    for _ in range(count):
        (n,) = struct.unpack_from("<H", data, pos)
        lengths = struct.unpack_from("<%dH" % n, data, pos + 2)
        pos += 2 + 2 * n
        candidates = []
        for length in lengths:
            candidates.append(pool[taken:taken + length - 1].decode("utf-8"))
            taken += length
        values.append(candidates)
    if pos != len(data) or taken != pool_size:
        sys.exit("%s: malformed value section" % path)
    result = {}
    agent = marisa.Agent()
    agent.set_query("")
    while trie.predictive_search(agent):
        result[agent.key_str()] = values[agent.key_id()]
    return result


def three_byte_characters(text, count):
    return len(text) == count and all(len(c.encode("utf-8")) == 3
                                      for c in text)


def supplement():
    rows = []
    with open(SUPPLEMENT, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            table, key, value = line.split("\t")
            if table not in TABLES:
                sys.exit("supplement: unknown table " + table)
            rows.append((table, key, value))
    return rows


def collect():
    tables = {}
    for table, (file_name, width) in TABLES.items():
        rows = {}
        for key, candidates in read_dictionary(
                os.path.join(DICTIONARIES, file_name)).items():
            if not candidates:
                continue
            value = candidates[0]
            if (three_byte_characters(key, width) and
                    three_byte_characters(value, width)):
                rows[key] = value
        tables[table] = rows
    for table, key, value in supplement():
        width = TABLES[table][1]
        if not (three_byte_characters(key, width) and
                three_byte_characters(value, width)):
            sys.exit("supplement: row %s %s has the wrong width" % (key, value))
        tables[table][key] = value
    return tables


def render(table, rows):
    lines = ["# %s: generated by tools/c2c/generate_c2c_tables.py; do not edit."
             % table]
    for key in sorted(rows, key=lambda k: k.encode("utf-8")):
        lines.append(key + "\t" + rows[key])
    return "\n".join(lines) + "\n"


def main():
    tables = collect()
    return write_or_check({
        os.path.join(OUT_DIR, table + ".txt"): render(table, rows)
        for table, rows in tables.items()
    })


if __name__ == "__main__":
    sys.exit(main())

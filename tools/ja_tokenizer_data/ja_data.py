#!/usr/bin/env python3
"""Extracts the Japanese lexicon from Debian's mecab-ipadic data files.

    ja_data.py DATA_DIR OUTPUT_DIR

DATA_DIR holds the files of the mecab-ipadic package (scripts/build-deps
unpacks its .deb without installing it); each file read is checked against
the SHA-256 pinned below, so the same package always gives the same data.
The files are EUC-JP text: the word lists (*.csv: surface, left id, right
id, cost, part of speech, conjugation, base form, reading, pronunciation),
the part-of-speech list (left-id.def; right-id.def is the same file) and the
connection matrix (matrix.def, read by ja_data_set_builder as it is).

Writes into OUTPUT_DIR, as UTF-8:
  lexicon.tsv  "surface\treading\tcost\tlid\trid" per word, the reading in
               katakana as the package gives it, in the order of the files
  pos.tsv      "id\tpart of speech" per id
  digest.txt   the SHA-256 of the inputs

The package's copyright notice (BSD-3-Clause with the ICOT terms) is copied
into OUTPUT_DIR beside the data it applies to.
"""

import hashlib
import os
import sys

# (file, SHA-256) of mecab-ipadic 2.7.0-20070801+main-3.
PINNED = [
    ("Adj.csv",
     "5a654779dd6e5eb8e4c1309779bc4b344298a6418c982a357cf49ea7ae425f36"),
    ("Adnominal.csv",
     "ae284933f4d4f9b1b402e595620bcf98cac65d3f82821f432782267b59d46fdc"),
    ("Adverb.csv",
     "c534ec1095e298bc681c281084bd5e398c54fcf26c97a897e9ac198333ce1f3c"),
    ("Auxil.csv",
     "076f1efe2f1981a6172dba931e10b8d2e514a2d2814dd64c74e347a62dac462a"),
    ("Conjunction.csv",
     "cdb4a095d2d191a79f1da769bc34f42aa4b8e61113f71bc68d2205287f389556"),
    ("Filler.csv",
     "e034d918f3880d2c04844030bd1857c9fd9a2ce32726618dc91d618782b28970"),
    ("Interjection.csv",
     "58faea7cb83deda9f04d3a9db93082ea4afc7af8cd8f2513f9a030b415a38fa3"),
    ("Noun.adjv.csv",
     "e1be88858408754f45f4f322b15c20c4030e8f60e76af4ad98567bd374a70b4b"),
    ("Noun.adverbal.csv",
     "34df6bed9e23839c9c0ef64271c76d9f94236426cd36e00221d7f5e41cc37c61"),
    ("Noun.csv",
     "2b3079bc7e30bbd0072d30b0ca859477cc9ca63ab2306f153491ffb97ea13c6e"),
    ("Noun.demonst.csv",
     "eb4743b16020cf9af4c55e97e29e8aac1e504dc8ab1a0b207bea763022c2f615"),
    ("Noun.nai.csv",
     "36c90a2cc394fdce0bbc8c744630136561bd91473d32258a627f0acb9c70be3e"),
    ("Noun.name.csv",
     "792040c47410b60235af15ba84eb2771f035434e18bd3e22e84fa0968fbf2084"),
    ("Noun.number.csv",
     "5004ee2fd5f5fecaee7b8b4c541ba08b7cb94ae2f5db1008b51a11a940ee4347"),
    ("Noun.org.csv",
     "1225cb1b02b374885ba12b3f2023dc1fb65c63bd0a249a9833b24fdda8d29cc5"),
    ("Noun.others.csv",
     "07d6dcd1084dafab81fb4d81dda33e938f2a973f0d744f6a55979aa9a437fc90"),
    ("Noun.place.csv",
     "42f2dcd0c4aff0a3499ebe78a52b7d40bf5199d377c3bf9e8168838e61985db1"),
    ("Noun.proper.csv",
     "7f8809dac223f596800b9659ed1c7fdf3e7b0c4216b0a94b4d4cd71e0d871aa3"),
    ("Noun.verbal.csv",
     "8cef570bf12a83b8adf569d55921cfd3fa27c769b4e3ed7a3c52d60af28cc2d0"),
    ("Others.csv",
     "8e7cfcee3c441c13c1b615af4a02a505b1c14e7a77da1f02cedc25ed83378bff"),
    ("Postp-col.csv",
     "475a194354489fe94006265f6c6eb33518d87699a0cefd8b7c6ca2cf6e121d12"),
    ("Postp.csv",
     "09d6c1873321edd52421735302eb800f66ae2d5e5bbcb24d7d88fe4a4ffbbf2e"),
    ("Prefix.csv",
     "137f976c93d6de387c283a1d587df9ee4f406e36e39322c2024866af52823168"),
    ("Suffix.csv",
     "abf4adea49c49e9007c85b9b06fa18c4b030e1c3adf235463acc58ac34e980b5"),
    ("Symbol.csv",
     "193a138437edf447f499506e9edcdfd189663ce11253b4312608d7d366922ca2"),
    ("Verb.csv",
     "c61a0174fa0081eff979eda28fc74ba4ff3563b723f435d77ea2b378bc1e494f"),
    ("left-id.def",
     "6d07aea525bc9730a4a07d12cc9f50abef4700431c938840b68896e79c761fe4"),
    ("right-id.def",
     "6d07aea525bc9730a4a07d12cc9f50abef4700431c938840b68896e79c761fe4"),
    ("matrix.def",
     "49b0c1cd5a30ef70a61b9b5ba3e0a333fe1030346f6dae45e88dba325e28251d"),
]


def fail(message):
    sys.stderr.write("ja_data: " + message + "\n")
    sys.exit(1)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def main(argv):
    if len(argv) != 3:
        fail("usage: ja_data.py DATA_DIR OUTPUT_DIR")
    data_dir, out_dir = argv[1], argv[2]
    digests = []
    for name, expected in PINNED:
        path = os.path.join(data_dir, name)
        if not os.path.exists(path):
            fail("%s is missing: scripts/build-deps unpacks Debian's mecab-ipadic there" % path)
        actual = sha256_file(path)
        if actual != expected:
            fail("%s has SHA-256 %s, not the pinned %s" % (path, actual, expected))
        digests.append(actual + "  " + name)
    os.makedirs(out_dir, exist_ok=True)

    rows = []
    for name, _ in PINNED:
        if not name.endswith(".csv"):
            continue
        with open(os.path.join(data_dir, name), encoding="euc_jp") as f:
            for number, line in enumerate(f, 1):
                fields = line.rstrip("\n").split(",")
                if len(fields) != 13:
                    fail("%s:%d has %d fields, not 13" % (name, number, len(fields)))
                surface, lid, rid, cost, reading = fields[0], fields[1], fields[2], fields[3], fields[11]
                rows.append("\t".join((surface, reading, cost, lid, rid)) + "\n")
    pos = []
    with open(os.path.join(data_dir, "left-id.def"), encoding="euc_jp") as f:
        for line in f:
            number, feature = line.rstrip("\n").split(" ", 1)
            pos.append(number + "\t" + feature + "\n")

    def write(name, lines):
        path = os.path.join(out_dir, name)
        with open(path + ".tmp", "w", encoding="utf-8", newline="\n") as f:
            f.writelines(lines)
        os.replace(path + ".tmp", path)

    write("lexicon.tsv", rows)
    write("pos.tsv", pos)
    copyright_path = os.path.join(data_dir, "copyright")
    if os.path.exists(copyright_path):
        with open(copyright_path, encoding="utf-8") as f:
            write("copyright", f.readlines())
    write("digest.txt", [d + "\n" for d in digests])


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""The data tool's readers on small fixtures written here: the hunspell
stems, the Unihan readings and the check of the pinned inputs."""

import bz2
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import input_engine_data  # noqa: E402


class InputEngineDataTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_hunspell_stems_drop_flags_and_non_words(self):
        path = self.write("x.dic", "6\nhouse/ASGD\nniño/GS\nAT&T\n3rd/p\nrock'n'roll\nzymurgy\n"
                          .encode("utf-8"))
        self.assertEqual(input_engine_data.hunspell_stems(path),
                         ["house", "niño", "rock'n'roll", "zymurgy"])

    def test_unihan_readings(self):
        text = "\n".join([
            "# comment",
            "U+884C\tkHanyuPinlu\txíng(2943) háng(218)",
            "U+884C\tkHanyuPinyin\t20811.060:háng,xìng,xíng",
            "U+884C\tkMandarin\txíng",
            "U+4E86\tkMandarin\tle",  # no frequencies
            "U+4E00\tkDefinition\tone",  # no reading
        ]) + "\n"
        path = self.write("Unihan_Readings.txt.bz2", bz2.compress(text.encode("utf-8")))
        readings = input_engine_data.unihan_readings(path)
        self.assertEqual(sorted(readings), [0x4E86, 0x884C])
        default, counts = readings[0x884C]
        self.assertEqual(default, "xíng")
        self.assertEqual(list(counts.items()), [("xíng", 2943), ("háng", 218), ("xìng", 0)])
        self.assertEqual(readings[0x4E86][0], "le")

    def test_a_changed_or_missing_input_stops_with_its_name(self):
        path = self.write("list.dic", b"1\nword\n")
        cases = [
            ([("pkg-a", path, "0" * 64)], "list.dic (package pkg-a) has SHA-256"),
            ([("pkg-b", path + ".gone", "0" * 64)], "install the Debian package pkg-b"),
        ]
        for pinned, message in cases:
            with self.subTest(message=message):
                input_engine_data.PINNED = pinned
                err = io.StringIO()
                with contextlib.redirect_stderr(err), self.assertRaises(SystemExit):
                    input_engine_data.check_inputs()
                self.assertIn(message, err.getvalue())
        input_engine_data.PINNED = [("pkg-a", path, input_engine_data.sha256_file(path))]
        self.assertIn(path, input_engine_data.check_inputs())


if __name__ == "__main__":
    unittest.main()

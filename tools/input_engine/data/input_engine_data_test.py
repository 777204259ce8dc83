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
            # A reading that only the later dictionaries list.
            "U+53A6\tkHanyuPinlu\tshà(17)",
            "U+53A6\tkMandarin\tshà",
            "U+53A6\tkTGHZ2013\t323.040:shà 397.010:xià",
            "U+53A6\tkXHC1983\t0994.020:shà 1243.030,1243.040:xià",
        ]) + "\n"
        path = self.write("Unihan_Readings.txt.bz2", bz2.compress(text.encode("utf-8")))
        readings = input_engine_data.unihan_readings(path)
        self.assertEqual(sorted(readings), [0x4E86, 0x53A6, 0x884C])
        default, counts = readings[0x884C]
        self.assertEqual(default, "xíng")
        self.assertEqual(list(counts.items()), [("xíng", 2943), ("háng", 218), ("xìng", 0)])
        self.assertEqual(readings[0x4E86][0], "le")
        self.assertEqual(list(readings[0x53A6][1].items()), [("shà", 17), ("xià", 0)])

    def test_word_syllables_keep_neutral_tones_for_the_end(self):
        readings = {
            0x5730: ("de", {"de": 7394, "dì": 4976}),  # 地
            0x65B9: ("fāng", {"fāng": 900}),  # 方
            0x4E48: ("me", {"me": 500, "mó": 0}),  # 么: no toned reading counted
            0x600E: ("zěn", {"zěn": 300}),  # 怎
            0x6837: ("yàng", {"yàng": 400}),  # 样
            0x6162: ("màn", {"màn": 100}),  # 慢
        }
        cases = [
            ("地方", "dì fāng"),  # inside the word: the toned reading
            ("慢慢地", "màn màn de"),  # at its end: the particle
            ("怎么样", "zěn me yàng"),
            ("地", "de"),
        ]
        for word, syllables in cases:
            with self.subTest(word=word):
                self.assertEqual(input_engine_data.word_syllables(word, readings), syllables)

    def test_polyphone_words_keep_their_reading_inside_longer_words(self):
        readings = {
            0x97F3: ("yīn", {"yīn": 300}),  # 音
            0x4E50: ("lè", {"lè": 283, "yuè": 54}),  # 乐
            0x4F1A: ("huì", {"huì": 900, "kuài": 10}),  # 会
            0x5FEB: ("kuài", {"kuài": 500}),  # 快
        }
        polyphones = {"音乐": "yīn yuè", "音乐会": "yīn yuè huì"}
        cases = [
            ("音乐会", "yīn yuè huì"),  # the longest word
            ("快乐", "kuài lè"),
            ("快音乐", "kuài yīn yuè"),
            ("乐音乐", "lè yīn yuè"),
        ]
        for word, syllables in cases:
            with self.subTest(word=word):
                self.assertEqual(
                    input_engine_data.word_syllables(word, readings, polyphones), syllables)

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

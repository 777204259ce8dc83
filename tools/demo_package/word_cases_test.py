#!/usr/bin/env python3
"""The tables of how the demo texts write their words: which words count
(inside sentences of mixed case, never a first word) and the lines the
engine reads."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import word_cases  # noqa: E402


class WordCasesTest(unittest.TestCase):
    def test_counts_words_inside_sentences_of_mixed_case(self):
        counts = word_cases.text_counts([
            # "Ask" starts the sentence; "IT" is inside it.
            "Ask the IT people about it. It works on Linux now.",
            # After an opening mark a word is written as a first word.
            'He said: "Never mind" and left it.',
            # A title and a heading in capitals count for nothing.
            "Version Control Tools",
            "DO NOT REMOVE THIS FILE.",
            # A sentence without a final mark neither.
            "we run it on Linux",
        ])
        self.assertEqual(counts["it"], {"u": 1, "s": 2})
        self.assertEqual(counts["linux"], {"c": 1})
        self.assertEqual(counts["works"], {"s": 1})
        for absent in ("ask", "never", "version", "not", "we"):
            self.assertNotIn(absent, counts)

    def test_table_lists_text_words_and_capitalised_dictionary_forms(self):
        counts = word_cases.text_counts(["We ask the IT people about it and it helps."])
        forms = {"it": {"s", "u"}, "linux": {"c"}, "house": {"s"}}
        lines = word_cases.table(counts, forms).splitlines()
        self.assertEqual(lines[0], "word-cases 1")
        self.assertIn("it\t2\t0\t1\tsu", lines)
        self.assertIn("linux\t0\t0\t0\tc", lines)
        self.assertIn("helps\t1\t0\t0\t-", lines)
        # A dictionary word only ever small, absent from the text, is left out.
        self.assertFalse(any(line.startswith("house\t") for line in lines))

    def test_case_of(self):
        for word, case in (("word", "s"), ("Word", "c"), ("WORD", "u"), ("iPhone", None),
                           ("X", None), ("Él", "c"), ("ÑU", "u")):
            self.assertEqual(word_cases.case_of(word), case, word)


if __name__ == "__main__":
    unittest.main()

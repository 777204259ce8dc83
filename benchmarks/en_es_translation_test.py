#!/usr/bin/env python3
"""The lines en_es_translation.py gives apertium and how it reads the
answers back (no apertium needed: its answers are written out here as it
gives them)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_translation  # noqa: E402


class ApertiumLinesTest(unittest.TestCase):
    def test_each_line_escaped_ended_and_separated(self):
        data = en_es_translation.apertium_input(["Open the file.", "a [b] $HOME/x@y <z> \\"])
        self.assertEqual(
            data.decode("utf-8"),
            "Open the file..[][\n]\0a \\[b\\] \\$HOME\\/x\\@y \\<z\\> \\\\.[][\n]\0")

    def test_answers_lose_the_added_period_and_blanks(self):
        cases = [
            # apertium's answer piece, the translation read from it
            ("Abre el fichero..[][\n]", "Abre el fichero."),
            ("Ningún periodo aquí.[][\n]", "Ningún periodo aquí"),
            ("El \\[x\\] con \\$HOME\\/a\\@b \\<c\\>.[][\n]", "El [x] con $HOME/a@b <c>"),
            ("¿Qué?.[][\n]", "¿Qué?"),
            ("\n", ""),
        ]
        out = "\0".join(piece for piece, _ in cases).encode("utf-8") + b"\0\0\0"
        self.assertEqual(en_es_translation.apertium_output(out, len(cases)),
                         [want for _, want in cases])

    def test_missing_answers_are_empty(self):
        self.assertEqual(en_es_translation.apertium_output(b"Hola.[][\n]\0", 3),
                         ["Hola", "", ""])


if __name__ == "__main__":
    unittest.main()

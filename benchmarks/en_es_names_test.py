#!/usr/bin/env python3
"""The names en_es_names.py counts in a line and its reference, by kind."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_names  # noqa: E402


class NamesTest(unittest.TestCase):
    def test_words_the_reference_writes_alike_by_kind(self):
        cases = [
            ("Python Bindings for the Qt Toolkit", "Enlaces de Python para el toolkit Qt",
             [("first", "Python"), ("inside", "Qt")]),
            # A capitalised first word the reference writes small is none;
            # small words of three letters or more are.
            ("Toolkit for curl and apt", "toolkit para curl y apt",
             [("small", "curl"), ("small", "apt")]),
            ("Install it with apt", "Instálelo con apt", [("small", "apt")]),
            # Words inside other words, or written otherwise, are none.
            ("Usage: kill PID", "Uso: killall PID", [("inside", "PID")]),
            ("Tools for GNOME and KDE", "Herramientas para GNOME y kde", [("inside", "GNOME")]),
            # A long sentence's small words are left out.
            ("copy the files with curl to the new place of the old disk now",
             "copie los archivos con curl al nuevo lugar del disco viejo ahora", []),
        ]
        for line, reference, names in cases:
            self.assertEqual(en_es_names.names(line, reference), names, line)

    def test_kept_means_a_word_of_its_own(self):
        self.assertTrue(en_es_names.has_word("Uso: kill [-s SEÑAL]", "kill"))
        self.assertFalse(en_es_names.has_word("Uso: killall", "kill"))
        self.assertFalse(en_es_names.has_word("apt-get", "apt"))
        self.assertFalse(en_es_names.has_word("Python", "python"))


if __name__ == "__main__":
    unittest.main()

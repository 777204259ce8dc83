#!/usr/bin/env python3
"""The Spanish word classes of the demo data: which realized words are
nouns (with their gender, number and "el" before a stressed "a"),
adjectives and verb forms, and the table the engine reads."""

import collections
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_data  # noqa: E402
import inflection  # noqa: E402

# Spelling-dictionary stems: "blanco" an adjective of two genders, "modo"
# none.
STEMS = {"blanco": {"blanca", "blancos", "blancas"}, "modo": {"modos"}}
SENTENCES = [["el", "agua", "está", "fría"], ["las", "aguas"], ["la", "estudiante"],
             ["el", "estudiante"], ["la", "estudiante", "."], ["el", "estudiante", "."]]


class WordClassesTest(unittest.TestCase):
    def setUp(self):
        inflection.use("es", inflection.Spanish(STEMS, SENTENCES))

    def classes(self, words):
        """The classes of `words` ((analysis, form) pairs, as Forms realizes
        them)."""
        classes = collections.defaultdict(set)
        demo_data.spanish_word_classes([([a], form, a) for a, form in words], classes)
        return classes

    def test_classes_of_realized_words(self):
        classes = self.classes([
            ("^casa<n><f><sg>$", "casa"), ("^casa<n><f><pl>$", "casas"),
            ("^agua<n><f><sg>$", "agua"), ("^agua<n><f><pl>$", "aguas"),
            ("^estudiante<n><m><sg>$", "estudiante"),
            ("^blanco<adj><f><pl>$", "blancas"), ("^cansar<vblex><pp><f><sg>$", "cansada"),
            ("^jugar<vblex><pri><p1><sg>$", "juego"), ("^juego<n><m><sg>$", "juego"),
            ("^jugar<vblex><inf>$", "jugar"), ("^jugar<vblex><ger>$", "jugando"),
            # The head of a noun of several words; no other word of several,
            # no name.
            ("^sistema# de archivos<n><m><sg>$", "sistema de archivos"),
            ("^abrir<vblex><pri><p3><sg>$", "se abre"), ("^Linux<n><m><sg>$", "Linux"),
        ])
        self.assertEqual(dict(classes), {
            "casa": {"n f sg"}, "casas": {"n f pl"}, "agua": {"n f sg el"}, "aguas": {"n f pl"},
            "estudiante": {"n mf sg"}, "blancas": {"adj"}, "cansada": {"adj"},
            "juego": {"v", "n m sg"}, "sistema": {"n m sg"},
        })

    def test_table(self):
        classes = self.classes([
            ("^orden<n><m><sg>$", "orden"), ("^orden<n><f><sg>$", "orden"),
            ("^lunes<n><m><sg>$", "lunes"), ("^lunes<n><m><pl>$", "lunes"),
            ("^agua<n><f><sg>$", "agua"), ("^blanco<adj><m><sg>$", "blanco"),
            ("^blanco<n><m><sg>$", "blanco"), ("^modo<n><m><sg>$", "modo"),
            ("^modo<adj><m><sg>$", "modo"), ("^ñu<n><m><sg>$", "ñu"), ("^zumo<n><m><sg>$", "zumo"),
            ("^jugar<vblex><pri><p1><sg>$", "juego"), ("^jugar<vblex><pri><p3><pl>$", "juegan"),
            ("^cerrar<vblex><pri><p3><sg>$", "cierra"),
        ])
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "word_classes_es.tsv")
            demo_data.write_word_classes(path, classes)
            with open(path, encoding="utf-8") as f:
                text = f.read()
        # In the byte order of the words; a noun of two genders is "mf", one
        # of two numbers two lines; "modo" no adjective (its spelling
        # dictionary entry has no "-a" form), "blanco" both; of the verb
        # forms only those in "-o".
        self.assertEqual(text, "word-classes 1\n"
                               "agua\tn f sg el\n"
                               "blanco\tn m sg\n"
                               "blanco\tadj\n"
                               "juego\tv\n"
                               "lunes\tn m pl\n"
                               "lunes\tn m sg\n"
                               "modo\tn m sg\n"
                               "orden\tn mf sg\n"
                               "zumo\tn m sg\n"
                               "ñu\tn m sg\n")


if __name__ == "__main__":
    unittest.main()

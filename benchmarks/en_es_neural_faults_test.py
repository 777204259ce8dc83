#!/usr/bin/env python3
"""What en_es_neural_faults.py counts as a fault, and the lines it marks."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_neural_faults as faults  # noqa: E402


class Lexicon:
    """The words of the cases below, instead of the hunspell stems."""
    WORDS = {"extensiones", "tools", "instalando"}

    def is_english(self, w):
        return w.lower() in self.WORDS

    def is_spanish(self, w):
        return w.lower() in self.WORDS


class NeuralFaultsTest(unittest.TestCase):
    def test_loops_against_the_reference(self):
        cases = [
            ("INSTALANDO UNA RASPBERRY EN UNA RASPBERRY", "Instalar Debian en una Raspberry Pi",
             ["una raspberry"]),
            ("Abrir el archivo archivo.", "Abrir el archivo.", ["archivo"]),
            # As often as the reference, or short words alone: none.
            ("Abrir el archivo y guardar el archivo.", "Abra el archivo y guarde el archivo.", []),
            ("La tarjeta de la red de la casa", "La tarjeta de la red de la casa", []),
        ]
        for answer, reference, phrases in cases:
            with self.subTest(answer=answer):
                self.assertEqual(faults.loop(answer, reference), phrases)

    def test_made_up_words(self):
        cases = [
            ("Firefox Extensions for Web Developers", "Extensiones de Firefoxtens para Web Des",
             "Extensiones de Firefox para desarrolladores web", ["Firefoxtens", "Des"]),
            ("Herramientas de Python para Django", "Python Herthon for Django",
             "Python tools for Django", ["Herthon"]),
            ("Herramientas de Python para Django", "Python Tools for Django",
             "Python tools for Django", []),
        ]
        for source, answer, reference, words in cases:
            with self.subTest(answer=answer):
                self.assertEqual(faults.made_up(source, answer, reference, Lexicon()), words)

    def test_marks(self):
        self.assertFalse(faults.emphasis_broken("No *borrar* esto"))
        for answer in ("No *borrar* * esto", "No * borrar* esto", "No borrar esto",
                       "*No borrar esto ahora mismo*"):
            with self.subTest(answer=answer):
                self.assertTrue(faults.emphasis_broken(answer))
        source = "Close <!-- the window now"
        self.assertFalse(faults.comment_broken(source, "Cerrar <!-- la ventana ahora"))
        for answer in ("<!-- la ventana ahora", "Cerrar <!--la ventana", "Cerrar. <!-- la ventana",
                       "Cerrar <!-- <!-- la ventana", "Cerrar la ventana ahora"):
            with self.subTest(answer=answer):
                self.assertTrue(faults.comment_broken(source, answer))

    def test_marked_lines(self):
        self.assertEqual(faults.with_library("Install the package.")[0],
                         "Install the package libssl.so.3.")
        text = faults.with_emphasis("Remove the old files now")
        self.assertEqual(text.count("*"), 2)
        self.assertRegex(text, r"\*[A-Za-z]{3,}\*")
        text = faults.with_comment("Remove the old files now")
        self.assertRegex(text, r"\w <!-- \w")
        self.assertIsNone(faults.with_comment("Remove"))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The fault kinds that en_es_faults.py tells apart, one translation each."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_faults  # noqa: E402


class Lexicon:
    """The words of the cases below, instead of the hunspell stems."""
    ENGLISH = {"broadband", "off", "device", "the", "close"}
    SPANISH = {"tras", "pudieron", "el", "dispositivo"}

    def is_english(self, w):
        return w.lower() in self.ENGLISH

    def is_spanish(self, w):
        return w.lower() in self.SPANISH


class FaultsTest(unittest.TestCase):
    def test_each_kind_on_one_translation(self):
        cases = [
            ("en-es", "Enable broadband devices", "Activar broadband dispositivos",
             "Activar los dispositivos de banda ancha", "source words left untranslated"),
            ("es-en", "Cerrar tras aplicar", "Close tras applying", "Close after applying",
             "source words left untranslated"),
            ("en-es", "Enter presentation mode", "Entrar presentación modo",
             "Activar el modo presentación",
             "two words in the reverse order of the reference (modifier order)"),
            ("en-es", "Use lsblk(8) to see it.", "Usar lsblk (8) para verlo.",
             "Utilice lsblk(8) para verlo.", "space put into a token (\"lsblk (8)\", \"PKCS # 12\")"),
            ("en-es", "Cloned MAC address", "Copiado CAPOTE dirección", "Dirección MAC clonada",
             "name, acronym or identifier that the reference keeps, changed"),
            ("en-es", "Audio CD Recorder", "Grabadora de cd de audio", "Grabadora de CD de audio",
             "acronym written in small letters"),
            ("en-es", "It is resized by converting it.", "Es redimensionado por convirtiendo.",
             "Se redimensiona al convertirlo.", "gerund after a preposition"),
            ("en-es", "It asked for an authorization", "Pidió un autorización",
             "Pidió una autorización", "article and noun of different genders"),
            ("en-es", "Open your folder", "Abre tu carpeta", "Abrir su carpeta",
             "informal tú where the reference says usted"),
            ("en-es", "Please enter the name.", "Agradar entrar el nombre.",
             "Introduzca el nombre.", "'please' as the verb 'agradar'"),
            ("en-es", "Save the file?", "Guardar el fichero?", "¿Guardar el fichero?",
             "opening question mark missing"),
            ("es-en", "Las imágenes se renderizan", "The images se render",
             "The images are rendered", "Spanish 'se' left in the English"),
            ("en-es", "No usable clock interface found.", "Ningún reloj encontrado.",
             "No se ha encontrado ninguna interfaz de reloj utilizable.",
             "much shorter than the reference (words left out)"),
        ]
        for direction, src, out, ref, kind in cases:
            with self.subTest(kind=kind, src=src):
                self.assertIn(kind, en_es_faults.faults(direction, src, out, ref, Lexicon()))

    def test_a_good_translation_shows_none(self):
        self.assertEqual(en_es_faults.faults(
            "en-es", "Use lsblk(8) to see the MAC address?", "¿Utilice lsblk(8) para ver la "
            "dirección MAC?", "¿Utilice lsblk(8) para ver la dirección MAC?", Lexicon()), {})


if __name__ == "__main__":
    unittest.main()

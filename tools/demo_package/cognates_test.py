#!/usr/bin/env python3
"""The demo data's words made by rule into Spanish: cognates by their
endings and by what the catalogs show, regular comparatives, and the "tú"
entries made dearer than the "usted" ones."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_data  # noqa: E402

# Spanish word forms a spelling dictionary would know.
KNOWN = {"configuración", "configuraciones", "criptográfico", "detectado", "instalación",
         "especializado", "selectivamente", "utilidades", "dinámicamente", "compresión",
         "publico", "público", "publicó"}


class CognateTest(unittest.TestCase):
    def setUp(self):
        plain = {}
        for form in KNOWN:
            plain.setdefault(demo_data.inflection.strip_accents(form), set()).add(form)
        demo_data.cognate.by_plain = {p: next(iter(f)) for p, f in plain.items() if len(f) == 1}

    def test_endings_spelling_and_accents(self):
        cases = [
            ("configuration", ("n f sg", "configuración")),
            ("configurations", ("n f pl", "configuraciones")),
            ("cryptographic", ("adj", "criptográfico")),    # "ph", "y", an accent
            ("installation", ("n f sg", "instalación")),     # "ll"
            ("compression", ("n f sg", "compresión")),
            ("specialized", ("v", "especializado")),         # "e" before "s" and a consonant
            ("detected", ("v", "detectado")),
            ("selectively", ("adv", "selectivamente")),
            ("dynamically", ("adv", "dinámicamente")),
            ("utilities", ("n f pl", "utilidades")),
            # A form Spanish does not know, a stem too short, no ending.
            ("virtualization", None),
            ("used", None),
            ("table", None),
            # A plain form known as written wins over the accented ones.
            ("public", ("adj", "publico")),
        ]
        for word, expected in cases:
            self.assertEqual(demo_data.cognate(word, KNOWN), expected, word)

    def test_catalog_cognates_need_support_in_half_the_pairs(self):
        train = [("Invalid character", "Carácter no válido")] * 2 + [
            ("the character set", "el juego de caracteres"),      # no "carácter"
            ("Characters left", "Caracteres restantes"),
            ("Characters read", "Caracteres leídos"),
            ("Filter the results", "Filtrar los resultados"),    # one pair: too few
            ("Installing", "Instalando"), ("Installing", "Instalando"),  # a gerund
            ("Files", "Fichero"), ("Files", "Fichero"),           # "s" on one side only
            ("Office tools", "Herramientas de Office"),          # the word itself
            ("Office tools", "Herramientas de Office"),
        ]
        self.assertEqual(demo_data.catalog_cognates(train),
                         {"character": "carácter", "characters": "caracteres"})

    def test_comparatives(self):
        cases = [("new", "newer"), ("easy", "easier"), ("big", "bigger"), ("strong", "stronger"),
                 ("late", "later"), ("low", "lower")]
        for adjective, comparative in cases:
            self.assertEqual(demo_data.english_comparative(adjective), comparative)
        entries = {("new", "nuevo"): 10, ("new", "nueva"): 20, ("numb", "entumecido"): 10,
                   ("number", "número"): 10, ("house", "casa"): 10}
        demo_data.comparative_entries(entries, {"new": {"adj"}, "numb": {"adj"}, "house": {"n"}})
        self.assertEqual(entries[("newer", "más nuevo")], 15)
        self.assertEqual(entries[("newer", "más nueva")], 25)
        # "number" has entries of its own; nouns have no comparatives.
        self.assertNotIn(("number", "más entumecido"), entries)
        self.assertFalse(any(src == "houser" for src, _ in entries))
        self.assertEqual(entries[("otherwise", "de lo contrario")], 0)

    def test_familiar_address_costs_more(self):
        entries = {("you", "usted"): 30, ("you", "tú"): 40, ("your", "su"): 30,
                   ("your", "tu"): 31, ("you can", "puede"): 70, ("you can", "puedes"): 60,
                   ("if you", "si tú"): 53, ("if you want", "si quiere"): 80,
                   ("if you want", "si quieres"): 80, ("you have files", "tiene ficheros"): 90,
                   ("the bus", "el autobús"): 30, ("you", "ustedes"): 50,
                   ("you can stop", "puedes parar"): 50, ("thank you for", "gracias por"): 0}
        demo_data.formal_address(entries)
        cost = demo_data.FAMILIAR_COST
        self.assertEqual(entries, {
            ("you", "usted"): 30, ("you", "tú"): 40 + cost, ("your", "su"): 30,
            # "puede" takes the cost "puedes" had.
            ("your", "tu"): 31 + cost, ("you can", "puede"): 60, ("you can", "puedes"): 60 + cost,
            ("if you", "si tú"): 53 + cost, ("if you want", "si quiere"): 80,
            ("if you want", "si quieres"): 80 + cost, ("you have files", "tiene ficheros"): 90,
            ("you can stop", "puedes parar"): 50 + cost, ("you can stop", "puede parar"): 50,
            ("thank you for", "gracias por"): 0,
            ("the bus", "el autobús"): 30, ("you", "ustedes"): 50})


if __name__ == "__main__":
    unittest.main()

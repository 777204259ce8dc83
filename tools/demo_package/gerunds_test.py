#!/usr/bin/env python3
"""The demo data's verbs after prepositions and with "se": Spanish
infinitives of gerunds, the entries an English preposition and gerund get,
and the passive templates of "se" into English."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_data  # noqa: E402


class GerundsTest(unittest.TestCase):
    def test_spanish_infinitives_of_gerunds(self):
        known = {"ejecutar", "seguir", "leer", "servir", "dormir", "ser", "construir",
                 "convertir", "poner", "oír", "decir", "poder", "venir", "comer"}
        cases = [
            ("ejecutando", "ejecutar"), ("convirtiendo", "convertir"), ("poniendo", "poner"),
            ("comiendo", "comer"), ("siendo", "ser"), ("leyendo", "leer"),
            ("construyendo", "construir"), ("oyendo", "oír"),
            # A raised stem vowel.
            ("sirviendo", "servir"), ("durmiendo", "dormir"), ("siguiendo", "seguir"),
            ("diciendo", "decir"), ("pudiendo", "poder"), ("viniendo", "venir"),
            # No infinitive among the known words, or no gerund.
            ("corriendo", None), ("casa", None), ("cando", None),
        ]
        for gerund, infinitive in cases:
            self.assertEqual(demo_data.spanish_infinitive(gerund, known), infinitive, gerund)

    def test_prepositions_and_gerunds(self):
        entries = {("running", "ejecutando"): 40, ("running", "corriendo"): 60,
                   ("execute", "ejecutar"): 30, ("using the", "usando el"): 50,
                   ("sing", "cantar"): 30, ("before running", "antes de ejecutar"): 20}
        demo_data.prepositional_gerunds(entries, lambda words: words)
        self.assertEqual(entries[("by running", "ejecutando")], 40)
        self.assertEqual(entries[("for running", "para ejecutar")], 40)
        self.assertEqual(entries[("instead of running", "en lugar de ejecutar")], 40)
        self.assertEqual(entries[("when running", "al ejecutar")], 40)
        # A cheaper entry stays; the by-form of every gerund sense is made,
        # the infinitive only where the infinitive is a known word.
        self.assertEqual(entries[("before running", "antes de ejecutar")], 20)
        self.assertEqual(entries[("by running", "corriendo")], 60)
        self.assertNotIn(("for running", "para correr"), entries)
        # Only one-word gerunds translated by a gerund.
        self.assertFalse(any(src.endswith(" sing") or src.endswith(" using the")
                             for src, _ in entries))
        # The sources in the order the engine reads them.
        reordered = {("running", "ejecutando"): 40, ("execute", "ejecutar"): 30}
        demo_data.prepositional_gerunds(reordered, lambda words: words[::-1])
        self.assertIn(("running for", "para ejecutar"), reordered)

    def test_spanish_se_becomes_an_english_passive(self):
        templates = {(tuple(map(str, s)), tuple(map(str, t)))
                     for s, t, _ in demo_data.VERB_TEMPLATES["es_en"]}
        inf, pp = str(("inf",)), str(("pp",))
        for source, target in [
                (("se", str(("fti", "p3", "sg"))), ("will", "be", pp)),
                (("se", "debe", inf), ("must", "be", pp)),
                (("se", "pueden", inf), ("can", "be", pp)),
                (("no", "se", "puede", inf), ("cannot", "be", pp)),
                (("no", "se", "debe", inf), ("must not", "be", pp)),
                (("se", "está", str(("ger",))), ("is", "being", pp))]:
            self.assertIn((source, target), templates)


if __name__ == "__main__":
    unittest.main()

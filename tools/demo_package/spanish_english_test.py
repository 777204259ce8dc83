#!/usr/bin/env python3
"""The demo data's Spanish-English means: word translations learnt from
sentence pairs, pronouns written onto Spanish verbs, the Spanish function
words and the infinitive after a preposition."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_data  # noqa: E402


class LearntTranslationsTest(unittest.TestCase):
    def test_mutual_partners_are_learnt(self):
        pairs = [
            ("el paquete está roto", "the package is broken"),
            ("instalar el paquete", "install the package"),
            ("borrar el paquete nuevo", "remove the new package"),
            ("el valor predeterminado", "the default value"),
            ("usar el valor predeterminado", "use the default value"),
            ("un valor predeterminado", "a default value"),
            ("un valor", "a value"),
            # "no reconocido": the negated English word goes with "no".
            ("nombre no reconocido", "unrecognized name"),
            ("valor no reconocido", "unrecognized value"),
            ("tipo no reconocido", "unrecognized type"),
            # A name goes with itself, not with the word beside it.
            ("el servidor ldap", "the ldap server"),
            ("directorio ldap", "ldap directory"),
            ("base de ldap", "ldap wrapper base"),
            ("ldap nuevo", "new ldap wrapper"),
            ("ldap viejo", "old ldap wrapper"),
            # Seen twice only: too few to learn.
            ("un fichero roto", "a broken file"),
            ("el fichero", "the file"),
        ]
        learnt = demo_data.learnt_word_translations(
            [(es.split(" "), en.split(" ")) for es, en in pairs],
            {"el", "un", "no", "está"}, {"the", "a", "is"})
        self.assertEqual(learnt.get("paquete"), "package")
        self.assertEqual(learnt.get("predeterminado"), "default")
        self.assertEqual(learnt.get("valor"), "value")
        self.assertNotIn("reconocido", learnt)
        self.assertNotIn("fichero", learnt)
        self.assertNotIn("ldap", learnt)
        self.assertNotIn("el", learnt)


    def test_parts_of_speech_of_learnt_words(self):
        parts = {"nombre": {"n"}}
        demo_data.learnt_parts({"ilegal": "illegal", "síncronas": "synchronous",
                                "descargados": "downloaded", "inicialización": "initialization",
                                "nombre": "name", "encontrar": "find", "regular": "regulate"},
                               parts)
        self.assertEqual(parts, {"nombre": {"n"}, "ilegal": {"adj"}, "síncronas": {"adj"},
                                 "descargados": {"pp"}, "inicialización": {"n"}})


class CliticsTest(unittest.TestCase):
    def test_accent_of_an_imperative_before_a_pronoun(self):
        cases = [("elimina", "elimína"), ("instale", "instále"), ("asegure", "asegúre"),
                 ("ayude", "ayúde"), ("cierre", "ciérre"), ("guarde", "guárde"),
                 ("quite", "quíte"),
                 # One vowel group, or an accent already: no form.
                 ("pon", None), ("da", None), ("está", None)]
        for form, stressed in cases:
            self.assertEqual(demo_data.stressed_imperative(form), stressed, form)

    def test_verbs_with_pronouns(self):
        class Forms:
            def __init__(self, forms):
                self.forms = forms

            def realize(self, alternatives):
                form = self.forms.get(alternatives[0])
                return (form, alternatives[0]) if form else (None, None)
        spanish = Forms({"^instalar<vblex><inf>$": "instalar",
                         "^instalar<vblex><imp><p2><sg>$": "instala",
                         "^instalar<vblex><prs><p3><sg>$": "instale"})
        english = Forms({"^install<vblex><inf>$": "install",
                         "^install<vblex><pp>$": "installed"})
        entries = {}
        pairs = [("instalar", ["vblex"], "install", ["vblex"])]
        demo_data.clitic_entries(pairs, [0], spanish, english, entries)
        cost = demo_data.POS_COST["vblex"] + demo_data.CLITIC_COST
        for source, target in [("instalarlo", "install it"), ("instalarlos", "install them"),
                               ("instalarse", "be installed"), ("instálalo", "install it"),
                               ("instálelas", "install them"), ("instálese", "install")]:
            self.assertEqual(entries.get((source, target)), cost, source)
        # The third translation of a verb gets none.
        entries = {}
        demo_data.clitic_entries(pairs, [2], spanish, english, entries)
        self.assertEqual(entries, {})


class FunctionWordsTest(unittest.TestCase):
    def test_spanish_function_words_come_first(self):
        functions = {"demasiados": [("long", 0)], "varios": [("misc", 0), ("several", 5)]}
        demo_data.add_spanish_function_words(functions)
        self.assertEqual(functions["demasiados"], [("too many", 0), ("long", 10)])
        self.assertEqual(functions["varios"], [("several", 0), ("misc", 10)])
        self.assertEqual(functions["cualquier"], [("any", 0)])
        self.assertEqual(demo_data.FUNCTION_WORDS["es_en"]["por favor"][0], ("please", 0))

    def test_infinitives_after_prepositions_are_english_gerunds(self):
        templates = {(tuple(map(str, s)), tuple(map(str, t)))
                     for s, t, _ in demo_data.VERB_TEMPLATES["es_en"]}
        inf, ger = str(("inf",)), str(("ger",))
        for source, target in [(("al", inf), ("when", ger)), (("sin", inf), ("without", ger)),
                               (("antes", "de", inf), ("before", ger)),
                               (("en", "lugar", "de", inf), ("instead", "of", ger)),
                               (("no", "se", "pudo", inf), ("could", "not", inf))]:
            self.assertIn((source, target), templates)


if __name__ == "__main__":
    unittest.main()

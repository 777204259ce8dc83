#!/usr/bin/env python3
"""The lemma pairs from small fixtures: dictionaries of both layouts written
as the dictionary server's files, the English words' parts of speech and
the Spanish lemmas in place of the lexical database and the spelling
dictionary."""

import base64
import gzip
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bilingual  # noqa: E402
import corpora  # noqa: E402
import demo_data  # noqa: E402
import inflection  # noqa: E402


def write_dictd(directory, name, entries):
    """Writes `entries` ([(headword, text)]) as NAME.index and NAME.dict.dz;
    returns their paths."""
    def number(value):
        digits = ""
        while True:
            digits = corpora.BASE64[value % 64] + digits
            value //= 64
            if not value:
                return digits
    data = b""
    lines = []
    for head, text in entries:
        raw = text.encode("utf-8")
        lines.append("%s\t%s\t%s\n" % (head, number(len(data)), number(len(raw))))
        data += raw
    index = os.path.join(directory, name + ".index")
    dict_path = os.path.join(directory, name + ".dict.dz")
    with open(index, "w", encoding="utf-8") as f:
        f.write("".join(lines))
    with gzip.open(dict_path, "wb") as f:
        f.write(data)
    return index, dict_path


class ReadDictdSensesTest(unittest.TestCase):
    def test_layouts(self):
        plain = [
            ("00databaseinfo", "00databaseinfo\nabout the database\n"),
            ("run", "run /rʌn/\n1. correr, funcionar\n2. huir (de prisa)\n"),
            ("house", "house /hˈaʊs/\nHaus <neut>, Heim <neut> [arch.]\n"
                      "      \"build a house\"  - ein Haus bauen\n"
                      "   Synonyms: {home}\n see: {houses}\n"),
            ("laufen", "laufen /ˈlaʊfn/ <v, intr>\n [sport] run <v>, race\n"
                       "         Note: schnell\n"),
            ("go", "go /ɡoʊ/\nto go\n"),
            ("trademark", "trademark /t/ (TM /t/)\nMarke <fem>\n"),
            ("tm", "trademark /t/ (TM /t/)\nMarke <fem>\n"),
        ]
        glossed = [
            ("huis", "huis /hœys/ <n>\ncasa\n1. een gebouw om in te wonen\n"),
            ("maison", "maison /mɛ.zɔ̃/ <n, fem>\n1. casa 2.\nBâtiment de logis\n 3.\n"
                       "Foyer\n2. linaje, casa\nLignée, famille\n"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            found = corpora.read_dictd_senses(*write_dictd(tmp, "plain", plain))
            found_glossed = corpora.read_dictd_senses(*write_dictd(tmp, "glossed", glossed), True)
        cases = [
            # Numbered senses, remarks in parentheses left out.
            (found, "run", [("correr", ""), ("funcionar", ""), ("huir", "")]),
            # Examples, synonyms and cross-references are no translations;
            # a translation's own tags and labels are dropped.
            (found, "house", [("haus", ""), ("heim", "")]),
            # The headword's part of speech, a label before the line.
            (found, "laufen", [("run", "v"), ("race", "v")]),
            (found, "go", [("to go", "")]),
            (found, "00databaseinfo", None),
            # An abbreviation is no word with its entry's senses.
            (found, "trademark", [("marke", "")]),
            (found, "tm", None),
            # One sense: the first line; the numbered line after it is a
            # gloss in the headword's language.
            (found_glossed, "huis", [("casa", "n")]),
            # Numbered senses each followed by glosses, themselves numbered
            # " 3." at times.
            (found_glossed, "maison", [("casa", "n"), ("linaje", "n"), ("casa", "n")]),
        ]
        for senses, head, expected in cases:
            with self.subTest(head=head):
                self.assertEqual(senses.get(head), expected)


# Fixture evidence: {name: {headword: [(translation, part of speech)]}}.
DICTIONARIES = {
    "eng-spa": {"house": [("casa", "")], "run": [("atropellar", ""), ("correr", "")],
                "dark": [("oscuro", ""), ("oscuridad", "")], "openup": [("abrir", "")],
                "doctor": [("médico", "")], "brother": [("hermano", "")],
                "sister": [("hermana", "")]},
    "spa-eng": {"grande": [("big", ""), ("great", "")]},
    # German agrees with French on "correr", alone on "carrera".
    "eng-deu": {"run": [("laufen", "v"), ("lauf", "")], "file": [("datei", "")]},
    "deu-spa": {"laufen": [("correr", "v")], "lauf": [("carrera", "n")],
                "datei": [("archivo", "n")]},
    "fra-eng": {"courir": [("run", "v")], "fichier": [("file", "n")]},
    "fra-spa": {"courir": [("correr", "v")], "fichier": [("archivo", "n"), ("fichero", "n")]},
}
ENGLISH_PARTS = {"doctor": {"n": 40}, "brother": {"n": 30}, "sister": {"n": 30}, "house": {"n": 50}, "run": {"n": 30, "v": 270}, "dark": {"n": 24, "adj": 100},
                 "big": {"adj": 80}, "great": {"adj": 90}, "file": {"n": 21, "v": 67},
                 "young": {"n": 8, "adj": 109}, "window": {"n": 20}, "open": {"v": 155, "adj": 96},
                 "transformation": {"n": 3}, "nation": {"n": 40}}
SPANISH_LEMMAS = {"médico", "hermano", "hermana", "casa", "correr", "atropellar", "oscuro", "oscuridad", "grande", "carrera",
                  "archivo", "fichero", "abrir", "ventana", "joven", "muchacho", "nuevo", "nueva",
                  "transformación"}


PERSON_NOUNS = {"doctor", "brother", "sister"}
FEMININES = {"médico": "médica", "hermano": "hermana"}


class FixtureTest(unittest.TestCase):
    def setUp(self):
        saved = {name: getattr(bilingual, name) for name in
                 ("dictionary", "english_parts", "spanish_lemmas", "spanish_gender",
                  "english_person_nouns", "spanish_feminine")}
        self.addCleanup(lambda: [setattr(bilingual, k, v) for k, v in saved.items()])
        bilingual.dictionary = lambda name: DICTIONARIES.get(name, {})
        bilingual.english_parts = lambda: ENGLISH_PARTS
        bilingual.spanish_lemmas = lambda: SPANISH_LEMMAS
        bilingual.spanish_gender = lambda noun: inflection.gender_by_ending(noun.split(" ")[0])
        bilingual.english_person_nouns = lambda: PERSON_NOUNS
        bilingual.spanish_feminine = FEMININES.get
        bilingual.evidence.cache_clear()
        self.addCleanup(bilingual.evidence.cache_clear)


class CapitalAbbreviationsTest(FixtureTest):
    HEADLINES = [
        "trademark /tɹˈeɪdmɑːk/ (TM /tˌiːˈɛm/)",
        "GNU's Not Unix /dʒˌiːˌɛnjˈuː/ (GNU /ɡənˈuː/)",
        "gnu /ɡənˈuː/",
        "random access memory (RAM)",
        "acquired immune deficiency syndrome /…/ (AIDS /ˈeɪdz/)",
        "AIDS /ˈeɪdz/ <n>",
        "information technology (IT)",
        "Spanish Communist Party (PCE)",
        "number (No /nˈʌmbə/)",
        "business-to-business (B2B)",
        "carbon (C)",
        "bar (pub) <n>",
        "casa (CASA)",
    ]

    def test_only_abbreviations_of_other_words(self):
        # A headword of its own ("AIDS") is a word the dictionaries
        # translate; a single capital, a word not in capitals and a remark
        # are no such words; English function words and Spanish words in
        # capitals are words of a text written in capitals.
        self.assertEqual(bilingual.capital_abbreviations(self.HEADLINES),
                         ["B2B", "GNU", "PCE", "RAM", "TM"])

    def test_names_are_written_in_capitals_in_the_texts(self):
        # A name is written in capitals more often than otherwise.
        texts = ["The GNU tools and gnu.org; GNU again.", "Heat it. HEAT.", "Do it. Do it. DO it.",
                 "Use git. Git is fast; GIT again.", "The CPU and the Cpu. CPU."]
        self.assertEqual(
            demo_data.capital_names(["CPU", "DO", "GIT", "GNU", "HEAT", "TM"], texts),
            ["CPU", "GNU"])
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "lex.tsv")
            demo_data.write_lexicon(path, {("gnu", "ñu"): 20, ("GNU", "LICENCIA"): 0},
                                    ["GNU", "CPU"])
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        # The name is its own translation, at a cost no other entry has; one
        # whose small-letter form has no entries is left to pass through.
        self.assertEqual(lines[0], "GNU\tGNU\t0")
        self.assertEqual(len(lines), 2)
        self.assertTrue(lines[1].startswith("gnu\tñu\t"))
        self.assertGreater(int(lines[1].split("\t")[2]), 0)

    def test_words_in_capitals_that_translators_translate(self):
        # A placeholder the pairs write in capitals on both sides, in texts
        # that hold small letters, is learnt with its translation; one kept
        # as it is ("DIR"), an acronym whose small letters make no word
        # ("USSR": "URSS") and the words of texts written in capitals ("MENU")
        # are not.
        train = ([("Copy FILE to the DIR.", "Copie FICHERO en el DIR.")] * 3 +
                 [("List the DIR.", "Liste el DIR.")] * 3 +
                 [("Leave the USSR.", "Deje la URSS.")] * 3 +
                 [("OPEN THE MENU", "ABRA EL MENÚ")] * 3)
        english = demo_data.small_letter_words(
            ["a file, the dir, the menu", "USSR and USSR, not ussr"])
        spanish = demo_data.small_letter_words(["un fichero, el dir, el menú, la urss"])
        self.assertEqual(english, {"a", "file", "the", "dir", "menu", "and", "not"})
        self.assertEqual(demo_data.translated_capitals(train, english, spanish),
                         {"FILE": "FICHERO"})

    def test_headlines_of_a_dictionary(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = write_dictd(tmp, "eng-deu", [
                ("00databaseinfo", "00databaseinfo\nabout\n"),
                ("trademark", "trademark /t/ (TM /t/)\nMarke <fem>\n"),
                ("gnu", "gnu /g/"),
            ])
            # The index lists the entry under its abbreviation too.
            with open(paths[0], encoding="utf-8") as f:
                index = f.read().split("\n")
            with open(paths[0], "a", encoding="utf-8") as f:
                f.write("tm\t%s\n" % index[1].split("\t", 1)[1])
            lines = corpora.read_dictd_headlines(*paths)
        # Each entry once, its first line as written.
        self.assertEqual(lines, ["trademark /t/ (TM /t/)", "gnu /g/"])


class PartPairsTest(FixtureTest):
    def test_readings(self):
        cases = [
            ("run", "correr", [(["vblex"], ["vblex"])]),
            ("house", "casa", [(["n"], ["n", "f"], "casa")]),
            ("window", "ventana grande", []),  # which word inflects is unknown
            ("house", "casa de campo", [(["n"], ["n", "f"], "casa# de campo")]),
            # An adjective's lemma is no noun's ending, no feminine.
            ("dark", "oscuro", [(["adj"], ["adj"]), (["n"], ["n", "m"], "oscuro")]),
            ("dark", "oscuridad", [(["n"], ["n", "f"], "oscuridad")]),
            ("big", "nueva", []),
            # A part of speech seen far less often than the word's
            # commonest gives none.
            ("young", "joven", [(["adj"], ["adj"])]),
            ("open", "abrir", [(["vblex"], ["vblex"])]),
            # Reflexive verbs and closed classes make no pairs.
            ("run", "correrse", []),
            ("the", "el", []),
            # A word the lexical database lacks: only where the sentence
            # pairs show it.
            ("openup", "abrir", []),
        ]
        for en, es, expected in cases:
            with self.subTest(en=en, es=es):
                self.assertEqual(bilingual.part_pairs(en, es, ()), expected)
        self.assertEqual(bilingual.part_pairs("email", "correo", (), aligned=True),
                         [(["n"], ["n", "m"], "correo")])


class LemmaPairsTest(FixtureTest):
    SENTENCES = tuple(((("the", "window", "is", "open"), ("la", "ventana", "está", "abierta")),) * 4 +
                      ((("close", "the", "window"), ("cierra", "la", "ventana")),) * 2 +
                      ((("a", "big", "house"), ("una", "casa", "grande")),))

    def test_sources_and_order(self):
        en_es = bilingual.lemma_pairs("en_es", self.SENTENCES)
        translations = {}
        for s_lemma, s_tags, t_lemma, t_tags in en_es:
            translations.setdefault((s_lemma, s_tags[0]), []).append(t_lemma)
        cases = [
            # The pivots agree on "correr", which beats the dictionary's
            # first sense by far ("atropellar" is left out); "carrera" has
            # one pivot only.
            (("run", "vblex"), ["correr"]),
            (("run", "n"), None),
            # Two pivots give "archivo", one "fichero".
            (("file", "n"), ["archivo"]),
            # From the sentence pairs alone.
            (("window", "n"), ["ventana"]),
            (("house", "n"), ["casa"]),
            # Read backwards from the Spanish-English dictionary.
            (("big", "adj"), ["grande"]),
            # A cognate by its ending, where the Spanish word is known.
            (("transformation", "n"), ["transformación"]),
            (("nation", "n"), None),
        ]
        for key, expected in cases:
            with self.subTest(key=key):
                self.assertEqual(translations.get(key), expected)
        es_en = bilingual.lemma_pairs("es_en", self.SENTENCES)
        self.assertIn(("casa", ["n", "f"], "house", ["n"]), es_en)
        self.assertIn(("correr", ["vblex"], "run", ["vblex"]), es_en)

    def test_feminine_of_persons(self):
        en_es = bilingual.lemma_pairs("en_es")
        es_en = bilingual.lemma_pairs("es_en")
        # The feminine after the masculine, both ways; not where it
        # translates a word of its own ("hermana" is "sister").
        self.assertEqual([(p[2], p[3]) for p in en_es if p[0] == "doctor"],
                         [("médico", ["n", "m"]), ("médica", ["n", "f"])])
        self.assertIn(("médica", ["n", "f"], "doctor", ["n"]), es_en)
        self.assertEqual([p[2] for p in en_es if p[0] == "brother"], ["hermano"])
        self.assertEqual([p[2] for p in es_en if p[0] == "hermana"], ["sister"])

    def test_text_of_old_confirms_without_ranking(self):
        # One pivot language gives "fichero" for "file": text of old that
        # holds the two words together confirms the pair (it is no longer a
        # single language's guess) without making it likelier; present-day
        # sentence pairs make it likelier.
        pairs = ((("the", "file"), ("el", "fichero")),) * 3
        alone = bilingual.evidence()
        old = bilingual.evidence((), ((), ()), pairs)
        new = bilingual.evidence(pairs)
        scores = [found.pairs()[("file", "fichero")] for found in (alone, old, new)]
        self.assertIn(("file", "fichero"), alone.lone)
        self.assertNotIn(("file", "fichero"), old.lone)
        self.assertEqual(scores[0], scores[1])
        self.assertGreater(scores[2], scores[1])


class SpellingDictionaryTest(unittest.TestCase):
    AFFIXES = """SET UTF-8
FLAG UTF-8
SFX S Y 2
SFX S 0 s [aeiou]
SFX S 0 es [^aeiou]
SFX G Y 2
SFX G o a o
SFX G o as o
SFX N Y 1
SFX N ca quilla/S ca
SFX R Y 2
SFX R ar o ar
SFX R ar amos ar
"""
    WORDS = ["manteca/NS", "médico/GS", "médico/SG", "mujer/S", "lugar/S", "cantar/R",
             "cantar/S", "casa/S"]

    def test_lemmas_feminines_and_nouns_like_infinitives(self):
        with tempfile.TemporaryDirectory() as tmp:
            dic = os.path.join(tmp, "es.dic")
            with open(os.path.join(tmp, "es.aff"), "w", encoding="utf-8") as f:
                f.write(self.AFFIXES)
            with open(dic, "w", encoding="utf-8") as f:
                f.write("%d\n%s\n" % (len(self.WORDS), "\n".join(self.WORDS)))
            saved = bilingual.HUNSPELL_ES
            cached = (bilingual.spanish_entries, bilingual.spanish_affixes,
                      bilingual.spanish_lemmas, bilingual.spanish_nouns_like_infinitives)

            def clear():
                for function in cached:
                    function.cache_clear()
            bilingual.HUNSPELL_ES = dic
            clear()
            try:
                lemmas = bilingual.spanish_lemmas()
                feminines = {w: bilingual.spanish_feminine(w) for w in ("médico", "manteca", "mujer")}
                like_infinitives = bilingual.spanish_nouns_like_infinitives()
            finally:
                bilingual.HUNSPELL_ES = saved
                clear()
        # Headwords and the nouns derivations make, which take a plural;
        # not the inflected forms ("cantamos", "médicas").
        self.assertEqual(lemmas, {"manteca", "mantequilla", "médico", "mujer", "lugar",
                                  "cantar", "casa"})
        self.assertEqual(feminines, {"médico": "médica", "manteca": None, "mujer": None})
        # Listed only as nouns: "cantar" is a verb too.
        self.assertEqual(like_infinitives, {"mujer", "lugar"})


if __name__ == "__main__":
    unittest.main()

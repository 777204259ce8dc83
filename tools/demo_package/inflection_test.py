#!/usr/bin/env python3
"""Tables of inflected forms in both languages, with small evidence
fixtures in place of the spelling dictionary, the exception lists and the
Spanish text."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inflection  # noqa: E402

# Exception lists as the lexical database writes them (inflected, base).
NOUN_EXCEPTIONS = [("mice", "mouse"), ("formulae", "formula"), ("brethren", "brother"),
                   ("data", "datum")]
VERB_EXCEPTIONS = [("occurred", "occur"), ("occurring", "occur"), ("travelled", "travel"), ("controlled", "control"),
                   ("admitted", "admit")]
ADJECTIVE_EXCEPTIONS = [("better", "good"), ("best", "good"), ("bigger", "big")]

# Spelling-dictionary stems with their forms: the evidence of the stem
# changes, accents and feminines below; "abuelo" spells three forms of a
# would-be "abolir" with "ue", which must not make it change.
STEMS = {
    "empezar": {"empieza", "empiezan", "empiezo", "empiece"},
    "pedir": {"pide", "piden", "pido", "pida"},
    "sentir": {"siente", "sienten", "sienta", "sientan"},
    "seguir": {"sigue", "siguen", "sigo", "siga", "sigan"},
    # "segar": the forms of "seguir" with "ie".
    "segar": {"siego", "siegue", "sieguen", "siega", "siegan"},
    "enviar": {"envía", "envían", "envío", "envíe"},
    "guiar": {"guía", "guían", "guíe"},
    "abuelo": {"abuela", "abuelas", "abuelos"},
    "profesor": {"profesora", "profesoras", "profesores"},
    "espaciar": {"espacia", "espacian"},
    # A verb the dictionary conjugates is judged by its own forms, whatever
    # other words spell the regular ones ("rende", "renden").
    "rendir": {"rindo", "rindes", "rinde", "rinden", "rinda", "rindas", "rindan", "rindió",
               "rendimos", "rendido"},
    "render": {"rendo", "rendes", "rende", "renden", "renda", "rendas", "rendan"},
}
# Spanish text: determiners before nouns.
SENTENCES = [
    ["el", "agua", "está", "fría"], ["bebe", "el", "agua"], ["las", "aguas", "del", "río"],
    ["el", "estudiante", "lee"], ["un", "estudiante"], ["la", "estudiante", "lee"],
    ["una", "estudiante", "nueva"], ["la", "mano"], ["el", "tema"], ["los", "temas"],
]


def english():
    return inflection.English(NOUN_EXCEPTIONS, VERB_EXCEPTIONS, ADJECTIVE_EXCEPTIONS)


def spanish():
    return inflection.Spanish(STEMS, SENTENCES)


class EnglishTest(unittest.TestCase):
    def test_forms(self):
        cases = [
            # Irregular verbs, with a prefix too, and the modals.
            ("go", "vblex past", "went"), ("go", "vblex pp", "gone"),
            ("go", "vblex pri p3 sg", "goes"), ("rewrite", "vblex pp", "rewritten"),
            ("outrun", "vblex past", "outran"), ("be", "vbser pres", "are"),
            ("be", "vbser pri p3 sg", "is"), ("be", "vbser past", "was"),
            ("have", "vbhaver pri p3 sg", "has"), ("can", "vaux past", "could"),
            ("can", "vaux pp", None), ("take#  off", "vblex past", "took  off"),
            ("still have# not heard", "vblex past", "still had not heard"),
            ("there is", "vblex past", "there was"), ("# off", "vblex past", None),
            # Regular verbs: doubling, "e" dropped, "y" to "i".
            ("stop", "vblex past", "stopped"), ("stop", "vblex ger", "stopping"),
            ("occur", "vblex ger", "occurring"), ("admit", "vblex pp", "admitted"),
            ("travel", "vblex past", "traveled"), ("control", "vblex ger", "controlling"),
            ("visit", "vblex past", "visited"),
            ("open", "vblex ger", "opening"), ("make", "vblex ger", "making"),
            ("die", "vblex ger", "dying"), ("see", "vblex ger", "seeing"),
            ("try", "vblex past", "tried"), ("play", "vblex past", "played"),
            ("carry", "vblex pri p3 sg", "carries"), ("watch", "vblex pri p3 sg", "watches"),
            ("panic", "vblex past", "panicked"),
            # Nouns.
            ("mouse", "n pl", "mice"), ("datum", "n pl", "data"), ("data", "n pl", "data"),
            ("formula", "n pl", "formulas"),
            ("brother", "n pl", "brothers"), ("child", "n pl", "children"),
            ("policeman", "n pl", "policemen"), ("human", "n pl", "humans"),
            ("city", "n pl", "cities"), ("day", "n pl", "days"), ("box", "n pl", "boxes"),
            ("analysis", "n pl", "analyses"), ("trousers", "n pl", "trousers"),
            ("paper pulp", "n pl", "paper pulps"), ("city", "n sg", "city"),
            # Adjectives.
            ("good", "adj sint comp", "better"), ("big", "adj sint sup", "biggest"),
            ("happy", "adj sint comp", "happier"), ("large", "adj sint sup", "largest"),
            ("red", "adj", "red"),
            # Personal pronouns.
            ("prpers", "prn subj p1 mf pl", "we"), ("prpers", "prn obj p3 f sg", "her"),
        ]
        inflection.use("en", english())
        for lemma, tags, form in cases:
            with self.subTest(lemma=lemma, tags=tags):
                self.assertEqual(inflection.inflect("en", lemma, tags.split()), form)


class SpanishVerbTest(unittest.TestCase):
    def test_forms(self):
        cases = [
            # Regular, and the consonant spelt to keep its sound.
            ("hablar", "pri p1 sg", "hablo"), ("hablar", "pii p1 pl", "hablábamos"),
            ("hablar", "fti p3 pl", "hablarán"), ("hablar", "cni p1 sg", "hablaría"),
            ("comer", "ifi p3 pl", "comieron"), ("vivir", "pri p1 pl", "vivimos"),
            ("vivir", "imp p2 pl", "vivid"), ("hablar", "pis p1 pl", "habláramos"),
            ("buscar", "ifi p1 sg", "busqué"), ("pagar", "prs p3 sg", "pague"),
            ("averiguar", "prs p3 sg", "averigüe"), ("coger", "pri p1 sg", "cojo"),
            ("conocer", "pri p1 sg", "conozco"), ("vencer", "prs p3 pl", "venzan"),
            ("construir", "pri p3 pl", "construyen"), ("construir", "ifi p3 sg", "construyó"),
            ("construir", "pri p1 pl", "construimos"), ("leer", "ifi p3 pl", "leyeron"),
            ("leer", "pp m sg", "leído"), ("leer", "ger", "leyendo"),
            ("gruñir", "ifi p3 sg", "gruñó"),
            # Stem changes and accents the evidence shows, and none without.
            ("empezar", "pri p3 sg", "empieza"), ("empezar", "ifi p1 sg", "empecé"),
            ("empezar", "pri p1 pl", "empezamos"), ("pedir", "pri p3 pl", "piden"),
            ("pedir", "ifi p3 sg", "pidió"), ("pedir", "ger", "pidiendo"),
            ("pedir", "pri p1 pl", "pedimos"), ("sentir", "pri p1 sg", "siento"),
            ("sentir", "ifi p3 pl", "sintieron"), ("sentir", "prs p1 pl", "sintamos"),
            ("seguir", "pri p1 sg", "sigo"), ("seguir", "ifi p3 sg", "siguió"),
            ("enviar", "pri p1 sg", "envío"), ("enviar", "pri p1 pl", "enviamos"),
            ("guiar", "pri p3 sg", "guía"), ("cambiar", "pri p3 sg", "cambia"),
            ("pensar", "pri p3 sg", "pensa"), ("abolir", "pri p3 sg", "abole"),
            ("jugar", "pri p3 sg", "juega"), ("dormir", "ger", "durmiendo"),
            ("morir", "pp f sg", "muerta"), ("rendir", "pri p3 sg", "rinde"),
            ("rendir", "ger", "rindiendo"),
            # Irregular verbs and their compounds.
            ("ser", "pri p1 sg", "soy"), ("ser", "pis p3 sg", "fuera"),
            ("ir", "pii p1 pl", "íbamos"), ("ir", "prs p1 pl", "vayamos"),
            ("estar", "ifi p3 pl", "estuvieron"), ("estar", "pis p1 pl", "estuviéramos"),
            ("haber", "pri p3 sg", "ha"), ("haber", "prs p3 sg", "haya"),
            ("tener", "fti p1 sg", "tendré"), ("tener", "pri p2 sg", "tienes"),
            ("mantener", "imp p2 sg", "mantén"), ("obtener", "ifi p3 sg", "obtuvo"),
            ("hacer", "ifi p3 sg", "hizo"), ("deshacer", "pp m sg", "deshecho"),
            ("satisfacer", "fti p3 sg", "satisfará"), ("decir", "fti p3 sg", "dirá"),
            ("decir", "ger", "diciendo"), ("predecir", "imp p2 sg", "predice"),
            ("poder", "pri p3 pl", "pueden"), ("poder", "ifi p1 sg", "pude"),
            ("poner", "pp f pl", "puestas"), ("proponer", "prs p3 sg", "proponga"),
            ("venir", "pri p3 sg", "viene"), ("venir", "ifi p3 pl", "vinieron"),
            ("querer", "fti p3 sg", "querrá"), ("saber", "pri p1 sg", "sé"),
            ("saber", "prs p3 sg", "sepa"), ("caber", "pri p1 sg", "quepo"),
            ("dar", "prs p3 sg", "dé"), ("dar", "ifi p3 sg", "dio"), ("ver", "ifi p3 sg", "vio"),
            ("ver", "pp m sg", "visto"), ("prever", "ifi p3 sg", "previó"),
            ("oír", "pri p3 pl", "oyen"), ("oír", "fti p1 sg", "oiré"),
            ("traer", "ifi p3 pl", "trajeron"), ("caer", "prs p1 sg", "caiga"),
            ("conducir", "pri p1 sg", "conduzco"), ("traducir", "ifi p3 pl", "tradujeron"),
            ("salir", "fti p3 sg", "saldrá"), ("valer", "pri p1 sg", "valgo"),
            ("andar", "ifi p3 sg", "anduvo"), ("reír", "pri p3 sg", "ríe"),
            ("devolver", "pp m sg", "devuelto"), ("devolver", "pri p3 sg", "devuelve"),
            ("describir", "pp m pl", "descritos"), ("abrir", "pp f sg", "abierta"),
            ("adquirir", "pri p3 sg", "adquiere"),
        ]
        inflection.use("es", spanish())
        for lemma, tags, form in cases:
            with self.subTest(lemma=lemma, tags=tags):
                self.assertEqual(inflection.inflect("es", lemma, ["vblex"] + tags.split()), form)

    def test_pronominal_and_multiword(self):
        inflection.use("es", spanish())
        cases = [
            ("lavarse", "vblex pron inf", "lavarse"), ("lavar", "vblex pron ger", "lavándose"),
            ("lavar", "vblex pron pri p1 sg", "me lavo"), ("lavar", "vblex pron imp p2 sg", "lávate"),
            ("lavar", "vblex pron imp p2 pl", "lavaos"), ("vestir", "vblex pron imp p2 pl", "vestíos"),
            ("lavar", "vblex pron imp p1 pl", "lavémonos"),
            ("acostarse", "vblex pri p3 pl", "se acostan"), ("poner# en marcha", "vblex ifi p3 sg",
                                                             "puso en marcha"),
            ("probablemente poder", "vbmod pri p3 sg", "probablemente puede"),
            ("haber que", "vbmod pri p3 sg", "hay que"), ("haber que", "vbmod ifi p3 sg", "hubo que"),
            ("no dar# tregua", "vblex ifi p3 sg", "no dio tregua"), ("hay", "vblex inf", None),
        ]
        for lemma, tags, form in cases:
            with self.subTest(lemma=lemma, tags=tags):
                self.assertEqual(inflection.inflect("es", lemma, tags.split()), form)


class SpanishNounTest(unittest.TestCase):
    def test_plural_and_feminine(self):
        cases = [
            ("canción", "n f pl", "canciones"), ("joven", "n mf pl", "jóvenes"),
            ("examen", "n m pl", "exámenes"), ("lápiz", "n m pl", "lápices"),
            ("autobús", "n m pl", "autobuses"), ("crisis", "n f pl", "crisis"),
            ("mes", "n m pl", "meses"), ("sofá", "n m pl", "sofás"), ("rey", "n m pl", "reyes"),
            ("robot", "n m pl", "robots"), ("PC", "n acr m pl", "PC"),
            ("régimen", "n m pl", "regímenes"),
            ("sistema operativo", "n m pl", "sistemas operativos"),
            ("base# de datos", "n f pl", "bases de datos"), ("# de datos", "n f pl", None),
            ("rojo", "adj f sg", "roja"), ("rojo", "adj f pl", "rojas"),
            ("trabajador", "adj f sg", "trabajadora"), ("alemán", "adj f pl", "alemanas"),
            ("inglés", "adj f sg", "inglesa"), ("inglés", "adj m pl", "ingleses"),
            ("feliz", "adj f pl", "felices"), ("mejor", "adj f sg", "mejor"),
            ("grande", "adj f sg", "grande"), ("cortés", "adj f sg", "cortés"),
            ("rápido", "adj sup m sg", "rapidísimo"), ("sendos", "adj f pl", "sendas"),
            ("aquel", "det dem f pl", "aquellas"), ("muchos", "prn tn f pl", "muchas"),
            ("prpers", "prn tn p1 f pl", "nosotras"), ("prpers", "prn pro p3 f sg", "la"),
        ]
        inflection.use("es", spanish())
        for lemma, tags, form in cases:
            with self.subTest(lemma=lemma, tags=tags):
                self.assertEqual(inflection.inflect("es", lemma, tags.split()), form)

    def test_gender(self):
        inflection.use("es", spanish())
        cases = [
            # From the text: "el agua" says nothing, "las aguas" does.
            ("agua", "f"), ("estudiante", "mf"), ("tema", "m"),
            # From the endings and their exceptions.
            ("mano", "f"), ("día", "m"), ("problema", "m"), ("canción", "f"),
            ("ciudad", "f"), ("libro", "m"), ("costumbre", "f"), ("paisaje", "m"),
            ("artista", "mf"), ("base de datos", "f"), ("123", None),
        ]
        for noun, gender in cases:
            with self.subTest(noun=noun):
                self.assertEqual(inflection.spanish_gender(noun), gender)

    def test_noun_in_a_gender(self):
        """A noun asked in a gender not its own has no form, but for the
        feminine of a person that the evidence spells."""
        inflection.use("es", spanish())
        cases = [
            ("libro", "n m sg", "libro"), ("libro", "n f sg", None), ("mano", "n m pl", None),
            ("mano", "n f pl", "manos"), ("estudiante", "n f pl", "estudiantes"),
            ("estudiante", "n m sg", "estudiante"), ("profesor", "n f pl", "profesoras"),
            ("espacio", "n f sg", None), ("libro", "n sg", None),
        ]
        for lemma, tags, form in cases:
            with self.subTest(lemma=lemma, tags=tags):
                self.assertEqual(inflection.inflect("es", lemma, tags.split()), form)


class SpanishNounOrAdjectiveTest(unittest.TestCase):
    def test_mostly_noun(self):
        """A word that is a noun and an adjective in the dictionaries is a
        noun only where the spelling dictionary gives an "-o" word no "-a"
        form, or the text writes it mostly as a plain noun."""
        stems = {"blanco": {"blanca", "blancos", "blancas"}, "modo": {"modos"}}
        sentences = ([["la", "llave", "de", "la", "puerta"]] * 3 + [["una", "llave", "."]] * 2 +
                     [["la", "llave", "maestra"]] * 10 + [["es", "grande", "."]] * 9 +
                     [["lo", "grande", "."]] + [["el", "grande", "."]] * 2 +
                     [["el", "útil", "."]] * 4 + [["es", "libre"]] * 3 + [["el", "libre", "."]])
        spanish = inflection.Spanish(stems, sentences)
        cases = [
            # The spelling dictionary, whatever the text says.
            ("modo", True), ("blanco", False),
            # The text: 5 of 15 "llave" plain nouns; 2 of 12 "grande";
            # "útil" and "libre" too rare to tell.
            ("llave", True), ("grande", False), ("útil", False), ("libre", False),
            ("casa", False),
        ]
        for word, noun in cases:
            with self.subTest(word=word):
                self.assertEqual(spanish.mostly_noun(word), noun)


class StressTest(unittest.TestCase):
    def test_suffix_keeps_the_stress(self):
        cases = [("joven", "es", "jóvenes"), ("canción", "es", "canciones"),
                 ("lava", "te", "lávate"), ("comiendo", "se", "comiéndose"),
                 ("país", "es", "países"),
                 ("cuida", "te", "cuídate")]
        for word, suffix, form in cases:
            with self.subTest(word=word):
                self.assertEqual(inflection.with_suffix(word, suffix), form)


class HunspellTest(unittest.TestCase):
    def test_affixes_expand(self):
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            aff = os.path.join(tmp, "t.aff")
            dic = os.path.join(tmp, "t.dic")
            with open(aff, "w", encoding="utf-8") as f:
                f.write("SET UTF-8\nFLAG UTF-8\n"
                        "PFX p Y 1\nPFX p 0 re .\n"
                        "SFX S Y 2\nSFX S 0 s [aeiou]\nSFX S 0 es [^aeiou]\n"
                        "SFX G Y 1\nSFX G o a/S o\n"
                        "SFX R Y 1\nSFX R ar a ar\n"
                        # A stem change that strips as much as the
                        # shortest stem it names, and a prefix that
                        # replaces a first letter.
                        "SFX I Y 1\nSFX I errar ierro errar\n"
                        "PFX i Y 1\nPFX i e ine e\n")
            with open(dic, "w", encoding="utf-8") as f:
                f.write("6\nniño/GS\nhacer/p\ncontar/pR\ncerrar/I\nerrar/I\ne/i\n")
            stems = inflection.read_hunspell(aff, dic)
        self.assertEqual(stems["niño"], {"niño", "niños", "niña", "niñas"})
        self.assertEqual(stems["hacer"], {"hacer", "rehacer"})
        self.assertEqual(stems["contar"], {"contar", "conta", "recontar", "reconta"})
        # A rule leaves a letter of the word: no "ierro" of "errar", no
        # "ine" of "e".
        self.assertEqual(stems["cerrar"], {"cerrar", "cierro"})
        self.assertEqual(stems["errar"], {"errar"})
        self.assertEqual(stems["e"], {"e"})


if __name__ == "__main__":
    unittest.main()

"""English and Spanish inflection of the demo data's lemmas.

A word is asked for as a lemma and its tags, the part of speech first:
nouns "n" (+ "m"/"f"/"mf" in Spanish, + "sg"/"pl"), adjectives "adj" (+
gender, number; English "comp"/"sup"), verbs "vblex"/"vbmod"/"vbser"/
"vbhaver"/"vaux" with "inf", "ger", "pp" (+ gender and number in Spanish),
and the finite tenses: Spanish "pri", "ifi", "pii", "fti", "cni", "prs",
"pis", "imp" with "p1"/"p2"/"p3" and "sg"/"pl"; English "pres", "past" and
"pri p3 sg". Closed-class words (determiners, pronouns, ...) are spelt as
their lemma, a Spanish one agreeing in gender and number. A form is None
where there is none (an English modal's participle) or where the asked
gender is not the Spanish noun's.

English irregulars come from the table below and the exception lists of an
English lexical database (inflected form and base a line). Spanish verbs
conjugate by rule, with a table of the irregular ones; whether a verb
changes its stem ("pensar": "piensa"), or accents a weak vowel
("enviar": "envía"), is decided from evidence: the word forms of a
spelling dictionary (its stems expanded with their affix rules, see
read_hunspell) and of Spanish text. Spanish text also tells the gender of
nouns (the determiners before them), with the endings as the fallback.
"""

import collections
import re

import debian_files

# --- Spelling of Spanish stress ---------------------------------------------

ACUTE = {"a": "á", "e": "é", "i": "í", "o": "ó", "u": "ú"}
PLAIN = {v: k for k, v in ACUTE.items()}
VOWELS = set("aeiouáéíóúü")
STRONG = set("aeoáéó")


def strip_accents(word):
    return "".join(PLAIN.get(c, c) for c in word)


def nuclei(word):
    """The vowel groups of a Spanish word, each (first index, last index):
    the syllables' nuclei. A "u" between "q"/"g" and "e"/"i" is silent;
    two strong vowels, or an accented weak one, are two syllables."""
    groups = []
    i = 0
    n = len(word)
    while i < n:
        c = word[i]
        if c in VOWELS and not (c == "u" and i > 0 and word[i - 1] in "qg" and i + 1 < n and
                                word[i + 1] in "eéií"):
            start = i
            while i + 1 < n and word[i + 1] in VOWELS:
                a, b = word[i], word[i + 1]
                if (a in STRONG and b in STRONG) or b in "íú" or (a in "íú"):
                    break
                i += 1
            groups.append((start, i))
        elif c == "y" and i > 0 and word[i - 1] in VOWELS and (i + 1 == n or word[i + 1] not in VOWELS):
            # "rey", "hoy": the "y" closes the vowel before it.
            if groups and groups[-1][1] == i - 1:
                groups[-1] = (groups[-1][0], i)
        i += 1
    return groups


def stressed_vowel(word):
    """The index of the vowel that carries the stress of `word`."""
    for i, c in enumerate(word):
        if c in "áéíóú":
            return i
    groups = nuclei(word)
    if not groups:
        return None
    if len(groups) == 1 or word[-1] not in "aeiouns" or word.endswith("y"):
        group = groups[-1]
    else:
        group = groups[-2]
    return nucleus_vowel(word, group)


def nucleus_vowel(word, group):
    start, end = group
    for i in range(start, end + 1):
        if word[i] in STRONG:
            return i
    # Two weak vowels ("cui", "ui"): the stress goes on the second.
    last = end if word[end] in VOWELS else end - 1
    return last


def place_stress(word, stressed):
    """`word` with its accents rewritten so that the vowel at index
    `stressed` carries the stress: written only where the rules would
    stress another vowel ("jóvenes", "países"), none for None."""
    plain = strip_accents(word)
    if stressed is None or stressed_vowel(plain) == stressed:
        return plain
    return plain[:stressed] + ACUTE.get(plain[stressed], plain[stressed]) + plain[stressed + 1:]


def with_suffix(word, suffix):
    """`word` + `suffix` keeping the stress of `word` ("joven" + "es":
    "jóvenes", "canción" + "es": "canciones", "lava" + "te": "lávate")."""
    stressed = stressed_vowel(word)
    return place_stress(word + suffix, stressed)


# --- Spanish nouns and adjectives -------------------------------------------

# Plurals whose stress moves.
IRREGULAR_PLURALS = {"régimen": "regímenes", "espécimen": "especímenes",
                     "carácter": "caracteres"}


def spanish_plural(word):
    if not word:
        return word
    if word in IRREGULAR_PLURALS:
        return IRREGULAR_PLURALS[word]
    if " " in word:
        return spanish_phrase_plural(word)
    if len(word) > 1 and word.isupper():
        return word  # an acronym: "los PC"
    lower = word.lower()
    stressed = stressed_vowel(lower)
    if lower.endswith(("s", "x")):
        if stressed is not None and stressed >= len(lower) - 2 and lower[stressed] in "áéíóú":
            return with_suffix(word, "es")  # "inglés": "ingleses", "autobús": "autobuses"
        if len(nuclei(lower)) == 1:
            return word + "es"  # "mes": "meses", "tos": "toses"
        return word  # "lunes", "crisis", "tórax"
    if lower.endswith("z"):
        return with_suffix(word[:-1] + "c", "es")
    if lower[-1] in "áéó":
        return word + "s"
    if lower[-1] in "íú":
        return word + "es"
    if lower[-1] in "aeiou":
        return word + "s"
    if lower.endswith("y"):
        return word + "es"  # "rey": "reyes"
    if lower[-1] in "lrndj" or lower.endswith("ch"):
        return with_suffix(word, "es")  # "joven": "jóvenes", "sándwich": "sándwiches"
    return word + "s"  # "robot": "robots", "chip": "chips", "club": "clubs"


# Words of a Spanish phrase that do not agree with its head.
PHRASE_BREAKS = {"de", "del", "a", "al", "en", "por", "para", "con", "sin", "y", "o", "sobre"}


def spanish_phrase_plural(phrase):
    """"orden sucesorio": "órdenes sucesorios"; the words after a
    preposition stay."""
    words = phrase.split(" ")
    out = []
    agreeing = True
    for k, w in enumerate(words):
        if k > 0 and w.lower() in PHRASE_BREAKS:
            agreeing = False
        out.append(spanish_plural(w) if agreeing and w else w)
    return " ".join(out)


# Adjectives in -or that are the same in both genders.
INVARIABLE_OR = {"mejor", "peor", "mayor", "menor", "superior", "inferior", "exterior", "interior",
                 "anterior", "posterior", "ulterior", "citerior", "multicolor", "incoloro"}
# Adjectives in -és that are no nationality.
INVARIABLE_ES = {"cortés", "descortés"}


def spanish_feminine(word):
    """The feminine of a Spanish adjective (or a noun of a person)."""
    if " " in word:
        head, _, rest = word.partition(" ")
        return spanish_feminine(head) + " " + rest
    lower = word.lower()
    if lower.endswith("o"):
        return word[:-1] + "a"
    if lower in INVARIABLE_OR or lower in INVARIABLE_ES:
        return word
    if lower.endswith("or"):
        return word + "a"
    if lower.endswith(("ón", "án", "ín", "és")):
        return place_stress(word + "a", None)
    if lower.endswith(("ete", "ote")) and len(nuclei(lower)) > 2:
        return word[:-1] + "a"  # "regordete", "grandote"
    return word


def spanish_superlative(word):
    """"rápido": "rapidísimo", "amable": "amabilísimo"."""
    base = strip_accents(word)
    if base.endswith("ble"):
        base = base[:-3] + "bil"
    elif base[-1:] in "aeo":
        base = base[:-1]
    if base.endswith("c"):
        base = base[:-1] + "qu"
    elif base.endswith("g"):
        base = base[:-1] + "gu"
    elif base.endswith("z"):
        base = base[:-1] + "c"
    return base + "ísimo"


def spanish_adjective(lemma, gender, number, superlative=False):
    if lemma.endswith("os") and len(lemma) > 3 and lemma[-3] not in VOWELS:
        if number == "pl":
            # A lemma in the plural ("sendos", "muchos").
            return lemma[:-2] + "as" if gender == "f" else lemma
        lemma = lemma[:-1]
    word = spanish_superlative(lemma) if superlative else lemma
    if gender == "f":
        word = spanish_feminine(word)
    return spanish_plural(word) if number == "pl" else word


# Nouns whose ending tells the wrong gender.
MASCULINE_A = {
    "día", "mapa", "problema", "sistema", "programa", "tema", "idioma", "clima", "planeta",
    "poema", "dilema", "esquema", "drama", "fantasma", "diploma", "lema", "sofá", "papá",
    "pijama", "síntoma", "teorema", "enigma", "dogma", "panorama", "prisma", "aroma",
    "carisma", "trauma", "emblema", "estigma", "paradigma", "diagrama", "telegrama",
    "crucigrama", "holograma", "cometa", "tranvía", "sonograma", "organigrama", "cinema",
    "axioma", "fonema", "lexema", "morfema", "sema", "reuma", "magma", "karma", "puma",
    "yoga", "koala", "monarca", "patriarca", "jerarca", "delta", "alfa", "beta", "gamma",
    "omega", "sigma", "zulú", "profeta",
}
# Nouns of persons in "-a" of either gender.
EITHER_A = {"guardia", "policía", "pirata", "atleta", "poeta", "idiota", "psiquiatra", "pediatra",
            "colega", "astronauta", "turista", "deportista", "periodista", "artista"}
FEMININE_O = {"mano", "foto", "moto", "libido", "dinamo", "seo", "nao", "polio",
              "virago"}
FEMININE_OTHER = {"mujer", "flor", "labor", "coliflor", "piel", "miel", "sal", "cárcel", "señal", "ley",
                  "red", "pared", "sed", "vez", "voz", "paz", "luz", "cruz", "nariz", "raíz",
                  "imagen", "razón", "sartén", "col", "tez", "hez", "nuez", "faz", "perdiz",
                  "lombriz", "matriz", "cicatriz", "actriz", "emperatriz", "directriz", "codorniz",
                  "noche", "gente", "leche", "clase", "calle", "llave", "nube", "fuente",
                  "muerte", "suerte", "mente", "parte", "frase", "base", "sangre", "carne",
                  "tarde", "nave", "fe", "sede", "torre", "hambre", "costumbre", "serie",
                  "especie", "superficie", "tos", "mies", "res", "crisis", "tesis", "dosis",
                  "hipótesis", "síntesis", "catarsis", "diócesis"}
MASCULINE_OTHER = {"pez", "ajedrez", "lápiz", "maíz", "arroz", "disfraz", "tapiz", "barniz",
                   "matiz", "desliz", "césped", "ataúd", "alud", "análisis", "paréntesis",
                   "éxtasis", "énfasis", "oasis", "génesis", "avestruz", "antifaz", "cáliz",
                   "regaliz", "altavoz", "arcoíris", "enjambre", "alambre", "calambre", "hombre",
                   "nombre", "fiambre", "estambre", "pelambre", "corazón", "camión", "avión",
                   "millón", "balón", "botón", "jabón", "ratón", "melón", "limón", "salón",
                   "cañón", "montón", "sillón", "escalón", "pulmón", "bastón", "león", "galeón",
                   "tiburón", "colchón", "buzón", "rincón", "tazón", "cajón", "algodón",
                   "carbón", "tacón", "terrón", "peatón", "guion", "guión", "gorrión",
                   "sarampión", "ión", "anfitrión", "virus", "campus",
                   "bus", "autobús", "mes", "país", "dios", "interés", "revés", "ciprés"}
FEMININE_ENDINGS = ("ión", "zón", "dad", "tad", "tud", "ud", "umbre", "ie", "sis", "itis", "ez",
                    "triz", "a", "á")

MASCULINE_DETERMINERS = {"el", "los", "un", "unos", "del", "al", "este", "estos", "ese", "esos",
                         "aquel", "aquellos", "nuestro", "nuestros", "vuestro", "vuestros",
                         "ningún", "algún", "otro", "otros", "primer", "mismo", "mismos",
                         "todo", "todos", "nuevo", "nuevos", "propio", "propios", "cuyo",
                         "cuyos", "dicho", "dichos", "mucho", "muchos", "poco", "pocos",
                         "tanto", "tantos", "cuánto", "cuántos", "cierto", "ciertos"}
FEMININE_DETERMINERS = {"la", "las", "una", "unas", "esta", "estas", "esa", "esas", "aquella",
                        "aquellas", "nuestra", "nuestras", "vuestra", "vuestras", "ninguna",
                        "alguna", "otra", "otras", "primera", "misma", "mismas", "toda",
                        "todas", "nueva", "nuevas", "propia", "propias", "cuya", "cuyas",
                        "dicha", "dichas", "mucha", "muchas", "poca", "pocas", "tanta",
                        "tantas", "cuánta", "cuántas", "cierta", "ciertas"}
# Before a feminine noun stressed on an opening "a" ("el agua", "un
# arma") these say nothing of its gender.
A_STRESSED_BEFORE = {"el", "un", "del", "al", "algún", "ningún"}
# Below this share the rarer gender of a noun is taken for noise.
MIXED_SHARE = 0.25
# What follows a noun that stands as one (see Spanish.mostly_noun).
AFTER_NOUN = {"de", "del", "que", ".", ",", ";", ":", "!", "?", ")", "y", "e", "o", "en", "es",
              "está", "son", "están", "era", "fue", "para", "por", "con", "a", "al", "se", "no",
              "como", "sin", "sobre", "entre", "desde", "hasta", "cuando", "si", "pero", "ha",
              "han", "había"}
# A word written so this share of the times and this often is a noun.
PLAIN_NOUN_SHARE = 0.2
MIN_NOUN_EVIDENCE = 5


def opens_with_stressed_a(word):
    plain = word[1:] if word.startswith("h") else word
    if not plain or strip_accents(plain[0]) != "a":
        return False
    stressed = stressed_vowel(word)
    return stressed == (1 if word.startswith("h") else 0)


def gender_by_ending(word):
    if word in EITHER_A:
        return "mf"
    if word in MASCULINE_A or word in MASCULINE_OTHER:
        return "m"
    if word in FEMININE_O or word in FEMININE_OTHER:
        return "f"
    if word.endswith(("ista", "ante", "ente")):
        return "mf" if word.endswith("ista") else "m"
    if word.endswith("grama"):
        return "m"
    if word.endswith(FEMININE_ENDINGS):
        return "f"
    return "m"


# --- Spanish verbs ------------------------------------------------------------

PERSONS = [("p1", "sg"), ("p2", "sg"), ("p3", "sg"), ("p1", "pl"), ("p2", "pl"), ("p3", "pl")]
ENDINGS = {
    "ar": {
        "pri": ["o", "as", "a", "amos", "áis", "an"],
        "ifi": ["é", "aste", "ó", "amos", "asteis", "aron"],
        "pii": ["aba", "abas", "aba", "ábamos", "abais", "aban"],
        "prs": ["e", "es", "e", "emos", "éis", "en"],
    },
    "er": {
        "pri": ["o", "es", "e", "emos", "éis", "en"],
        "ifi": ["í", "iste", "ió", "imos", "isteis", "ieron"],
        "pii": ["ía", "ías", "ía", "íamos", "íais", "ían"],
        "prs": ["a", "as", "a", "amos", "áis", "an"],
    },
    "ir": {
        "pri": ["o", "es", "e", "imos", "ís", "en"],
        "ifi": ["í", "iste", "ió", "imos", "isteis", "ieron"],
        "pii": ["ía", "ías", "ía", "íamos", "íais", "ían"],
        "prs": ["a", "as", "a", "amos", "áis", "an"],
    },
}
FUTURE = ["é", "ás", "á", "emos", "éis", "án"]
CONDITIONAL = ["ía", "ías", "ía", "íamos", "íais", "ían"]
# The persons whose stem carries the stress in the present (where "e"
# becomes "ie", "o" becomes "ue").
STRESSED_STEM = {0, 1, 2, 5}
CLITICS = ["me", "te", "se", "nos", "os", "se"]


class Verb:
    """The forms of one Spanish verb: `stem` the infinitive without its
    ending `kind` ("ar", "er", "ir"); `change` the stem change ("ie",
    "ue", "i", "ie-i", "ue-u" or None, see strong_change and
    weak_change), `accent` whether the stem's last weak vowel takes the
    stress ("envío"); `table` the forms and stems that replace the
    computed ones (see IRREGULAR)."""

    def __init__(self, stem, kind, change=None, accent=False, table=None):
        self.stem, self.kind, self.change, self.accent = stem, kind, change, accent
        self.table = table or {}

    def infinitive(self):
        return self.table.get("inf", self.stem + self.kind)


def changed_stem(stem, change):
    """The stem with its last "e"/"o"/"u"/"i" changed ("pens" + "ie":
    "piens", "cont" + "ue": "cuent", "jug" + "ue": "jueg", "ped" + "i":
    "pid", "dorm" + "u": "durm")."""
    for i in range(len(stem) - 1, -1, -1):
        c = stem[i]
        if c in "aeiou":
            if c == "u" and i > 0 and stem[i - 1] in "qg":
                continue
            if change == "ie" and c in "ei":
                new = "ie"
            elif change == "ue" and c in "ou":
                new = "ue"
                if c == "o" and i == 0:
                    new = "hue"  # "oler": "huele"
                elif c == "o" and stem[i - 1:i] == "g":
                    new = "üe"  # "agorar": "agüero"
            elif change == "i" and c == "e":
                new = "i"
            elif change == "u" and c == "o":
                new = "u"
            else:
                return None
            if change == "ie" and i == 0:
                new = "ye"  # "errar": "yerra"
            return stem[:i] + new + stem[i + 1:]
    return None


def accented_stem(stem):
    """"envi": "enví", "continu": "continú", "reun": "reún", "ais": "aís"."""
    for i in range(len(stem) - 1, -1, -1):
        if stem[i] in "iu" and not (stem[i] == "u" and i > 0 and stem[i - 1] in "qg"):
            return stem[:i] + ACUTE[stem[i]] + stem[i + 1:]
        if stem[i] in "aeo":
            return None
    return None


def join_stem(stem, ending, kind):
    """Stem + ending with the spelling changes of the consonant before a
    front or back vowel, and "i" between vowels written "y"."""
    first = ending[:1]
    front = first in ("e", "é", "i", "í")
    if kind == "ar" and front:
        if stem.endswith("c"):
            stem = stem[:-1] + "qu"
        elif stem.endswith("gu"):
            stem = stem[:-2] + "gü"
        elif stem.endswith("g"):
            stem = stem[:-1] + "gu"
        elif stem.endswith("z"):
            stem = stem[:-1] + "c"
    elif kind in ("er", "ir") and first in ("a", "o", "á", "ó"):
        if stem.endswith("qu"):
            stem = stem[:-2] + "c"
        elif stem.endswith("gu") and kind == "ir":
            stem = stem[:-2] + "g"  # "seguir": "sigo"
        elif stem.endswith("g"):
            stem = stem[:-1] + "j"  # "coger": "cojo"
        elif stem.endswith("c") and len(stem) > 1 and stem[-2] not in VOWELS:
            stem = stem[:-1] + "z"  # "vencer": "venzo"
        elif stem.endswith("c"):
            stem = stem[:-1] + "zc"  # "conocer": "conozco"
    if stem.endswith(("ñ", "ll")):
        if ending.startswith("ie") or ending.startswith("ió"):
            ending = ending[1:]  # "gruñir": "gruñó", "bullir": "bulló"
    if stem and stem[-1] in VOWELS and not stem.endswith(("gu", "qu")) and kind in ("er", "ir"):
        if ending.startswith(("ie", "ió")):
            ending = "y" + ending[1:]  # "leer": "leyó", "construir": "construyó"
        elif ending.startswith("i") and not stem.endswith("u"):
            ending = "í" + ending[1:]  # "leer": "leímos", "leído"
    return stem + ending


def strong_change(change):
    """The change of the stressed stem: "ie-i" and "ue-u" (verbs in
    "-ir") change "e"/"o" to "ie"/"ue" where the stem is stressed..."""
    return change.split("-")[0] if change else None


def weak_change(change):
    """... and to "i"/"u" before an ending stressed on "a", "ió" or "ie"
    ("sintamos", "durmió", "pidiendo")."""
    return {"i": "i", "ie-i": "i", "ue-u": "u"}.get(change)


def conjugate(verb, tense, index):
    """One finite form: `index` into PERSONS; None for a tense without
    forms."""
    key = (tense, index)
    if key in verb.table:
        return verb.table[key]
    stem, kind = verb.stem, verb.kind
    if tense == "fti":
        return with_future(verb, FUTURE[index])
    if tense == "cni":
        return with_future(verb, CONDITIONAL[index])
    if tense == "imp":
        return imperative(verb, index)
    if tense == "pis":
        # From the third person plural of the preterite: "tuvieron":
        # "tuviera", "tuviéramos".
        base = conjugate(verb, "ifi", 5)[:-3]
        if index == 3:
            return base[:-1] + ACUTE.get(base[-1], base[-1]) + "ramos"
        return base + ["ra", "ras", "ra", "ramos", "rais", "ran"][index]
    if tense not in ENDINGS[kind]:
        return None
    ending = ENDINGS[kind][tense][index]
    if tense == "ifi":
        if "ifi-stem" in verb.table:
            return strong_preterite(verb.table["ifi-stem"], index)
        if index in (2, 5) and weak_change(verb.change):
            stem = changed_stem(stem, weak_change(verb.change)) or stem
        return join_stem(stem, ending, kind)
    if tense == "pii":
        return join_stem(stem, ending, kind) if kind == "ar" else stem + ending
    # The present of both moods.
    if tense == "pri" and index == 0 and "p1" in verb.table:
        return verb.table["p1"]
    if tense == "prs":
        if "prs-stem" in verb.table:
            irregular = verb.table["prs-stem"]
            if index in (3, 4):
                irregular = strip_accents(irregular)
            return irregular + ending
        if "p1" in verb.table and verb.table["p1"].endswith("o"):
            # "tengo": "tenga", "tengamos".
            return verb.table["p1"][:-1] + ending
    if index in STRESSED_STEM and verb.change:
        stem = changed_stem(stem, strong_change(verb.change)) or stem
    elif tense == "prs" and weak_change(verb.change):
        stem = changed_stem(stem, weak_change(verb.change)) or stem
    if verb.accent and index in STRESSED_STEM:
        stem = accented_stem(stem) or stem
    if kind == "ir" and stem.endswith("u") and not stem.endswith(("gu", "qu")) and \
            ending[:1] not in ("i", "í"):
        return stem + "y" + ending  # "construir": "construyo", "construya"
    return join_stem(stem, ending, kind)


def strong_preterite(stem, index):
    """"tuv": "tuve", "tuviste", "tuvo", ...; after "j" the third person
    plural is "-eron" ("dijeron")."""
    endings = ["e", "iste", "o", "imos", "isteis", "ieron"]
    ending = endings[index]
    if stem.endswith("j") and index == 5:
        ending = "eron"
    if stem.endswith("c") and index == 2:
        return stem[:-1] + "zo"  # "hizo"
    return stem + ending


def with_future(verb, ending):
    stem = verb.table.get("fti-stem")
    if stem is None:
        inf = verb.stem + verb.kind
        stem = strip_accents(inf) if inf.endswith("ír") else inf
    return stem + ending


def imperative(verb, index):
    if index == 1:
        if "imp" in verb.table:
            return verb.table["imp"]
        return conjugate(verb, "pri", 2)
    if index == 4:
        return strip_accents(verb.stem + verb.kind)[:-1] + "d"
    return conjugate(verb, "prs", index)


def gerund(verb):
    if "ger" in verb.table:
        return verb.table["ger"]
    stem = verb.stem
    if verb.kind == "ar":
        return stem + "ando"
    if weak_change(verb.change):
        stem = changed_stem(stem, weak_change(verb.change)) or stem
    if stem and stem[-1] in VOWELS and not stem.endswith(("gu", "qu")):
        return stem + "yendo"
    if stem.endswith(("ñ", "ll")):
        return stem + "endo"
    return stem + "iendo"


def participle(verb):
    if "pp" in verb.table:
        return verb.table["pp"]
    stem = verb.stem
    if verb.kind == "ar":
        return stem + "ado"
    if stem and stem[-1] in "aeo":
        return stem + "ído"
    return stem + "ido"


# The irregular verbs: their forms that differ from the rules. Keys:
# "p1" the first person of the present (its stem also makes the
# subjunctive), "prs-stem" the subjunctive's stem where it is not that,
# (tense, person index) one form, "ifi-stem" the stem of a strong
# preterite, "fti-stem" that of the future and conditional, "pp", "ger",
# "imp" (the second person singular), "change" the stem change; "stem"
# and "kind" where the infinitive's accent hides them ("oír").
IRREGULAR = {
    "ser": {("pri", 0): "soy", ("pri", 1): "eres", ("pri", 2): "es", ("pri", 3): "somos",
            ("pri", 4): "sois", ("pri", 5): "son",
            ("ifi", 0): "fui", ("ifi", 1): "fuiste", ("ifi", 2): "fue", ("ifi", 3): "fuimos",
            ("ifi", 4): "fuisteis", ("ifi", 5): "fueron",
            ("pii", 0): "era", ("pii", 1): "eras", ("pii", 2): "era", ("pii", 3): "éramos",
            ("pii", 4): "erais", ("pii", 5): "eran",
            ("prs", 0): "sea", ("prs", 1): "seas", ("prs", 2): "sea", ("prs", 3): "seamos",
            ("prs", 4): "seáis", ("prs", 5): "sean", "imp": "sé", "pp": "sido", "ger": "siendo"},
    "estar": {("pri", 0): "estoy", ("pri", 1): "estás", ("pri", 2): "está", ("pri", 5): "están",
              "ifi-stem": "estuv",
              ("prs", 0): "esté", ("prs", 1): "estés", ("prs", 2): "esté", ("prs", 4): "estéis",
              ("prs", 5): "estén", "imp": "está"},
    "ir": {("pri", 0): "voy", ("pri", 1): "vas", ("pri", 2): "va", ("pri", 3): "vamos",
           ("pri", 4): "vais", ("pri", 5): "van",
           ("ifi", 0): "fui", ("ifi", 1): "fuiste", ("ifi", 2): "fue", ("ifi", 3): "fuimos",
           ("ifi", 4): "fuisteis", ("ifi", 5): "fueron",
           ("pii", 0): "iba", ("pii", 1): "ibas", ("pii", 2): "iba", ("pii", 3): "íbamos",
           ("pii", 4): "ibais", ("pii", 5): "iban",
           ("prs", 0): "vaya", ("prs", 1): "vayas", ("prs", 2): "vaya", ("prs", 3): "vayamos",
           ("prs", 4): "vayáis", ("prs", 5): "vayan", "imp": "ve", "pp": "ido", "ger": "yendo"},
    "haber": {("pri", 0): "he", ("pri", 1): "has", ("pri", 2): "ha", ("pri", 3): "hemos",
              ("pri", 4): "habéis", ("pri", 5): "han", "ifi-stem": "hub", "fti-stem": "habr",
              "prs-stem": "hay", "imp": "he"},
    "tener": {"p1": "tengo", "change": "ie", "ifi-stem": "tuv", "fti-stem": "tendr", "imp": "ten"},
    "hacer": {"p1": "hago", "ifi-stem": "hic", "fti-stem": "har", "pp": "hecho", "imp": "haz"},
    "poder": {"change": "ue", "ifi-stem": "pud", "fti-stem": "podr", "ger": "pudiendo"},
    "decir": {"p1": "digo", "change": "i", "ifi-stem": "dij", "fti-stem": "dir", "pp": "dicho",
              "imp": "di", "ger": "diciendo"},
    "poner": {"p1": "pongo", "ifi-stem": "pus", "fti-stem": "pondr", "pp": "puesto", "imp": "pon"},
    "salir": {"p1": "salgo", "fti-stem": "saldr", "imp": "sal"},
    "venir": {"p1": "vengo", "change": "ie-i", "ifi-stem": "vin", "fti-stem": "vendr", "imp": "ven",
              "ger": "viniendo"},
    "querer": {"change": "ie", "ifi-stem": "quis", "fti-stem": "querr"},
    "saber": {("pri", 0): "sé", "ifi-stem": "sup", "fti-stem": "sabr", "prs-stem": "sep"},
    "caber": {"p1": "quepo", "ifi-stem": "cup", "fti-stem": "cabr"},
    "dar": {("pri", 0): "doy", ("pri", 4): "dais", ("ifi", 0): "di", ("ifi", 1): "diste",
            ("ifi", 2): "dio", ("ifi", 3): "dimos", ("ifi", 4): "disteis", ("ifi", 5): "dieron",
            ("prs", 0): "dé", ("prs", 2): "dé", ("prs", 4): "deis",
            ("pis", 0): "diera", ("pis", 1): "dieras", ("pis", 2): "diera",
            ("pis", 3): "diéramos", ("pis", 4): "dierais", ("pis", 5): "dieran"},
    "ver": {("pri", 0): "veo", ("pri", 4): "veis", ("ifi", 0): "vi", ("ifi", 2): "vio",
            ("pii", 0): "veía", ("pii", 1): "veías", ("pii", 2): "veía", ("pii", 3): "veíamos",
            ("pii", 4): "veíais", ("pii", 5): "veían", "prs-stem": "ve", "pp": "visto"},
    "oír": {"p1": "oigo", ("pri", 1): "oyes", ("pri", 2): "oye", ("pri", 3): "oímos",
            ("pri", 4): "oís", ("pri", 5): "oyen", "imp": "oye", "stem": "o", "kind": "ir"},
    "traer": {"p1": "traigo", "ifi-stem": "traj"},
    "caer": {"p1": "caigo"},
    "valer": {"p1": "valgo", "fti-stem": "valdr"},
    "andar": {"ifi-stem": "anduv"},
    "reír": {("pri", 0): "río", ("pri", 1): "ríes", ("pri", 2): "ríe", ("pri", 3): "reímos",
             ("pri", 4): "reís", ("pri", 5): "ríen", ("ifi", 2): "rio", ("ifi", 5): "rieron",
             "prs-stem": "rí", "ger": "riendo", "pp": "reído", "imp": "ríe", "stem": "re",
             "kind": "ir"},
    "freír": {("pri", 0): "frío", ("pri", 1): "fríes", ("pri", 2): "fríe", ("pri", 3): "freímos",
              ("pri", 4): "freís", ("pri", 5): "fríen", ("ifi", 2): "frio", ("ifi", 5): "frieron",
              "prs-stem": "frí", "ger": "friendo", "pp": "frito", "imp": "fríe", "stem": "fre",
              "kind": "ir"},
    "jugar": {"change": "ue"},
    "oler": {"change": "ue"},
    "errar": {"change": "ie"},
    "adquirir": {"change": "ie"},
    "erguir": {"change": "ie-i"},
    "morir": {"change": "ue-u", "pp": "muerto"},
    "dormir": {"change": "ue-u"},
    "abrir": {"pp": "abierto"},
    "cubrir": {"pp": "cubierto"},
    "escribir": {"pp": "escrito"},
    "romper": {"pp": "roto"},
    "volver": {"change": "ue", "pp": "vuelto"},
    "solver": {"change": "ue", "pp": "suelto"},
    "imprimir": {"pp": "impreso"},
    "satisfacer": {"p1": "satisfago", "ifi-stem": "satisfic", "fti-stem": "satisfar",
                   "pp": "satisfecho", "imp": "satisfaz"},
    "bendecir": {"p1": "bendigo", "change": "i", "ifi-stem": "bendij", "imp": "bendice",
                 "ger": "bendiciendo"},
    "maldecir": {"p1": "maldigo", "change": "i", "ifi-stem": "maldij", "imp": "maldice",
                 "ger": "maldiciendo"},
    "proveer": {"pp": "provisto"},
    "prever": {("pri", 0): "preveo", ("pri", 1): "prevés", ("pri", 2): "prevé",
               ("pri", 4): "prevéis", ("pri", 5): "prevén", ("ifi", 0): "preví",
               ("ifi", 2): "previó", ("pii", 0): "preveía", ("pii", 1): "preveías",
               ("pii", 2): "preveía", ("pii", 3): "preveíamos", ("pii", 4): "preveíais",
               ("pii", 5): "preveían", "prs-stem": "preve", "pp": "previsto"},
    "asir": {"p1": "asgo"},
    "placer": {"p1": "plazco"},
    "yacer": {"p1": "yazco"},
    "cocer": {"change": "ue", "p1": "cuezo"},
    "torcer": {"change": "ue"},
    "forzar": {"change": "ue"},
    "mecer": {"p1": "mezo"},
}
# Prefixes whose compounds conjugate as the verb ("mantener" as
# "tener"); the second person singular of the imperative keeps the stress
# of the compound ("mantén", "compón").
COMPOUND_BASES = ["tener", "poner", "venir", "hacer", "decir", "traer", "salir", "valer", "caer",
                  "volver", "solver", "abrir", "cubrir", "scribir", "quirir", "ducir", "ver",
                  "querer", "morir", "dormir", "reír"]
ACCENTED_IMPERATIVES = {"ten": "tén", "pon": "pón", "ven": "vén", "haz": "ház", "sal": "sál"}
# The only prefixes of "ver" ("mover", "atrever" are verbs of their own).
VER_PREFIXES = {"re", "entre"}


def irregular_entry(infinitive):
    """The table of an irregular verb or of a compound of one, else
    None."""
    if infinitive in IRREGULAR:
        return IRREGULAR[infinitive]
    for base in sorted(COMPOUND_BASES, key=len, reverse=True):
        if not infinitive.endswith(base) or len(infinitive) == len(base):
            continue
        prefix = infinitive[:-len(base)]
        if base == "ducir":
            return {"p1": prefix + "duzco", "ifi-stem": prefix + "duj"}
        if base == "quirir":
            return {"change": "ie"}
        if base == "scribir":
            return {"pp": prefix + "scrito"}
        if base == "ver":
            if prefix not in VER_PREFIXES:
                continue
            # As "prever", whose forms carry the accents of a compound.
            return {key: prefix + value[3:] if isinstance(value, str) else value
                    for key, value in IRREGULAR["prever"].items()}
        table = {}
        for key, value in IRREGULAR[base].items():
            prefixed = isinstance(value, str) and key not in ("stem", "kind", "change")
            table[key] = prefix + value if prefixed else value
        if "stem" in table:
            table["stem"] = prefix + table["stem"]
        if IRREGULAR[base].get("imp") in ACCENTED_IMPERATIVES:
            table["imp"] = prefix + ACCENTED_IMPERATIVES[IRREGULAR[base]["imp"]]
        if base == "decir":
            table.pop("imp")  # "predice"
        return table
    return None


# Determiners that inflect otherwise than adjectives: {lemma: {(gender,
# number): form}}.
DETERMINER_FORMS = {
    lemma: dict(zip([("m", "sg"), ("f", "sg"), ("m", "pl"), ("f", "pl")], forms))
    for lemma, *forms in (("aquel", "aquel", "aquella", "aquellos", "aquellas"),
                          ("aquél", "aquél", "aquélla", "aquéllos", "aquéllas"),
                          ("este", "este", "esta", "estos", "estas"),
                          ("ese", "ese", "esa", "esos", "esas"),
                          ("el", "el", "la", "los", "las"), ("un", "un", "una", "unos", "unas"),
                          ("cualquiera", "cualquiera", "cualquiera", "cualesquiera", "cualesquiera"))}
# Personal pronouns (the lemma "prpers"): {(kind, person, number, gender):
# form}; kinds: "subj" (the subject), "tn" (after a preposition), "obj"
# (English object), "pro"/"enc" (Spanish clitics).
PERSONAL = {
    "es": {("tn", "p1", "sg"): "mí", ("tn", "p2", "sg"): "ti", ("tn", "p3", "sg", "m"): "él",
           ("tn", "p3", "sg", "f"): "ella", ("tn", "p3", "sg", "nt"): "ello",
           ("tn", "p1", "pl", "m"): "nosotros", ("tn", "p1", "pl", "f"): "nosotras",
           ("tn", "p2", "pl", "m"): "vosotros", ("tn", "p2", "pl", "f"): "vosotras",
           ("tn", "p3", "pl", "m"): "ellos", ("tn", "p3", "pl", "f"): "ellas",
           ("subj", "p1", "sg"): "yo", ("subj", "p2", "sg"): "tú",
           ("pro", "p1", "sg"): "me", ("pro", "p2", "sg"): "te", ("pro", "p1", "pl"): "nos",
           ("pro", "p2", "pl"): "os", ("pro", "p3", "sg", "m"): "lo", ("pro", "p3", "sg", "nt"): "lo",
           ("pro", "p3", "sg", "f"): "la", ("pro", "p3", "sg", "mf"): "le",
           ("pro", "p3", "pl", "m"): "los", ("pro", "p3", "pl", "f"): "las",
           ("pro", "p3", "pl", "mf"): "les", ("pro", "p3", "sp", "mf"): "se"},
    "en": {("subj", "p1", "sg"): "I", ("subj", "p1", "pl"): "we", ("subj", "p2"): "you",
           ("subj", "p3", "sg", "m"): "he", ("subj", "p3", "sg", "f"): "she",
           ("subj", "p3", "sg", "nt"): "it", ("subj", "p3", "pl"): "they",
           ("obj", "p1", "sg"): "me", ("obj", "p1", "pl"): "us", ("obj", "p2"): "you",
           ("obj", "p3", "sg", "m"): "him", ("obj", "p3", "sg", "f"): "her",
           ("obj", "p3", "sg", "nt"): "it", ("obj", "p3", "pl"): "them"},
}
for _key, _form in list(PERSONAL["es"].items()):
    if _key[0] == "pro":
        PERSONAL["es"][("enc",) + _key[1:]] = _form
    if _key[0] == "tn" and _key[1] != "p1" or _key[2] == "pl":
        PERSONAL["es"].setdefault(("subj",) + _key[1:], _form)


def personal_pronoun(language, tags):
    """The personal pronoun of `tags`; a gender or number the table does
    not tell apart is left out, "mf" tried as masculine."""
    kind = next((t for t in tags if t in ("subj", "tn", "obj", "pro", "enc")), None)
    person = next((t for t in tags if t in ("p1", "p2", "p3")), None)
    number = next((t for t in tags if t in ("sg", "pl", "sp")), "sg")
    gender = next((t for t in tags if t in ("m", "f", "mf", "nt")), "m")
    table = PERSONAL[language]
    for key in ((kind, person, number, gender), (kind, person, number), (kind, person),
                (kind, person, number, "m"), (kind, person, "pl" if number == "sp" else number, "m")):
        if key in table:
            return table[key]
    return None


INFINITIVE = re.compile(r"^[a-zñáéíóúü]+(ar|er|ir|ír)(se)?$")


class Spanish:
    """Spanish inflection, its choices decided by the word forms of
    `stems` (a spelling dictionary's, {stem: its forms}) and of
    `sentences` (token lists), and the gender of nouns by the determiners
    before them in `sentences`."""

    def __init__(self, stems=None, sentences=()):
        self.stems = stems or {}
        self.known = set(self.stems).union(*self.stems.values())
        self.masculine = collections.Counter()
        self.feminine = collections.Counter()
        # Counts of the determiners that a feminine noun takes too.
        self.masculine_or_a = collections.Counter()
        # How often each word is seen, and how often as a noun plainly: a
        # determiner before it and a function word, a punctuation mark or
        # the end after it ("la llave de", "el modo ."; not "el nuevo
        # sistema").
        self.frequency = collections.Counter()
        self.plain_noun = collections.Counter()
        for words in sentences:
            self.frequency.update(words)
            for k, (before, word) in enumerate(zip(words, words[1:])):
                if before in A_STRESSED_BEFORE:
                    self.masculine_or_a[word] += 1
                elif before in MASCULINE_DETERMINERS:
                    self.masculine[word] += 1
                elif before in FEMININE_DETERMINERS:
                    self.feminine[word] += 1
                else:
                    before = None
                if before and (k + 2 == len(words) or words[k + 2] in AFTER_NOUN):
                    self.plain_noun[word] += 1
                self.known.add(word)
        self.verbs = {}
        self.genders = {}

    # Verbs.
    def verb(self, infinitive):
        if infinitive not in self.verbs:
            self.verbs[infinitive] = self.make_verb(infinitive)
        return self.verbs[infinitive]

    def make_verb(self, infinitive):
        table = dict(irregular_entry(infinitive) or {})
        stem = table.pop("stem", None)
        kind = table.pop("kind", None)
        if stem is None:
            plain = infinitive[:-2] + strip_accents(infinitive[-2:])
            kind = plain[-2:]
            stem = plain[:-2]
        if kind not in ("ar", "er", "ir"):
            return None
        irregular = bool(table)
        table.setdefault("inf", infinitive)
        change = table.pop("change", None)
        verb = Verb(stem, kind, change, False, table)
        if not irregular and change is None:
            verb.change = self.evidence_change(verb)
        if verb.change is None:
            verb.accent = self.evidence_accent(verb)
        return verb

    # A dictionary stem with at least this many forms is a conjugated verb:
    # its own forms are the evidence, not every known word.
    OWN_FORMS = 10

    def evidence_score(self, verb):
        """How many of the forms of the stressed stem are known words (the
        verb's own forms where the spelling dictionary conjugates it), and
        how many of them are of the third person plural (which no noun or
        adjective spells the same)."""
        own = self.stems.get(verb.infinitive(), ())
        pool = own if len(own) >= self.OWN_FORMS else self.known
        found = [(i, conjugate(verb, tense, i) in pool)
                 for tense, persons in (("pri", (0, 1, 2, 5)), ("prs", (0, 1, 2, 3, 5)),
                                        ("ifi", (2, 5)))
                 for i in persons]
        return sum(k for _, k in found), sum(k for i, k in found if i == 5)

    def evidence_change(self, verb):
        """The stem change whose forms the known words hold more of than
        the regular ones, if any."""
        if verb.kind == "ir":
            # "i" first: "seguir" spells as many forms of "segar" with "ie".
            options = ["i", "ie-i", "ie", "ue-u"]
        else:
            options = ["ie", "ue"]
        best, best_score = None, self.evidence_score(verb)[0]
        for change in options:
            if changed_stem(verb.stem, strong_change(change)) is None:
                continue
            candidate = Verb(verb.stem, verb.kind, change, False, verb.table)
            score, plural = self.evidence_score(candidate)
            if score > best_score and score >= 2 and plural:
                best, best_score = change, score
        return best

    def evidence_accent(self, verb):
        """Whether the known words hold more forms with the stem's weak
        vowel stressed ("envía", "reúne") than without."""
        if not re.search(r"([^aeiou][iu]|[gq]ui|[aeo]h?[iu][^aeiou]*)$", verb.stem) or \
                verb.stem.endswith(("gu", "qu")):
            return False
        plain = self.evidence_score(verb)[0]
        candidate = Verb(verb.stem, verb.kind, None, True, verb.table)
        score, plural = self.evidence_score(candidate)
        return score > plain and plural > 0

    def verb_form(self, lemma, tags):
        lemma = lemma.lower()
        if " " in lemma:
            # "probablemente poder", "haber que": the infinitive among the
            # words inflects ("hay que" without a subject).
            words = lemma.split(" ")
            k = next((k for k, w in enumerate(words) if INFINITIVE.match(w)), None)
            form = None if k is None else self.verb_form(words[k], tags)
            if form is None:
                return None
            if words[k:k + 2] == ["haber", "que"] and form == "ha":
                form = "hay"
            return " ".join(words[:k] + [form] + words[k + 1:])
        pronominal = "pron" in tags or lemma.endswith(("arse", "erse", "irse", "írse"))
        if lemma.endswith("se") and pronominal:
            lemma = lemma[:-2]
        verb = self.verb(lemma)
        if verb is None:
            return None
        mood = next((t for t in tags if t in ("inf", "ger", "pp", "pri", "ifi", "pii", "fti", "cni",
                                                "prs", "pis", "imp")), None)
        person = next((t for t in tags if t in ("p1", "p2", "p3")), "p3")
        number = "pl" if "pl" in tags else "sg"
        gender = "f" if "f" in tags else "m"
        if mood == "inf":
            return verb.infinitive() + ("se" if pronominal else "")
        if mood == "ger":
            form = gerund(verb)
            return with_suffix(form, "se") if pronominal else form
        if mood == "pp":
            form = participle(verb)
            if gender == "f":
                form = form[:-1] + "a"
            return form + "s" if number == "pl" else form
        if mood is None:
            return None
        index = PERSONS.index((person, number))
        form = conjugate(verb, mood, index)
        if form is None:
            return None
        if pronominal:
            if mood == "imp" and index in (1, 2, 3, 4, 5):
                if index == 3:
                    return with_suffix(form[:-1], "nos")  # "lavémonos"
                if index == 4:
                    # "lavaos", "vestíos": the stress stays on the ending.
                    base = form[:-1]
                    return (base[:-1] + "í" if base.endswith("i") else base) + "os"
                return with_suffix(form, CLITICS[index])
            return CLITICS[index] + " " + form
        return form

    # Nouns.
    def gender(self, noun):
        if noun in self.genders:
            return self.genders[noun]
        word = noun.split(" ")[0].lower()
        if not word or not word.replace("-", "").isalpha():
            return None
        forms = {word, spanish_plural(word)}
        masculine = sum(self.masculine[w] for w in forms)
        feminine = sum(self.feminine[w] for w in forms)
        if not opens_with_stressed_a(word):
            # "el agua", "un arma": no masculine.
            masculine += sum(self.masculine_or_a[w] for w in forms)
        total = masculine + feminine
        if total >= 2:
            if min(masculine, feminine) >= 2 and min(masculine, feminine) >= MIXED_SHARE * total:
                result = "mf"
            else:
                result = "m" if masculine >= feminine else "f"
        else:
            result = gender_by_ending(word)
        self.genders[noun] = result
        return result

    def mostly_noun(self, word):
        """Whether `word`, a noun and an adjective in the dictionaries, is
        an adjective of no use: an "-o" word whose "-a" form the spelling
        dictionary does not make of it ("modo", not "blanco"), or one the
        text mostly writes as a plain noun ("la llave", "la noche")."""
        if word.endswith("o") and word in self.stems:
            return word[:-1] + "a" not in self.stems[word]
        return self.frequency[word] >= MIN_NOUN_EVIDENCE and \
            self.plain_noun[word] >= PLAIN_NOUN_SHARE * self.frequency[word]

    def noun_form(self, lemma, tags):
        gender = next((t for t in tags if t in ("m", "f", "mf")), None)
        if gender is None:
            return None
        own = self.gender(lemma)
        word = lemma
        if own is not None and own != "mf" and gender != "mf" and gender != own:
            if gender == "f" and own == "m":
                # A noun of a person has its feminine ("profesora"), if
                # the known words hold it.
                feminine = spanish_feminine(lemma)
                head = feminine.split(" ")[0]
                if feminine == lemma or (head not in self.stems.get(lemma.split(" ")[0], ()) and
                                         not self.feminine[head]):
                    return None
                word = feminine
            else:
                return None
        return spanish_plural(word) if "pl" in tags else word

    def form(self, lemma, tags):
        pos = tags[0] if tags else None
        if pos == "n":
            return self.noun_form(lemma, tags)
        if pos == "adj":
            gender = "f" if "f" in tags else "m"
            return spanish_adjective(lemma, gender, "pl" if "pl" in tags else "sg", "sup" in tags)
        if pos in ("vblex", "vbmod", "vbser", "vbhaver", "vaux"):
            return self.verb_form(lemma, tags)
        if lemma == "prpers":
            return personal_pronoun("es", tags)
        if pos in ("det", "prn", "predet") and any(t in ("m", "f") for t in tags) and \
                not any(t in ("sg", "pl", "sp") for t in tags):
            return None  # "mucho" for "many": which number is not known
        if pos in ("det", "prn", "predet") and ("f" in tags or "pl" in tags):
            gender = "f" if "f" in tags else "m"
            number = "pl" if "pl" in tags else "sg"
            return " ".join(DETERMINER_FORMS.get(w, {}).get((gender, number)) or
                            (w if w in ("de", "del", "a", "al") else
                             spanish_adjective(w, gender, number))
                            for w in lemma.split(" "))
        return lemma


# --- English -------------------------------------------------------------------

# Irregular verbs: base, past, past participle.
IRREGULAR_VERBS = """
arise arose arisen; awake awoke awoken; be was been; bear bore borne; beat beat beaten;
become became become; begin began begun; bend bent bent; bet bet bet; bid bid bid;
bind bound bound; bite bit bitten; bleed bled bled; blow blew blown; break broke broken;
breed bred bred; bring brought brought; broadcast broadcast broadcast; build built built;
burn burned burned; burst burst burst; buy bought bought; cast cast cast; catch caught caught;
choose chose chosen; cling clung clung; come came come; cost cost cost; creep crept crept;
cut cut cut; deal dealt dealt; dig dug dug; do did done; draw drew drawn; dream dreamed dreamed;
drink drank drunk; drive drove driven; dwell dwelt dwelt; eat ate eaten; fall fell fallen;
feed fed fed; feel felt felt; fight fought fought; find found found; flee fled fled;
fling flung flung; fly flew flown; forbid forbade forbidden; forecast forecast forecast;
foresee foresaw foreseen; foretell foretold foretold; forget forgot forgotten;
forgive forgave forgiven; forsake forsook forsaken; freeze froze frozen; get got gotten;
give gave given; go went gone; grind ground ground; grow grew grown; hang hung hung;
have had had; hear heard heard; hide hid hidden; hit hit hit; hold held held; hurt hurt hurt;
keep kept kept; kneel knelt knelt; know knew known; lay laid laid; lead led led; lean leaned leaned;
leap leaped leaped; learn learned learned; leave left left; lend lent lent; let let let;
lie lay lain; light lit lit; lose lost lost; make made made; mean meant meant; meet met met;
mislead misled misled; mistake mistook mistaken; misunderstand misunderstood misunderstood;
mow mowed mown; overcome overcame overcome; overdo overdid overdone; overhear overheard overheard;
override overrode overridden; overrun overran overrun; oversee oversaw overseen;
overtake overtook overtaken; overthrow overthrew overthrown; overwrite overwrote overwritten;
pay paid paid; prove proved proven; put put put; quit quit quit; read read read; rebuild rebuilt rebuilt;
redo redid redone; remake remade remade; rerun reran rerun; reset reset reset; rewrite rewrote rewritten;
rid rid rid; ride rode ridden; ring rang rung; rise rose risen; run ran run; saw sawed sawn;
say said said; see saw seen; seek sought sought; sell sold sold; send sent sent; set set set;
sew sewed sewn; shake shook shaken; shed shed shed; shine shone shone; shoot shot shot;
show showed shown; shrink shrank shrunk; shut shut shut; sing sang sung; sink sank sunk; sit sat sat;
slay slew slain; sleep slept slept; slide slid slid; sling slung slung; slit slit slit;
smell smelled smelled; sow sowed sown; speak spoke spoken; speed sped sped; spell spelled spelled;
spend spent spent; spill spilled spilled; spin spun spun; spit spat spat; split split split;
spoil spoiled spoiled; spread spread spread; spring sprang sprung; stand stood stood;
steal stole stolen; stick stuck stuck; sting stung stung; stink stank stunk; stride strode stridden;
strike struck struck; string strung strung; strive strove striven; swear swore sworn;
sweep swept swept; swell swelled swollen; swim swam swum; swing swung swung; take took taken;
teach taught taught; tear tore torn; tell told told; think thought thought; throw threw thrown;
thrust thrust thrust; tread trod trodden; undergo underwent undergone;
understand understood understood; undertake undertook undertaken; undo undid undone;
unwind unwound unwound; uphold upheld upheld; upset upset upset; wake woke woken; wear wore worn;
weave wove woven; weep wept wept; win won won; wind wound wound; withdraw withdrew withdrawn;
withhold withheld withheld; withstand withstood withstood; wring wrung wrung; write wrote written;
input input input; output output output; upload uploaded uploaded; outdo outdid outdone;
outgrow outgrew outgrown; bestow bestowed bestowed; behold beheld beheld; beget begot begotten;
befall befell befallen; beset beset beset; forgo forwent forgone; inlay inlaid inlaid;
mislay mislaid mislaid; misspell misspelled misspelled; offset offset offset; partake partook partaken;
proofread proofread proofread; rebind rebound rebound; recast recast recast; relay relayed relayed;
repay repaid repaid; resell resold resold; retake retook retaken; retell retold retold;
rethink rethought rethought; rewind rewound rewound; shear sheared shorn; sublet sublet sublet;
typeset typeset typeset; unbind unbound unbound; underlie underlay underlain;
underpay underpaid underpaid; undersell undersold undersold; underwrite underwrote underwritten;
unfreeze unfroze unfrozen; unsay unsaid unsaid; upset upset upset; misread misread misread;
mishear misheard misheard; overeat overate overeaten; oversleep overslept overslept;
overspend overspent overspent; overshoot overshot overshot; overlay overlaid overlaid;
overpay overpaid overpaid; override overrode overridden; forswear forswore forsworn;
hamstring hamstrung hamstrung; babysit babysat babysat; lip-read lip-read lip-read;
"""
# Modal verbs: present and past; they have no other form.
MODALS = {"can": ("can", "could"), "may": ("may", "might"), "must": ("must", "must"),
          "shall": ("shall", "should"), "will": ("will", "would"), "should": ("should", "should"),
          "might": ("might", "might"), "could": ("could", "could"), "would": ("would", "would"),
          "ought": ("ought", "ought")}
# Plurals of the lexical database's lists that today's writing leaves
# regular.
REGULAR_PLURALS = {"brother", "penny", "bus", "cow", "staff", "beef", "bureau", "formula", "schema",
                   "lemma", "antenna", "octopus", "syllabus", "dwarf", "hoof", "appendix", "index",
                   "gas", "die", "virus", "cactus", "fungus", "focus", "nucleus", "genius", "fish",
                   "hero", "potato", "tomato", "echo", "veto", "torpedo", "embargo", "cargo"}
ENGLISH_PLURALS = {"fish": "fish", "hero": "heroes", "potato": "potatoes", "tomato": "tomatoes",
                   "echo": "echoes", "veto": "vetoes", "torpedo": "torpedoes", "embargo": "embargoes",
                   "sheep": "sheep", "deer": "deer", "series": "series", "species": "species",
                   "aircraft": "aircraft", "software": "software", "hardware": "hardware",
                   "information": "information", "equipment": "equipment", "news": "news",
                   "index": "indexes", "die": "dice", "lens": "lenses", "human": "humans",
                   "german": "germans", "roman": "romans", "shaman": "shamans",
                   "talisman": "talismans", "caiman": "caimans", "ottoman": "ottomans"}
LEADING_ADVERBS = {"still", "there", "not", "never", "also", "just", "always", "already",
                   "probably", "often", "really"}


def read_exceptions(path):
    """(inflected form, base) of an exception list: a pair a line, words
    of a phrase joined by "_"."""
    pairs = []
    with open(debian_files.local(path), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 2:
                pairs.append((fields[0].replace("_", " "), fields[1].replace("_", " ")))
    return pairs


def english_regular_plural(word):
    if word.endswith(("s", "x", "z", "ch", "sh")):
        return word + "es"
    if len(word) > 1 and word.endswith("y") and word[-2] not in "aeiou":
        return word[:-1] + "ies"
    return word + "s"


class English:
    """English inflection: the rules, the irregular verbs above and the
    exception lists (`nouns`, `verbs`, `adjectives`: (inflected, base)
    pairs)."""

    def __init__(self, nouns=(), verbs=(), adjectives=()):
        self.plurals = {}
        # Irregular plurals are lemmas too ("data", "media"): they stay.
        self.plural_forms = {plural for plural, base in nouns if plural != base}
        for plural, base in nouns:
            if base in REGULAR_PLURALS or " " in base:
                continue
            self.plurals.setdefault(base, plural)
        self.plurals.update(ENGLISH_PLURALS)
        self.irregular = {}
        for entry in IRREGULAR_VERBS.split(";"):
            words = entry.split()
            if len(words) == 3:
                self.irregular[words[0]] = (words[1], words[2])
        # The verbs whose final consonant doubles ("stopped",
        # "occurring"), as the exception lists spell them.
        self.doubled = set()
        for form, base in verbs:
            if form in (base + base[-1] + "ed", base + base[-1] + "ing"):
                # A verb in "-l" stressed before it keeps it single
                # ("traveled", "canceled"), as American spelling does.
                if not (base.endswith("l") and len(re.findall(r"[aeiou]+", base)) > 1 and
                        not base.endswith(("ol", "pel", "xcel", "rebel"))):
                    self.doubled.add(base)
        self.comparatives = {}
        for form, base in adjectives:
            kind = "sup" if form.endswith("st") else "comp"
            self.comparatives.setdefault((base, kind), form)

    def plural(self, noun):
        if noun in self.plurals:
            return self.plurals[noun]
        if noun in self.plural_forms:
            return noun
        if " " in noun or "-" in noun:
            # The last word of a compound ("paper pulps").
            cut = max(noun.rfind(" "), noun.rfind("-"))
            return noun[:cut + 1] + self.plural(noun[cut + 1:])
        if noun.endswith(("man", "child")):
            return noun[:-3] + "men" if noun.endswith("man") else noun + "ren"
        if noun.endswith(("sis", "xis")):
            return noun[:-2] + "es"  # "analysis": "analyses"
        if re.search(r"[^aeiousy']s$", noun):
            return noun  # a noun only plural ("trousers", "goods")
        return english_regular_plural(noun)

    def double(self, verb):
        if verb in self.doubled:
            return True
        # One syllable, one vowel and one consonant ("stop", "plan").
        return bool(re.match(r"^[^aeiou]*[aeiou][bdgklmnprtvz]$", verb)) and not verb.endswith("w")

    def past_regular(self, verb):
        if verb.endswith("e"):
            return verb + "d"
        if len(verb) > 1 and verb.endswith("y") and verb[-2] not in "aeiou":
            return verb[:-1] + "ied"
        if verb.endswith("c") and len(verb) > 2 and verb[-2] in "aeiou":
            return verb + "ked"  # "panic": "panicked"
        if self.double(verb):
            return verb + verb[-1] + "ed"
        return verb + "ed"

    def third_person(self, verb):
        if verb in ("have",):
            return "has"
        if verb in ("be",):
            return "is"
        if len(verb) > 1 and verb.endswith("o") and verb[-2] not in "aeiou":
            return verb + "es"  # "goes", "echoes"
        return english_regular_plural(verb)

    def gerund(self, verb):
        if verb == "be":
            return "being"
        if verb.endswith("ie"):
            return verb[:-2] + "ying"
        if verb.endswith("e") and not verb.endswith(("ee", "ye", "oe")) and len(verb) > 2:
            return verb[:-1] + "ing"
        if verb.endswith("c") and len(verb) > 2 and verb[-2] in "aeiou":
            return verb + "king"
        if self.double(verb):
            return verb + verb[-1] + "ing"
        return verb + "ing"

    def verb_form(self, lemma, tags):
        if lemma in MODALS:
            present, past = MODALS[lemma]
            if "past" in tags or "cni" in tags:
                return past
            if "pres" in tags or "pri" in tags:
                return present
            return None
        if "inf" in tags or "imp" in tags:
            return lemma
        if "ger" in tags:
            return self.gerund(lemma)
        irregular = self.irregular.get(lemma)
        if irregular is None:
            for base in self.irregular:
                if lemma.endswith(base) and lemma[:-len(base)] in ("re", "un", "mis", "out", "over",
                                                                   "under", "with", "fore", "pre"):
                    past, pp = self.irregular[base]
                    prefix = lemma[:-len(base)]
                    irregular = (prefix + past, prefix + pp)
                    break
        if "pp" in tags:
            return irregular[1] if irregular else self.past_regular(lemma)
        if "past" in tags or "ifi" in tags or "pii" in tags:
            if lemma == "be":
                return "were" if "pl" in tags else "was"
            return irregular[0] if irregular else self.past_regular(lemma)
        if "pri" in tags and "p3" in tags and "sg" in tags:
            return self.third_person(lemma)
        if "pres" in tags or "pri" in tags:
            if lemma == "be":
                return "am" if "p1" in tags and "sg" in tags else "are"
            return lemma
        return None

    def adjective(self, lemma, tags):
        for kind in ("comp", "sup"):
            if kind in tags:
                if (lemma, kind) in self.comparatives:
                    return self.comparatives[(lemma, kind)]
                suffix = "er" if kind == "comp" else "est"
                if lemma.endswith("e"):
                    return lemma + suffix[1:]
                if len(lemma) > 1 and lemma.endswith("y") and lemma[-2] not in "aeiou":
                    return lemma[:-1] + "i" + suffix
                if re.match(r"^[^aeiou]*[aeiou][bdgmnpt]$", lemma):
                    return lemma + lemma[-1] + suffix
                return lemma + suffix
        return lemma

    def form(self, lemma, tags):
        pos = tags[0] if tags else None
        if lemma == "prpers":
            return personal_pronoun("en", tags)
        if pos == "n":
            return self.plural(lemma) if "pl" in tags else lemma
        if pos in ("vblex", "vbmod", "vbser", "vbhaver", "vaux"):
            # Of several words the verb inflects, after the adverbs before
            # it ("still have", "there is").
            words = lemma.split(" ")
            k = 0
            while k < len(words) - 1 and words[k] in LEADING_ADVERBS:
                k += 1
            form = self.verb_form("be" if words[k] == "is" else words[k], tags)
            return form and " ".join(words[:k] + [form] + words[k + 1:])
        if pos == "adj":
            return self.adjective(lemma, tags)
        return lemma


# --- Reading a spelling dictionary ----------------------------------------------

def read_affixes(aff_path):
    """The affix rules of a spelling dictionary: ({flag: [(strip, add,
    condition, continuation flags)]} of its suffixes, the same of its
    prefixes, {flag: whether it combines with the other kind})."""
    suffixes = collections.defaultdict(list)
    prefixes = collections.defaultdict(list)
    cross = {}
    with open(debian_files.local(aff_path), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 4 or fields[0] not in ("SFX", "PFX"):
                continue
            kind, flag = fields[0], fields[1]
            if len(fields) == 4 and fields[2] in ("Y", "N"):
                cross[flag] = fields[2] == "Y"
                continue
            strip = "" if fields[2] == "0" else fields[2]
            add, _, continuation = fields[3].partition("/")
            add = "" if add == "0" else add
            condition = fields[4] if len(fields) > 4 else "."
            try:
                pattern = re.compile(("^" if kind == "PFX" else "") + condition +
                                     ("$" if kind == "SFX" else ""))
            except re.error:
                continue
            (suffixes if kind == "SFX" else prefixes)[flag].append((strip, add, pattern,
                                                                   continuation))
    return suffixes, prefixes, cross


def read_hunspell(aff_path, dic_path):
    """The word forms of a spelling dictionary, {stem: its forms}: the stem
    with the suffixes (and their continuation suffixes) and prefixes that
    its flags allow. Flags are single characters (the dictionaries read here
    say "FLAG UTF-8"). A rule leaves at least one letter of the word it
    strips ("errar" takes no "ierra" from a rule that strips "errar"): the
    dictionaries read here do not say FULLSTRIP."""
    suffixes, prefixes, cross = read_affixes(aff_path)
    stems = collections.defaultdict(set)

    def suffixed(word, flags, depth):
        out = []
        for flag in flags:
            for strip, add, pattern, continuation in suffixes.get(flag, ()):
                if pattern.search(word) and word.endswith(strip) and len(strip) < len(word):
                    new = word[:len(word) - len(strip)] + add
                    out.append((new, flag))
                    if continuation and depth < 1:
                        out += suffixed(new, continuation, depth + 1)
        return out

    with open(debian_files.local(dic_path), encoding="utf-8") as f:
        next(f, None)  # the count of stems
        for line in f:
            word, _, flags = line.strip().partition("/")
            flags = flags.split()[0] if flags.strip() else ""
            if not word:
                continue
            forms = stems[word]
            forms.add(word)
            derived = suffixed(word, flags, 0)
            forms.update(w for w, _ in derived)
            for flag in flags:
                for strip, add, pattern, _ in prefixes.get(flag, ()):
                    if pattern.search(word) and word.startswith(strip) and len(strip) < len(word):
                        forms.add(add + word[len(strip):])
                        if cross.get(flag):
                            forms.update(add + w[len(strip):] for w, f2 in derived
                                         if cross.get(f2) and w.startswith(strip) and
                                         len(strip) < len(w))
    return stems


# --- The languages in use ---------------------------------------------------------

_languages = {}


def use(language, inflector):
    """Sets the inflector of "en" (an English) or "es" (a Spanish)."""
    _languages[language] = inflector


def inflector(language):
    if language not in _languages:
        _languages[language] = English() if language == "en" else Spanish()
    return _languages[language]


def spanish_gender(noun):
    """"m", "f" or "mf" (either) of a Spanish noun, None for what is no
    word."""
    return inflector("es").gender(noun)


def inflect(language, lemma, tags):
    """The form of `lemma` with `tags` (a list, the part of speech first)
    in "en" or "es"; a multiword lemma "head#tail" inflects its head."""
    head, mark, tail = lemma.partition("#")
    if not head.strip() or not tags:
        return None
    form = inflector(language).form(head, list(tags))
    if form is None:
        return None
    return form + tail

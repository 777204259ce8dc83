"""The English-Spanish lemma pairs of the demo data (see demo_data.py),
from plain bilingual dictionaries, an English lexical database, a Spanish
spelling dictionary and the sentence pairs the data tool reads:

  - the two English-Spanish dictionaries, each read both ways;
  - pivot pairs: English to a third language and that language to Spanish
    (and back), kept where two or more third languages agree on the pair,
    or where the sentence pairs show it too;
  - word pairs that the catalogs' sentence pairs show often and
    consistently (co-occurrence, each word's best partner), for senses the
    dictionaries lack (the verses' only confirm pairs: their senses are
    often dated);
  - cognates by their endings ("-tion": "-ción"), both words known.

The translations of a word are ranked by how many of these agree, and by
how common the target word is in present-day text; far weaker ones are
left out (the language model would prefer whichever its text holds more).

A pair's parts of speech: the English word's in the lexical database (its
index files, and its sense counts to leave out the rare ones), narrowed by
the form of the Spanish word (an infinitive ends in -ar, -er or -ir) and by
what the pivot dictionaries say of the words they pass through;
closed-class words are left to the data tool's own lists. A Spanish noun's
gender is inflection.spanish_gender's.

`lemma_pairs(direction, sentence_pairs, ...)` gives (source lemma, source
tags, target lemma, target tags), the first tag the part of speech ("n",
"adj", "vblex", "adv", "pr", "cnjsub", "cnjadv"); Spanish nouns carry "m",
"f" or "mf", or "GD" where the gender is unknown. The translations of one
source lemma come in order of preference.
"""

import collections
import functools
import math
import re

import corpora
import debian_files
import inflection

DICTD = "/usr/share/dictd"
WORDNET = "/usr/share/wordnet"
HUNSPELL_ES = "/usr/share/hunspell/es_ES.dic"
WORDNET_INDEX = {"n": WORDNET + "/index.noun", "v": WORDNET + "/index.verb",
                 "adj": WORDNET + "/index.adj", "adv": WORDNET + "/index.adv"}
WORDNET_COUNTS = WORDNET + "/cntlist.rev"
WORDNET_FILES = list(WORDNET_INDEX.values()) + [WORDNET_COUNTS]

# Dictionaries whose numbered senses are followed by glosses in the
# headword's language (see corpora.read_dictd_senses).
GLOSSED = {"deu-spa", "fra-spa", "ita-spa", "nld-spa", "por-spa", "swe-spa", "pol-spa", "ell-spa",
           "pol-eng", "ell-eng"}
# Third languages: (English to it, it to English, it to Spanish, Spanish to
# it); the second and fourth are read backwards.
PIVOTS = {
    "deu": (["eng-deu"], ["deu-eng"], ["deu-spa"], ["spa-deu"]),
    "fra": (["eng-fra"], ["fra-eng"], ["fra-spa"], []),
    "ita": (["eng-ita"], ["ita-eng"], ["ita-spa"], []),
    "por": (["eng-por"], ["por-eng"], ["por-spa"], ["spa-por"]),
    "nld": (["eng-nld"], ["nld-eng"], ["nld-spa"], []),
    "swe": (["eng-swe"], ["swe-eng"], ["swe-spa"], []),
    "pol": ([], ["pol-eng"], ["pol-spa"], []),
    "ell": (["eng-ell"], ["ell-eng"], ["ell-spa"], []),
}
DIRECT = ["eng-spa", "spa-eng"]


def dictionary_names():
    names = list(DIRECT)
    for lists in PIVOTS.values():
        for group in lists:
            names += [n for n in group if n not in names]
    return names


def dictionary_files(name):
    return ["%s/freedict-%s.index" % (DICTD, name), "%s/freedict-%s.dict.dz" % (DICTD, name)]


def package_of(name):
    return "dict-freedict-" + name


@functools.lru_cache(maxsize=None)
def dictionary(name):
    index, data = dictionary_files(name)
    return corpora.read_dictd_senses(index, data, name in GLOSSED)


# --- Words written in capitals ------------------------------------------------

# A word of capitals (two letters at least, digits allowed): "GNU", "TM", "B2B".
CAPITALS = re.compile(r"^(?=(?:[0-9]*[A-Z]){2})[A-Z][A-Z0-9]*$")


def english_headword_dictionaries():
    """The dictionaries whose headwords are English."""
    names = [DIRECT[0]]
    for en_x, _, _, _ in PIVOTS.values():
        names += [n for n in en_x if n not in names]
    return names


def capital_abbreviations(headlines=None):
    """The words written in capitals that the English dictionaries know
    only as another word's abbreviation ("trademark (TM)", "GNU's Not Unix
    (GNU)"): never the headword of an entry of its own ("USA", "AIDS",
    which they translate). Such a word in a text is a name, in either
    language; but not where its small-letter form is an English function
    word or a Spanish word ("IT", "NO"), which a text in capitals writes
    so. `headlines` (the entries' first lines) in place of the
    dictionaries for tests."""
    if headlines is None:
        headlines = [line for name in english_headword_dictionaries()
                     for line in corpora.read_dictd_headlines(*dictionary_files(name))]
    abbreviations = set()
    headwords = set()
    for line in headlines:
        head = corpora.HEADWORD_END.split(line, 1)[0].strip()
        if CAPITALS.match(head):
            headwords.add(head)
        abbreviations.update(a for a in corpora.ABBREVIATION.findall(line) if CAPITALS.match(a))
    words = CLOSED_ENGLISH | CLOSED_SPANISH | spanish_lemmas()
    return sorted(a for a in abbreviations - headwords if a.lower() not in words)


# --- Words of each language --------------------------------------------------

@functools.lru_cache(maxsize=None)
def english_parts():
    """{lemma: {part of speech: weight}} of the lexical database: "n", "v",
    "adj", "adv", each weighing one more than the times its senses were
    seen in the database's tagged text (its sense counts)."""
    parts = collections.defaultdict(dict)
    for pos, path in WORDNET_INDEX.items():
        with open(debian_files.local(path), encoding="utf-8", errors="replace") as f:
            for line in f:
                if not line.startswith(" "):
                    parts[line.split(" ", 1)[0].replace("_", " ")][pos] = 1
    # "lemma%type:..." sense keys, the type 1 for nouns, 2 verbs, 3 and 5
    # adjectives, 4 adverbs.
    types = {"1": "n", "2": "v", "3": "adj", "4": "adv", "5": "adj"}
    with open(debian_files.local(WORDNET_COUNTS), encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.split()
            lemma, _, key = fields[0].partition("%")
            pos = types.get(key[:1])
            lemma = lemma.replace("_", " ")
            if len(fields) == 3 and pos and pos in parts.get(lemma, ()):
                parts[lemma][pos] += int(fields[2])
    return parts


@functools.lru_cache(maxsize=None)
def spanish_entries():
    """{headword: {its flag strings}} of the Spanish spelling dictionary
    (a headword can have several entries)."""
    entries = collections.defaultdict(set)
    with open(debian_files.local(HUNSPELL_ES), encoding="utf-8", errors="replace") as f:
        next(f, None)  # the count of entries
        for line in f:
            word, _, flags = line.strip().partition("/")
            if word:
                entries[word].add(flags)
    return entries


@functools.lru_cache(maxsize=None)
def spanish_affixes():
    return inflection.read_affixes(HUNSPELL_ES[:-len(".dic")] + ".aff")


def spanish_suffixed(word, flag):
    """The forms the suffix rules of `flag` make of `word`, with their own
    flags."""
    return [(word[:len(word) - len(strip)] + add, continuation)
            for strip, add, pattern, continuation in spanish_affixes()[0].get(flag, ())
            if pattern.search(word) and word.endswith(strip)]


@functools.lru_cache(maxsize=None)
def spanish_lemmas():
    """The Spanish spelling dictionary's headwords and the nouns its
    derivations make ("manteca": "mantequilla"; those that take a plural),
    lower-cased; its inflected forms are no lemmas."""
    words = set()
    for word, entries in spanish_entries().items():
        words.add(word.lower())
        for flag in {f for flags in entries for f in flags}:
            words.update(new.lower() for new, continuation in spanish_suffixed(word, flag)
                         if "S" in continuation)
    return words


@functools.lru_cache(maxsize=None)
def spanish_nouns_like_infinitives():
    """Headwords shaped as infinitives that the spelling dictionary lists
    only as nouns, with a plural and no verb forms ("mujer", "lugar")."""
    return {word for word, entries in spanish_entries().items()
            if INFINITIVE.match(word) and entries == {"S"}}


def spanish_feminine(noun):
    """The feminine of a Spanish noun of persons whose entry has one
    ("médico": "médica"), else None."""
    if not any("G" in flags for flags in spanish_entries().get(noun, ())):
        return None
    made = [new for new, _ in spanish_suffixed(noun, "G")]
    return min(made, key=len) if made else None  # not its plural


@functools.lru_cache(maxsize=None)
def english_person_nouns():
    """English nouns whose commonest sense in the lexical database's tagged
    text names a person ("doctor", "teacher")."""
    best = {}
    with open(debian_files.local(WORDNET_COUNTS), encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.split()
            lemma, _, key = fields[0].partition("%")
            kind = key.split(":")
            if len(fields) != 3 or len(kind) < 2 or kind[0] != "1":
                continue
            lemma = lemma.replace("_", " ")
            count = int(fields[2])
            if count > best.get(lemma, (0, ""))[0]:
                best[lemma] = (count, kind[1])
    return {lemma for lemma, (_, lexicon_file) in best.items() if lexicon_file == "18"}


# Closed classes: articles, determiners, pronouns, prepositions,
# conjunctions, "be" and the modal verbs ("poder", "deber"). The data tool's function-word
# lists translate them; no dictionary pair is made of them (verbs such as
# "have" and "do" keep theirs: the verb phrases are made of them).
CLOSED_ENGLISH = set("""
a an the this that these those my your his her its our their mine yours hers ours theirs
like i you he she it we they me him us them myself yourself himself herself itself ourselves
themselves who whom whose which what where when why how whatever whoever there here
be am is are was were been being can could may might must shall should will would
not no nor or and but if than as at by for from in into of off on onto out over to up
with about all any some each every both either neither other another such
one two three four five six seven eight nine ten
""".split())
CLOSED_SPANISH = set("""
el la lo los las un una unos unas este esta esto estos estas ese esa eso esos esas aquel
aquella aquello aquellos aquellas mi mis tu tus su sus nuestro nuestra nuestros nuestras
yo tú él ella ello nosotros nosotras vosotros ellos ellas usted ustedes me te se nos os le
les que quien quienes cual cuales cuyo qué quién cuál cómo dónde cuándo cuánto
ser estar haber poder deber soler es son era eran fue fueron está están ha han hay sido estado
no ni o u y e pero sino si como
a ante bajo con contra de del al desde en entre hacia hasta para por según sin sobre tras
todo toda todos todas algún alguno alguna algunos algunas ningún ninguno ninguna cada
otro otra otros otras uno dos tres cuatro cinco seis siete ocho nueve diez
""".split())

# Prepositions and conjunctions the function-word lists leave out.
PARTICLES = [
    ("during", "pr", "durante"), ("against", "pr", "contra"), ("under", "pr", "bajo"),
    ("under", "pr", "debajo de"), ("behind", "pr", "detrás de"), ("among", "pr", "entre"),
    ("through", "pr", "por"), ("through", "pr", "a través de"), ("towards", "pr", "hacia"),
    ("toward", "pr", "hacia"), ("except", "pr", "excepto"), ("despite", "pr", "a pesar de"),
    ("near", "pr", "cerca de"), ("before", "pr", "antes de"), ("after", "pr", "después de"),
    ("around", "pr", "alrededor de"), ("inside", "pr", "dentro de"),
    ("outside", "pr", "fuera de"), ("above", "pr", "encima de"), ("below", "pr", "debajo de"),
    ("according to", "pr", "según"), ("instead of", "pr", "en lugar de"),
    ("although", "cnjsub", "aunque"), ("though", "cnjsub", "aunque"),
    ("unless", "cnjsub", "a menos que"), ("since", "cnjsub", "ya que"),
    ("since", "pr", "desde"), ("whether", "cnjsub", "si"), ("until", "cnjsub", "hasta que"),
    ("while", "cnjsub", "mientras"), ("because", "cnjsub", "porque"),
    ("however", "cnjadv", "sin embargo"), ("therefore", "cnjadv", "por lo tanto"),
]

WORD_OK = re.compile(r"^[a-záéíóúüñ]+(?:[ -'][a-záéíóúüñ]+){0,2}$")
INFINITIVE = re.compile(r"^[a-záéíóúüñ]*(?:ar|er|ir|ír)$")
ARTICLE = re.compile(r"^(el|la|los|las|un|una) ")


def spanish_gender(noun):
    """"m", "f", "mf" or None."""
    return inflection.spanish_gender(noun.split(" ")[0])


def clean_english(text):
    text = text.strip().lower()
    if text.startswith("to "):
        text = text[3:]
    return text if WORD_OK.match(text) else None


REFLEXIVE = re.compile(r"^[a-záéíóúüñ]*(?:ar|er|ir|ír)se$")


def clean_spanish(text):
    """(Spanish word, gender its article tells or None), or None."""
    text = text.strip().lower()
    gender = None
    m = ARTICLE.match(text)
    if m:
        gender = "m" if m.group(1) in ("el", "los", "un") else "f"
        text = text[m.end():]
    if not WORD_OK.match(text) or "-" in text:
        return None
    return text, gender


# Endings of English words and of their Spanish cognates.
COGNATE_ENDINGS = [("tion", "ción"), ("sion", "sión"), ("ity", "idad"), ("ous", "oso"),
                   ("ical", "ico"), ("ic", "ico"), ("al", "al"), ("ive", "ivo"), ("ize", "izar"),
                   ("ise", "izar"), ("ment", "mento"), ("ary", "ario"), ("ory", "orio"),
                   ("ence", "encia"), ("ance", "ancia"), ("ent", "ente"), ("ant", "ante"),
                   ("ible", "ible"), ("able", "able"), ("ism", "ismo"), ("ist", "ista"),
                   ("or", "or"), ("ure", "ura"), ("ate", "ar"), ("y", "ía")]
COGNATE_SCORE = 2.0  # a cognate weighs less than a dictionary's first translation


# --- Evidence ------------------------------------------------------------------

class Evidence:
    """What the sources say of each (English, Spanish) pair: the places the
    two dictionaries list it (lower is earlier), the third languages that
    lead from one word to the other, the parts of speech the pivot
    dictionaries give their words, and how often the sentence pairs hold
    the two words together."""

    def __init__(self):
        self.direct = {}  # (en, es) -> order of listing
        self.languages = collections.defaultdict(set)
        self.hints = collections.defaultdict(set)
        self.article_gender = {}
        self.cooccurrence = {}  # (en, es) -> (count, dice)
        self.confirmed = set()  # pairs seen together in text of old
        self.aligned = {}  # consistent pairs: (en, es) -> dice
        self.frequency = {True: collections.Counter(), False: collections.Counter()}
        self.cognates = set()

    def add_text(self, english, spanish):
        """Counts the words of English and Spanish texts (token lists):
        of two translations the commoner word is the likelier."""
        for sentences, english_text in ((english, True), (spanish, False)):
            counts = self.frequency[english_text]
            for tokens in sentences:
                counts.update(tokens)

    def add_direct(self):
        order = 0
        for name, english_first in zip(DIRECT, (True, False)):
            for head, senses in dictionary(name).items():
                for rank, (text, _) in enumerate(senses):
                    if english_first:
                        en, es = clean_english(head), clean_spanish(text)
                    else:
                        en, es = clean_english(text), clean_spanish(head)
                    if not en or not es:
                        continue
                    self.note_gender(es)
                    key = (en, es[0])
                    # Earlier senses of a word first, the first
                    # dictionary's ahead at each rank.
                    order += 1
                    self.direct[key] = min(self.direct.get(key, 1 << 30),
                                           rank * 1000000 + order)

    def note_gender(self, es):
        if es[1]:
            self.article_gender.setdefault(es[0], es[1])

    def add_pivots(self):
        wanted_english = english_parts()
        wanted_spanish = spanish_lemmas()
        for language, (en_x, x_en, x_es, es_x) in PIVOTS.items():
            to_pivot = collections.defaultdict(set)  # en -> {(x, pos)}
            for name in en_x:
                for head, senses in dictionary(name).items():
                    en = clean_english(head)
                    if en in wanted_english:
                        to_pivot[en].update((x, pos) for x, pos in senses)
            for name in x_en:
                for head, senses in dictionary(name).items():
                    for text, pos in senses:
                        en = clean_english(text)
                        if en in wanted_english:
                            to_pivot[en].add((head, pos))
            from_pivot = collections.defaultdict(set)  # x -> {(es, pos)}
            for name in x_es:
                for head, senses in dictionary(name).items():
                    for text, pos in senses:
                        from_pivot[head].add((text, pos))
            for name in es_x:
                for head, senses in dictionary(name).items():
                    for text, pos in senses:
                        from_pivot[text].add((head, pos))
            for en, pivots in to_pivot.items():
                for x, pos_en in pivots:
                    for text, pos_es in from_pivot.get(x, ()):
                        es = clean_spanish(text)
                        if not es or es[0].split(" ")[0] not in wanted_spanish:
                            continue
                        key = (en, es[0])
                        self.languages[key].add(language)
                        self.hints[key].update(p for p in (pos_en, pos_es) if p)

    def add_sentences(self, sentence_pairs, new_senses=True, least_count=3, least_dice=0.2):
        """Counts the content words of (English tokens, Spanish tokens)
        pairs together; with `new_senses`, a pair is aligned when seen
        `least_count` times, its Dice coefficient at least `least_dice`, and
        each word among the other's two best partners."""
        english_words = english_parts()
        spanish_words = spanish_lemmas()
        count_en = collections.Counter()
        count_es = collections.Counter()
        together = collections.Counter()
        for en_tokens, es_tokens in sentence_pairs:
            en = {w for w in en_tokens if len(w) > 2 and w not in CLOSED_ENGLISH
                  and w in english_words}
            es = {w for w in es_tokens if len(w) > 2 and w not in CLOSED_SPANISH
                  and w in spanish_words}
            count_en.update(en)
            count_es.update(es)
            together.update((e, s) for e in en for s in es)
        best_en = collections.defaultdict(list)
        best_es = collections.defaultdict(list)
        for (e, s), count in together.items():
            if count < 2:
                continue
            dice = 2.0 * count / (count_en[e] + count_es[s])
            if not new_senses:
                # Text of old confirms a pair, without making it likelier:
                # its senses are often dated ("médico": "physician").
                self.confirmed.add((e, s))
                continue
            self.cooccurrence[(e, s)] = max(self.cooccurrence.get((e, s), (0, 0.0)), (count, dice))
            best_en[e].append((-dice, s))
            best_es[s].append((-dice, e))
        if not new_senses:
            return
        top_en = {e: {s for _, s in sorted(found)[:2]} for e, found in best_en.items()}
        top_es = {s: {e for _, e in sorted(found)[:2]} for s, found in best_es.items()}
        for (e, s), count in together.items():
            dice = 2.0 * count / (count_en[e] + count_es[s])
            if count >= least_count and dice >= least_dice and s in top_en[e] and e in top_es[s]:
                self.aligned[(e, s)] = dice

    def add_cognates(self):
        """English and Spanish words of the same root and related endings
        ("transformation": "transformación"), where the spelling
        dictionary and the lexical database both hold them."""
        spanish = spanish_lemmas()
        for en in english_parts():
            if " " in en or len(en) < 6:
                continue
            for english_ending, spanish_ending in COGNATE_ENDINGS:
                if en.endswith(english_ending):
                    es = en[:len(en) - len(english_ending)] + spanish_ending
                    if es in spanish:
                        self.cognates.add((en, es))

    def pairs(self):
        """{(en, es): score}: every pair the evidence keeps, the higher the
        score the likelier the translation."""
        scores = {}
        for key, order in self.direct.items():
            scores[key] = 3.0 - min(order // 1000000, 5) * 0.3
        # A word that nothing else translates takes what a single third
        # language gives ("fridge": "nevera"): better than none at all.
        agreed = [key for key, languages in self.languages.items()
                  if len(languages) >= 2 or key in self.cooccurrence or key in self.confirmed]
        known = list(self.direct) + agreed + list(self.aligned) + list(self.cognates)
        self.covered = [{key[side] for key in known} for side in (0, 1)]
        self.lone = set()
        for key, languages in self.languages.items():
            seen = self.cooccurrence.get(key)
            if len(languages) == 1 and not seen and key not in self.confirmed and key not in scores:
                if (" " in key[0] or " " in key[1] or min(len(key[0]), len(key[1])) < 2
                        or not self.hints[key] & {"n", "noun"}):
                    continue  # letters and phrases: too easily misread
                self.lone.add(key)
            scores[key] = scores.get(key, 0.0) + len(languages) + (1.0 if seen else 0.0)
        for key, dice in self.aligned.items():
            scores[key] = scores.get(key, 0.0) + 1.0 + 2.0 * dice
        for key in self.cognates:
            scores[key] = scores.get(key, 0.0) + COGNATE_SCORE
        return scores


# --- Parts of speech ---------------------------------------------------------

# Endings of Spanish nouns that no adjective has.
NOUN_ENDINGS = ("dad", "tad", "ción", "sión", "eza", "miento", "ncia", "ismo", "aje", "tud", "ez")
ADJECTIVES_IN_A = ("ista", "ícola", "ita", "ota", "cida", "ga", "ega")
ADJECTIVES_IN_OR = {"mejor", "peor", "mayor", "menor", "superior", "inferior", "interior",
                    "exterior", "anterior", "posterior", "ulterior", "exterior"}
HINTS = {"n": "n", "noun": "n", "v": "v", "verb": "v", "adj": "adj", "adv": "adv"}


def part_pairs(en, es, hints, aligned=False):
    """The (English tags, Spanish tags) readings of a word pair."""
    if en in CLOSED_ENGLISH or es in CLOSED_SPANISH:
        return []
    if REFLEXIVE.match(es.split(" ")[0]):
        return []  # a reflexive verb's pronoun moves: not a word pair
    parts = english_parts().get(en)
    spanish_verb = bool(INFINITIVE.match(es)) and es not in spanish_nouns_like_infinitives()
    if not parts:
        # A word the lexical database lacks (a newer word, a name): a verb
        # where the Spanish is an infinitive, else a noun; only where the
        # sentence pairs show it (a dictionary's run-together words,
        # "openup", are no words).
        if not aligned:
            return []
        parts = {"v": 1} if spanish_verb else {"n": 1}
    hinted = {HINTS[h] for h in hints if h in HINTS}
    readings = []
    for pos in sorted(parts, key=lambda p: -parts[p]):
        if hinted and pos not in hinted and len(parts) > 1:
            continue
        if parts[pos] * RARE_PART < max(parts.values()):
            continue  # "young" is an adjective: "muchacho" is not its translation
        if pos == "v":
            if spanish_verb and " " not in en and " " not in es:
                readings.append((["vblex"], ["vblex"]))
        elif spanish_verb:
            continue
        elif pos == "n":
            if " " in es and " de " not in es:
                continue  # how a multiword noun inflects is unknown
            gender = spanish_gender(es) or "GD"
            lemma_es = es.replace(" de ", "# de ", 1) if " " in es else es
            readings.append((["n"], ["n", gender], lemma_es))
        elif pos == "adj":
            # An adjective's lemma is its masculine ("nueva": "nuevo"); few
            # end in -a ("optimista"), none in the endings of nouns
            # ("dark": "oscuridad" is the noun's).
            if es.endswith("a") and not es.endswith(ADJECTIVES_IN_A) or \
                    es.endswith(NOUN_ENDINGS) or \
                    es.endswith("or") and es not in ADJECTIVES_IN_OR:
                continue
            if " " not in es and " " not in en:
                readings.append((["adj"], ["adj"]))
        elif pos == "adv":
            if es.endswith("mente") or len(parts) == 1:
                readings.append((["adv"], ["adv"]))
    return readings


# A part of speech of an English word whose senses were seen this many
# times fewer in the lexical database's tagged text than its commonest
# part's gives no readings.
RARE_PART = 5
MAX_TRANSLATIONS = 3  # most translations kept per source lemma and part of speech
WEAKEST_SHARE = 0.8  # least score of a kept translation, against the best's
# What the target word's count in the texts (log10) adds to a pair's score:
# less for English, whose commonest words are the vaguest ("great" before
# "big").
FREQUENCY_WEIGHT = {"en_es": 0.6, "es_en": 0.3}


@functools.lru_cache(maxsize=None)
def evidence(sentence_pairs=(), texts=((), ()), confirming_pairs=()):
    found = Evidence()
    found.add_direct()
    found.add_pivots()
    found.add_cognates()
    found.add_sentences(sentence_pairs)
    found.add_sentences(confirming_pairs, new_senses=False)
    found.add_text(*texts)
    return found


def lemma_pairs(direction, sentence_pairs=(), texts=((), ()), confirming_pairs=()):
    """The lemma pairs of `direction` ("en_es" or "es_en"):
    [(source lemma, source tags, target lemma, target tags)], each source
    lemma's translations in order of preference. `sentence_pairs`: a tuple
    of (English tokens, Spanish tokens), the tokens lower-cased, whose
    frequent and consistent word pairs are translations;
    `confirming_pairs`: more such, whose word pairs only confirm pivot
    pairs (text of old, whose senses are often dated); `texts`:
    (English token lists, Spanish token lists) of more text, whose words'
    counts rank the translations."""
    found = evidence(sentence_pairs, texts, confirming_pairs)
    frequency = found.frequency[direction == "es_en"]
    known = spanish_lemmas()
    spanish_counts = found.frequency[False]
    english_source = direction == "en_es"
    candidates = collections.defaultdict(list)
    scores = found.pairs()
    translated = {es for _, es in scores}
    for (en, es), score in scores.items():
        # Run-together words ("cruzroja") are no Spanish.
        if any(w not in known and spanish_counts[w] < 2 for w in es.split(" ")):
            continue
        if (en, es) in found.lone and (en if english_source else es) in found.covered[not english_source]:
            continue  # only for a source word nothing else translates
        aligned = (en, es) in found.aligned
        for reading in part_pairs(en, es, found.hints.get((en, es), ()), aligned):
            en_tags, es_tags = reading[0], reading[1]
            lemma_es = reading[2] if len(reading) > 2 else es
            if es_tags[0] == "n" and es_tags[1] == "GD" and es in found.article_gender:
                es_tags = ["n", found.article_gender[es]]
            if english_source:
                pair = (en, en_tags, lemma_es, es_tags)
            else:
                pair = (lemma_es, es_tags, en, en_tags)
            target = en if direction == "es_en" else es
            count = min(frequency[w] for w in target.split(" "))
            rank = score + FREQUENCY_WEIGHT[direction] * math.log10(1 + count)
            if english_source and es.endswith("a") and (en, es[:-1] + "o") in scores:
                rank -= 1.0  # "friend": "amigo" before "amiga"
            candidates[(pair[0], tuple(pair[1]))].append((-rank, pair[2], pair))
            # A person's noun has its feminine, which the dictionaries
            # seldom list ("doctor": "médico", "médica"); not where the
            # feminine translates a word of its own ("brother": "hermano",
            # but "hermana" is "sister").
            feminine = spanish_feminine(lemma_es) if es_tags == ["n", "m"] else None
            if feminine and en in english_person_nouns() and feminine not in translated:
                if english_source:
                    pair = (en, en_tags, feminine, ["n", "f"])
                else:
                    pair = (feminine, ["n", "f"], en, en_tags)
                candidates[(pair[0], tuple(pair[1]))].append((-0.9 * rank, pair[2], pair))
    out = []
    for key in sorted(candidates):
        ranked = sorted(candidates[key])
        # Far weaker translations only mislead: the language model
        # prefers whatever word its text holds more often.
        least = -ranked[0][0] * WEAKEST_SHARE
        out += [pair for rank, _, pair in ranked[:MAX_TRANSLATIONS] if -rank >= least]
    for en, pos, es in PARTICLES:
        out.append((en, [pos], es, [pos]) if english_source else (es, [pos], en, [pos]))
    return out


def pinned_files():
    """(package, files) of the inputs this module reads but the Spanish
    spelling dictionary, which the inflection reads too (and the data tool
    pins with it)."""
    out = [(package_of(name), dictionary_files(name)) for name in dictionary_names()]
    out.append(("wordnet-base", WORDNET_FILES))
    return out

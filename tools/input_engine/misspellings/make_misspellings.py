#!/usr/bin/env python3
"""Writes the misspelling lists on which auto-correction is measured.

    make_misspellings.py OUTPUT_DIR
    make_misspellings.py --check DIR   (the lists in DIR are what it writes)

For English and Spanish, takes frequent words and mistypes each once, in
turn: a letter replaced by a neighbouring key of the keyboard, a letter left
out, a letter typed twice, two adjacent letters swapped. A mistyped form that
is itself a word of the language is drawn again. Writes OUTPUT_DIR/en.tsv and
OUTPUT_DIR/es.tsv, one "typed<TAB>intended<TAB>kind" a line: the development
lists, on which the engine's data is tuned. OUTPUT_DIR/en_held_out.tsv and
es_held_out.tsv are made the same way from other frequent words (none of the
development lists') with another seed, and are kept for measuring only.

Spanish words are also often typed without their accents (or the tilde of
ñ): es_accents.tsv (development) and es_accents_held_out.tsv hold frequent
words with one of those marks typed without any, kind "accent", when the
form typed is neither a stem of the list nor a word of the sayings; the two
lists share no word.

Inputs, checked against the SHA-256 sums pinned below (a file that differs
stops the script and is named):
  - English: the frequent words are those of SCOWL's two smallest sizes
    (scowl: english-words.10 and .20, its most common words); a word must
    also be a stem of the hunspell-en-us list, and a mistyped form must be
    in neither list nor in SCOWL up to size 70.
  - Spanish: the frequent words are the stems of the hunspell-es list ranked
    by their count in the Spanish sayings of fortunes-es; a mistyped form
    must not be a stem of the list nor a word of the sayings.
The draw uses a fixed seed, so the lists rebuild byte for byte.

Real misspellings often hold two slips at once ("tommorow", "reccomend": a
letter doubled and another left out, or two letters swapped and another
mistyped), which the lists above, one slip a word, do not show:
  - en_slips.tsv and en_slips_held_out.tsv: common English misspellings
    with their corrections from codespell's dictionary (codespell), one
    correction each, the correction a frequent word as above and the
    misspelling of MIN_LENGTH to SLIPS_MAX_LENGTH letters a known form of
    none of the lists above, two edits from the correction (a letter
    replaced, added or left out, or two adjacent letters swapped), kind
    "codespell"; one misspelling a word, the first by a SHA-256 of
    "en-slips:" and the misspelling;
  - es_slips.tsv and es_slips_held_out.tsv: frequent Spanish words (the pool
    above) mistyped twice by the rules above, in turn a letter doubled and
    another left out, two letters swapped and another replaced by a
    neighbouring key, left out or doubled, and so on (SLIP_PAIRS), kind the
    two slips joined by "+"; the form typed, of MIN_LENGTH letters or
    more, two edits from the word and known as no form.
A word goes to the held-out list when the first byte of the SHA-256 of
"typing-slips:" and the word meant is odd, so that no word meant is in
both; each list holds at most SLIPS_PER_LIST lines.
"""

import hashlib
import os
import random
import re
import sys
import unicodedata

SEED = 78
HELD_OUT_SEED = 4127
PER_LANGUAGE = 600
ACCENTS_PER_LIST = 300
MIN_LENGTH = 4
MAX_LENGTH = 12

SLIPS_PER_LIST = 500
SLIPS_MAX_LENGTH = 14
SLIP_PAIRS = [("doubling", "omission"), ("transposition", "neighbour"),
              ("omission", "transposition"), ("doubling", "transposition"),
              ("omission", "neighbour"), ("doubling", "neighbour"),
              ("transposition", "transposition"), ("omission", "doubling")]

SCOWL = "/usr/share/dict/scowl/"
CODESPELL = "/usr/lib/python3/dist-packages/codespell_lib/data/dictionary.txt"
FORTUNES = "/usr/share/games/fortunes/es/"
PINNED = {
    SCOWL + "english-words.10":
        "108251985a4ae80bd64861b5ffa8e96cbbf4c1b19a1c216f58ae923284c1c776",
    SCOWL + "english-words.20":
        "81e3554e71857b22ede83d0bb6378657f8419b57e5ceeb53c43c0818d36db465",
    "/usr/share/hunspell/en_US.dic":
        "829a043cf078d1e80e886289a13823454977f442a239a859d2133ea61944aa60",
    "/usr/share/hunspell/es_ES.dic":
        "7a32942f6936329ea0bc311a6288d193a29cb05b3dd79a2e6115a335f7197f5e",
    CODESPELL: "3249ed9fa6d09d071c06e49bbc86663a24e7bdb019f3a80dbfca388a82686f1f",
}
SCOWL_MORE = ["english-words.35", "english-words.40", "english-words.50",
              "english-words.55", "english-words.60", "english-words.70"]
SCOWL_MORE_PINNED = {
    "english-words.35": "2a7cb13fb22495dfec81e4a67efb13cdb5e2f6f052e8788efe506cc98eb652d0",
    "english-words.40": "6d6f347d5cad7f2884d1e295033e16f6333abf19d8d8ee9b291c56ac8bc10f4c",
    "english-words.50": "f0d0ceabd1391b6d9dd86b9a4f7a6c7029776600b04599e10503ab1ee76f561d",
    "english-words.55": "cbf4c3684c653d441fe0fa15b5bb13f24420fb565843b6d84b4e837dbfabd75e",
    "english-words.60": "5e5c64594982db241146e8028506f0a0e9755c0cfaf36fcf0c7831be225e3d6b",
    "english-words.70": "24376e8b60df3de5c1255a7281cc50e275555a9786828b9aef6d341e6e8558f1",
}
SAYINGS_PINNED = {
    "amistad.fortunes.u8": "2c177555b1dc3d599498359d2e6dbbc0d642841faf460a92808334036b32a905",
    "arte.fortunes.u8": "5cc9c3bedd813d142ad006a0edb0648afb476dae03f68773fe5e37f85fb5d954",
    "asimov.fortunes.u8": "13d16e86987288451f8e021e454d5f96eedef2b9b8af930e6db34e7a168f6109",
    "ciencia.fortunes.u8": "6d44fc4ef4114ced085b218af2f5af2985bb789c25b8c4431cd4bd2776bf5ff8",
    "deprimente.fortunes.u8": "9948eae3e0ab2797b85dc4b166229f7024d76a97e90efa7c8054617964358387",
    "familia.fortunes.u8": "1eb21db873998f6684471d36f87dbfef9f3ec60469f6a60904320f72746658ff",
    "famosos.fortunes.u8": "2871f54141d16235fc26747c5aa7b58db74746bd532bfbcc9792e5a8b6c61b8c",
    "filosofia.fortunes.u8": "ac8a81356d0570c8d55eb7f94818eb89912c560955b3d8062752a934d6b7171e",
    "humanos.fortunes.u8": "c472fc33a608fdbf9e5497eb275c93eaee3c5ed4e0072289ae848a256438b70b",
    "informatica.fortunes.u8": "df50c3534eb4d61195f8c929eda0dfea0fd97d2e70b3c75531c27d1fa30878ae",
    "lao-tse.fortunes.u8": "f23c7768f0f2886262c2271f73b51ddd1a69cc4020c5cb79ffd399af604a29a2",
    "leydemurphy.fortunes.u8": "9a7061583cdb94fcaf1ec0d30ed19a36e2a5c5eba1f866de3c60314d865cc912",
    "libertad.fortunes.u8": "4e9d1e21d514bdb0c81fbb4d0a494f704b513e2b10d9ccddece3ebd782de2928",
    "nietzsche.fortunes.u8": "0727442ffc5777388159a7d925d65d5d51e3555e9c614efabd9369ed2407b422",
    "pintadas.fortunes.u8": "7a9870430c851e5da2c848c81f4cb61390210828521f2a3cf6cebffe52750698",
    "poder.fortunes.u8": "ef4a8dbef33f324a3ff28274489af66e8512e1ca5d1f6f491732243f64cf4040",
    "proverbios.fortunes.u8": "2c516634f7d78a6b466c635b9262e9ca76ce90c5c23cb0c59369f4d2fa1b35bb",
    "refranes.fortunes.u8": "1249fd663f691cc88e0b155cb2da016fc2eedaa56a5d5a951daf0da3c4f77dec",
    "sabiduria.fortunes.u8": "57c09f3d39b3aa2eb9ce5d5e5ce1380d720f4e6b38d3bb61cb9d956a43831d40",
    "schopenhauer.fortunes.u8": "9fbd93f93c082a69f70e47a9e9d30454e1bf150a90bfc95f8a43ded282b29e21",
    "sentimientos.fortunes.u8": "22331842b6a685f6efcaaa049a434e0467bcb8d2e69331ebcb52c5ef57458892",
    "varios.fortunes-pre.u8": "ac89337c7e77abaf016edfa1b2a3d75612bc2eb2d113e84171898015a317b037",
    "varios.fortunes.u8": "0ed047d54733f2f350580e0d1ff9cafd204f79d055b0a2e07fc7c355905a7c01",
    "verdad.fortunes.u8": "fbeb6c862be5d1f38be8b1d12599917789f6312aa5e9f7b3c8c8e14ae7e14beb",
    "vida.fortunes.u8": "27e9c1874e5f51af0ce275cf82b613258ec8b155ae2fd836e12506609e54073a",
}

# Neighbouring keys on the layouts typed in each language (QWERTY; the
# Spanish layout has ñ right of l).
ROWS = {"en": ["qwertyuiop", "asdfghjkl", "zxcvbnm"],
        "es": ["qwertyuiop", "asdfghjklñ", "zxcvbnm"]}


def neighbours(rows):
    """Keys to the left and right and the two nearest keys of the rows above
    and below (rows are staggered by half a key)."""
    out = {}
    for r, row in enumerate(rows):
        for i, key in enumerate(row):
            near = set()
            for j in (i - 1, i + 1):
                if 0 <= j < len(row):
                    near.add(row[j])
            if r > 0:
                near.update(rows[r - 1][max(i, 0):i + 2])
            if r + 1 < len(rows):
                near.update(rows[r + 1][max(i - 1, 0):i + 1])
            near.discard(key)
            out[key] = sorted(near)
    return out


def fail(message):
    sys.stderr.write("make_misspellings: " + message + "\n")
    sys.exit(1)


def read_pinned(path, digest):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        fail("cannot read %s (%s)" % (path, e))
    if hashlib.sha256(data).hexdigest() != digest:
        fail("%s differs from the pinned version" % path)
    return data.decode("utf-8", errors="strict")


def dic_stems(path):
    text = read_pinned(path, PINNED[path])
    lines = text.split("\n")[1:]  # the first line is the entry count
    return {line.split("/")[0].strip() for line in lines if line.strip()}


def mistype(word, kind, rng, keys):
    i = rng.randrange(len(word))
    if kind == "neighbour":
        near = keys.get(word[i])
        if not near:
            return None
        return word[:i] + rng.choice(near) + word[i + 1:]
    if kind == "omission":
        return word[:i] + word[i + 1:]
    if kind == "doubling":
        return word[:i + 1] + word[i] + word[i + 1:]
    # transposition
    if i + 1 >= len(word) or word[i] == word[i + 1]:
        return None
    return word[:i] + word[i + 1] + word[i] + word[i + 2:]


KINDS = ["neighbour", "omission", "doubling", "transposition"]


def make(words, known, language, rng):
    keys = neighbours(ROWS[language])
    out = []
    for word in words:
        if len(out) == PER_LANGUAGE:
            break
        kind = KINDS[len(out) % len(KINDS)]
        for _ in range(20):
            typed = mistype(word, kind, rng, keys)
            if typed and typed not in known:
                out.append((typed, word, kind))
                break
    if len(out) < PER_LANGUAGE:
        fail("only %d misspellings for %s" % (len(out), language))
    return out


def plain(word, letters):
    return MIN_LENGTH <= len(word) <= MAX_LENGTH and all(c in letters for c in word)


def english_pool():
    """The frequent words, in a fixed order, and the known forms."""
    stems = dic_stems("/usr/share/hunspell/en_US.dic")
    frequent = []
    for size in ("english-words.10", "english-words.20"):
        frequent += read_pinned(SCOWL + size, PINNED[SCOWL + size]).split("\n")
    known = set(frequent) | stems
    for size in SCOWL_MORE:
        known |= set(read_pinned(SCOWL + size, SCOWL_MORE_PINNED[size]).split("\n"))
    letters = set("abcdefghijklmnopqrstuvwxyz")
    words = sorted({w for w in frequent if plain(w, letters) and w in stems})
    return words, known


def spanish_sayings():
    """The stems of the list and the words of the sayings with their counts."""
    stems = dic_stems("/usr/share/hunspell/es_ES.dic")
    counts = {}
    for name in sorted(SAYINGS_PINNED):
        text = read_pinned(FORTUNES + name, SAYINGS_PINNED[name])
        for token in re.findall(r"\w+", text.lower()):
            counts[token] = counts.get(token, 0) + 1
    return stems, counts


SPANISH_LETTERS = set("abcdefghijklmnopqrstuvwxyzáéíóúüñ")


def spanish_pool():
    """The frequent words, in a fixed order, and the known forms."""
    stems, counts = spanish_sayings()
    words = [w for w in counts if plain(w, SPANISH_LETTERS) and w in stems]
    words.sort(key=lambda w: (-counts[w], w))
    return words[:3 * PER_LANGUAGE], stems | set(counts)


def unaccented(word):
    """The word without its accents, diaereses and tildes."""
    return "".join(c for c in unicodedata.normalize("NFD", word)
                   if not unicodedata.combining(c))


def accent_lists():
    """The development and held-out lists of words typed without accents."""
    stems, counts = spanish_sayings()
    words = [w for w in counts
             if plain(w, SPANISH_LETTERS) and w in stems and unaccented(w) != w
             and unaccented(w) not in stems and unaccented(w) not in counts]
    words.sort(key=lambda w: (-counts[w], w))
    random.Random(SEED).shuffle(words)
    rows = [(unaccented(w), w, "accent") for w in words]
    development = rows[0:2 * ACCENTS_PER_LIST:2]
    held_out = rows[1:2 * ACCENTS_PER_LIST:2]
    if len(held_out) < ACCENTS_PER_LIST:
        fail("only %d accented words" % len(held_out))
    return development, held_out


def edits(a, b):
    """The fewest edits that turn one text into the other: a letter
    replaced, added or left out, or two adjacent letters swapped."""
    d = [[i + j if i * j == 0 else 0 for j in range(len(b) + 1)] for i in range(len(a) + 1)]
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                d[i][j] = min(d[i][j], d[i - 2][j - 2] + 1)
    return d[len(a)][len(b)]


def slips_digest(text, salt=b"typing-slips:"):
    return hashlib.sha256(salt + text.encode("utf-8")).digest()


def held_out_word(word):
    """Whether the lists of two slips hold out the word meant `word`."""
    return slips_digest(word)[0] % 2 == 1


def english_slips():
    """The development and held-out lists of codespell's misspellings."""
    words, known = english_pool()
    frequent = set(words)
    by_word = {}
    for line in read_pinned(CODESPELL, PINNED[CODESPELL]).split("\n"):
        typed, _, meant = line.partition("->")
        if "," in meant or meant not in frequent or typed in known:
            continue
        if not re.fullmatch("[a-z]{%d,%d}" % (MIN_LENGTH, SLIPS_MAX_LENGTH), typed):
            continue
        if edits(typed, meant) == 2:
            by_word.setdefault(meant, []).append(typed)
    rows = {False: [], True: []}
    for meant in sorted(by_word, key=lambda w: slips_digest(w)):
        typed = min(by_word[meant], key=lambda t: slips_digest(t, b"en-slips:"))
        rows[held_out_word(meant)].append((typed, meant, "codespell"))
    return rows[False][:SLIPS_PER_LIST], rows[True][:SLIPS_PER_LIST]


def spanish_slips():
    """The development and held-out lists of Spanish words mistyped twice."""
    words, known = spanish_pool()
    keys = neighbours(ROWS["es"])
    rng = random.Random(SEED)
    rows = {False: [], True: []}
    for word in sorted(words, key=lambda w: slips_digest(w)):
        out = rows[held_out_word(word)]
        if len(out) == SLIPS_PER_LIST:
            continue
        first, second = SLIP_PAIRS[len(out) % len(SLIP_PAIRS)]
        for _ in range(20):
            once = mistype(word, first, rng, keys)
            typed = once and mistype(once, second, rng, keys)
            if (typed and len(typed) >= MIN_LENGTH and typed not in known
                    and edits(typed, word) == 2):
                out.append((typed, word, first + "+" + second))
                break
    return rows[False], rows[True]


def lists():
    """The lines of each list, by its name."""
    rows = {}
    for language, pool in (("en", english_pool), ("es", spanish_pool)):
        words, known = pool()
        rng = random.Random(SEED)
        rng.shuffle(words)
        development = make(words, known, language, rng)
        used = {intended for _, intended, _ in development}
        rest = [w for w in words if w not in used]
        rng = random.Random(HELD_OUT_SEED)
        rng.shuffle(rest)
        rows[language] = development
        rows[language + "_held_out"] = make(rest, known, language, rng)
    rows["es_accents"], rows["es_accents_held_out"] = accent_lists()
    rows["en_slips"], rows["en_slips_held_out"] = english_slips()
    rows["es_slips"], rows["es_slips_held_out"] = spanish_slips()
    return {name: "".join("%s\t%s\t%s\n" % row for row in lines)
            for name, lines in rows.items()}


def main():
    args = sys.argv[1:]
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    if len(args) != 1:
        fail("usage: make_misspellings.py [--check] DIR")
    out_dir = args[0]
    for language, text in lists().items():
        path = os.path.join(out_dir, language + ".tsv")
        if check:
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    fail("%s is not what the script writes" % path)
            continue
        os.makedirs(out_dir, exist_ok=True)
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Counts kinds of translation faults of the engine on a varied set, beside
apertium's, against the reference: the lines of each direction that show a
kind, found by rough rules (a count is a pointer to look at, not a score).

    benchmarks/en_es_faults.py [--set varied-dev|varied] [--examples N]
                               SETS_DIR TRANSLATIONS

SETS_DIR is where en_es_sets.py built the sets (BUILD_DIR/en_es_sets by
default in en_es_translation.py); TRANSLATIONS the engine's translations of
the same set written by `en_es_translation.py --set ... --translations FILE`.
apertium translates the set here, as en_es_translation.py runs it. For each
kind and direction it prints the lines with the fault in the engine's and in
apertium's output and the lines where only the engine has it; --examples N
prints N of the latter (source, engine, apertium, reference) per kind. Look
at the development set's examples only: the held-out set is for figures.

English and Spanish words are told apart by the stems of the hunspell
dictionaries (hunspell-en-us, hunspell-es).
"""

import argparse
import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_translation  # noqa: E402

HUNSPELL = "/usr/share/hunspell"
WORD = re.compile(r"[^\W\d_]+(?:['’][^\W\d_]+)*")


def stems(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")[1:]
    return {line.split("/")[0].strip().lower() for line in lines if line.strip()}


class Words:
    def __init__(self):
        self.english = stems(os.path.join(HUNSPELL, "en_US.dic"))
        self.spanish = stems(os.path.join(HUNSPELL, "es_ES.dic"))

    def is_english(self, w):
        w = w.lower()
        return any(x in self.english for x in (
            w, w[:-1] if w.endswith("s") else None, w[:-2] if w.endswith("ed") else None,
            w[:-1] if w.endswith("ed") else None, w[:-3] if w.endswith("ing") else None,
            w[:-3] + "e" if w.endswith("ing") else None))

    def is_spanish(self, w):
        w = w.lower()
        return any(x in self.spanish for x in (
            w, w[:-1] if w.endswith("s") else None, w[:-2] if w.endswith("es") else None))


def words(text):
    return WORD.findall(text)


def reversed_pairs(out, ref):
    """Adjacent words of the output that the reference has the other way
    round ("presentación modo" for "modo presentación")."""
    o = [w.lower() for w in words(out)]
    r = [w.lower() for w in words(ref)]
    ref_pairs = set(zip(r, r[1:]))
    return ["%s %s" % (a, b) for a, b in zip(o, o[1:])
            if (b, a) in ref_pairs and (a, b) not in ref_pairs]


GERUND = re.compile(r"\b(?:para|de|sin|al|en|antes de|después de|por|tras)\s+\w+(?:ando|iendo|yendo)\b",
                    re.I)
GENDER = re.compile(r"\b(?:el|un|los|unos|este|ese|del|al)\s+\w+(?:ción|sión|dad|tud|umbre)\b|"
                    r"\b(?:la|una|las|unas|esta|esa)\s+\w+(?:miento|aje|ado|ido)\b", re.I)
INFORMAL = re.compile(r"\b(?:tú|tu|tus|puedes|quieres|tienes|debes|necesitas)\b", re.I)
GLUED = re.compile(r"\w[(#+]\w|\w\.\w|\w/\w")
CAPITALS = re.compile(r"\b[A-Z][A-Z0-9]+\b")


def faults(direction, src, out, ref, lexicon):
    """{kind: detail} of one translation."""
    found = {}
    source_word = lexicon.is_english if direction == "en-es" else lexicon.is_spanish
    target_word = lexicon.is_spanish if direction == "en-es" else lexicon.is_english
    out_words = {w.lower() for w in words(out)}
    ref_words = {w.lower() for w in words(ref)}
    left = [w for w in words(src) if len(w) > 2 and w.islower() and w in out_words
            and w not in ref_words and source_word(w) and not target_word(w)]
    if left:
        found["source words left untranslated"] = " ".join(left[:3])
    swapped = reversed_pairs(out, ref)
    if swapped:
        found["two words in the reverse order of the reference (modifier order)"] = \
            ", ".join(swapped[:2])
    spaced = [g for g in GLUED.findall(src) if g not in out and
              (g[0] + " " + g[1:] in out or g[:2] + " " + g[2:] in out)]
    if spaced:
        found["space put into a token (\"lsblk (8)\", \"PKCS # 12\")"] = " ".join(spaced[:3])
    kept = []
    for w in set(re.findall(r"[A-Za-z][\w.+#-]*\w", src)):
        if len(w) < 3 or src.startswith(w) or w.lower() in out.lower():
            continue
        if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(w), ref):
            continue
        if w.islower() and w.isalpha() and source_word(w):
            continue  # a word of the language, which a translation may well change
        kept.append(w)
    if kept:
        found["name, acronym or identifier that the reference keeps, changed"] = \
            " ".join(sorted(kept)[:3])
    lowered = [w for w in CAPITALS.findall(src) if w not in out and w.lower() in out_words]
    if lowered:
        found["acronym written in small letters"] = " ".join(lowered[:3])
    if len(words(out)) < 0.6 * len(words(ref)):
        found["much shorter than the reference (words left out)"] = ""
    if direction == "en-es":
        m = GERUND.search(out)
        if m and not GERUND.search(ref):
            found["gerund after a preposition"] = m.group(0)
        m = GENDER.search(out)
        if m and m.group(0).lower() not in ref.lower():
            found["article and noun of different genders"] = m.group(0)
        m = INFORMAL.search(out)
        if m and not INFORMAL.search(ref):
            found["informal tú where the reference says usted"] = m.group(0)
        if re.search(r"\bplease\b", src, re.I) and re.search(r"\b(?:agradar|complacer)\b", out, re.I):
            found["'please' as the verb 'agradar'"] = ""
        if src.rstrip().endswith("?") and "¿" not in out and "¿" in ref:
            found["opening question mark missing"] = ""
    elif re.search(r"\bse\b", out):
        found["Spanish 'se' left in the English"] = ""
    return found


def read_set(sets_dir, name):
    kinds, english, spanish = [], [], []
    with open(os.path.join(sets_dir, name + ".tsv"), encoding="utf-8") as f:
        for line in f:
            kind, en, es = line.rstrip("\n").split("\t")
            kinds.append(kind)
            english.append(en)
            spanish.append(es)
    return kinds, english, spanish


def read_translations(path):
    out = collections.defaultdict(list)
    with open(path, encoding="utf-8") as f:
        for line in f:
            direction, _, text = line.rstrip("\n").partition("\t")
            out[direction].append(text)
    return out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--set", choices=["varied-dev", "varied"], default="varied-dev")
    parser.add_argument("--examples", type=int, default=0, metavar="N")
    parser.add_argument("sets_dir")
    parser.add_argument("translations")
    args = parser.parse_args(argv[1:])
    kinds, english, spanish = read_set(args.sets_dir, "dev" if args.set == "varied-dev" else "heldout")
    engine = read_translations(args.translations)
    lexicon = Words()
    for direction, mode, sources, references in (("en-es", "eng-spa", english, spanish),
                                                  ("es-en", "spa-eng", spanish, english)):
        if len(engine[direction]) != len(sources):
            sys.exit("%s has %d %s translations, the set %d sentences" %
                     (args.translations, len(engine[direction]), direction, len(sources)))
        baseline, _, _, missing = en_es_translation.apertium(mode, sources)
        if missing:
            sys.exit(missing)
        by_kind = collections.defaultdict(lambda: ([], []))
        for i, (src, ref) in enumerate(zip(sources, references)):
            for system, outputs in ((0, engine[direction]), (1, baseline)):
                for kind, detail in faults(direction, src, outputs[i], ref, lexicon).items():
                    by_kind[kind][system].append((i, detail))
        print("%s, %d %s sentences: lines with the fault  engine  apertium  engine only" %
              (direction, len(sources), args.set))
        for kind, (ours, theirs) in sorted(by_kind.items(), key=lambda kv: -len(kv[1][0])):
            theirs_lines = {i for i, _ in theirs}
            only = [(i, d) for i, d in ours if i not in theirs_lines]
            print("  %-68s %5d %9d %12d" % (kind, len(ours), len(theirs), len(only)))
            for i, detail in only[:args.examples]:
                print("      [%s] %s: %s\n        engine:    %s\n        apertium:  %s\n"
                      "        reference: %s" % (detail, kinds[i], sources[i], engine[direction][i],
                                                 baseline[i], references[i]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

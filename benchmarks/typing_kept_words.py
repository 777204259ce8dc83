#!/usr/bin/env python3
"""Counts the words typed right that typing replaces: the words of unseen
English and Spanish sentences that the language's spelling dictionary
accepts (or, with --names, the names and technical words it does not),
typed through build/bin/type_words over the build's data sets, and how many
of them are committed as another word.

    benchmarks/typing_kept_words.py [--set varied|varied-dev] [--sets-dir DIR]
        [--names] [--examples N] [BUILD_DIR]

The sentences are one side of the translation measurement's varied sets
(en_es_translation.py --set varied / varied-dev; built by en_es_sets.py
beside this script into --sets-dir, default BUILD_DIR/en_es_sets, when
missing or out of date): user-interface strings, debconf questions, manual
pages and documentation of Debian packages whose text no data set reads.
varied-dev is the set to tune on, varied (the default) the one to report.

A word is a run of letters, with apostrophes inside it (a typographic one
read as "'"); one in capitals but its first letter is left out (an
acronym, a name in capitals), as is one of a single letter. The spelling
dictionary is Debian's hunspell-en-us and hunspell-es (en_US, es_ES), asked
through hunspell's own library; each distinct word it accepts is typed once.
A word is replaced when type_words commits anything else for it, its
letter case aside ("The" committed as "the" is kept).

With --names the words are those the spelling dictionary does not accept:
names and technical words ("Debian", "Python", "frontend", "stderr"), one in
capitals but its first letter, or of a single letter, still left out. Each
distinct one is typed once where the text first has it, after the word
before it in its sentence (a sentence's first word after a full stop), so
that type_words knows whether it begins a sentence; a word that begins an
option there is typed with the option's hyphens ("--version"), and kept
when committed so. Each is then typed again at a sentence start (after a
full stop), as written, and counted apart. Of the words committed as
another word, those that differ from it only in their accents or letter
case are told apart: mostly words the text wrote without their accents
("busqueda", "codigo"), which the keyboard corrects.

Prints, per language, the distinct words accepted, how many are replaced
(their share, and how many of them begin with a capital), and the first
--examples of them as "typed -> committed".
A measurement, not a test: nothing here passes or fails.
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_translation  # noqa: E402

SET_FILES = {"varied": "heldout", "varied-dev": "dev"}
LANGUAGES = (("en", "en_US", 0), ("es", "es_ES", 1))
WORD = re.compile(r"[^\W\d_]+(?:'[^\W\d_]+)*")


class SpellingDictionary:
    """Debian's hunspell dictionary of one language, through the library."""

    def __init__(self, name):
        path = ctypes.util.find_library("hunspell-1.7") or "libhunspell-1.7.so.0"
        self.lib = ctypes.CDLL(path)
        self.lib.Hunspell_create.restype = ctypes.c_void_p
        self.lib.Hunspell_create.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.lib.Hunspell_spell.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.lib.Hunspell_destroy.argtypes = [ctypes.c_void_p]
        base = "/usr/share/hunspell/" + name
        for path in (base + ".aff", base + ".dic"):
            if not os.path.exists(path):
                sys.exit("typing_kept_words: %s is missing (Debian's hunspell dictionaries)" % path)
        self.handle = self.lib.Hunspell_create((base + ".aff").encode(), (base + ".dic").encode())

    def accepts(self, word):
        return self.lib.Hunspell_spell(self.handle, word.encode("utf-8")) != 0

    def close(self):
        self.lib.Hunspell_destroy(self.handle)


def words_of(sentences):
    """The distinct words of the sentences, in the order they first come."""
    seen = {}
    for sentence in sentences:
        for word in WORD.findall(sentence.replace("\u2019", "'")):
            if len(word) > 1 and not word[1:].isupper():
                seen.setdefault(word, None)
    return list(seen)


def typed_token(sentence, match):
    """What is typed for a word of the sentence: the word, with the hyphens
    that begin its token when it is an option ("--version", "-v")."""
    start = match.start()
    while start > 0 and sentence[start - 1] == "-":
        start -= 1
    if start < match.start() and (start == 0 or not sentence[start - 1].isalnum()):
        return sentence[start:match.end()]
    return match.group()


def names_of(sentences, dictionary):
    """The distinct words the dictionary rejects, in the order they first
    come, each as typed where it first comes (typed_token) and with the
    word before it in its sentence (None for a sentence's first word)."""
    seen = {}
    for sentence in sentences:
        sentence = sentence.replace("\u2019", "'")
        previous = None
        for match in WORD.finditer(sentence):
            word = match.group()
            if len(word) > 1 and not word[1:].isupper() and word not in seen \
                    and not dictionary.accepts(word):
                seen[word] = (typed_token(sentence, match), previous)
            previous = word
    return [(typed, previous) for typed, previous in seen.values()]


def committed_in_sentences(type_words, data_dir, names):
    """What type_words commits for each name typed after its context: a full
    stop, then the word before it when there is one."""
    lines, last = [], []
    for word, previous in names:
        lines.append(".")
        if previous is not None:
            lines.append(previous)
        lines.append(word)
        last.append(len(lines) - 1)
    committed = committed_words(type_words, data_dir, lines)
    return [committed[i] for i in last]


def unaccented(word):
    """The word in lower case without its accents, diaereses and tildes."""
    return "".join(c for c in unicodedata.normalize("NFD", word.lower())
                   if not unicodedata.combining(c))


def committed_words(type_words, data_dir, words):
    """What type_words commits for each word."""
    result = subprocess.run([type_words, "--data-dir=" + data_dir, "--committed"],
                            input="".join(w + "\n" for w in words).encode("utf-8"),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode("utf-8", "replace")[-2000:])
        sys.exit("type_words exited with %d" % result.returncode)
    committed = result.stdout.decode("utf-8").splitlines()
    if len(committed) != len(words):
        sys.exit("type_words answered %d lines for %d words" %
                 (len(committed), len(words)))
    return committed


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--set", choices=sorted(SET_FILES), default="varied",
                        help="the sentence set (default varied, the held-out one)")
    parser.add_argument("--sets-dir", metavar="DIR",
                        help="where the varied sets are built (default BUILD_DIR/en_es_sets)")
    parser.add_argument("--names", action="store_true",
                        help="the names and technical words the dictionary rejects")
    parser.add_argument("--examples", type=int, default=30,
                        help="replaced words listed per language (default 30)")
    parser.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    args = parser.parse_args(argv[1:])
    build_dir = os.path.abspath(args.build_dir)
    sides = en_es_translation.varied_pairs(
        SET_FILES[args.set],
        os.path.abspath(args.sets_dir or os.path.join(build_dir, "en_es_sets")))
    type_words = os.path.join(build_dir, "bin", "type_words")
    for language, dictionary_name, side in LANGUAGES:
        dictionary = SpellingDictionary(dictionary_name)
        data_dir = os.path.join(build_dir, "input_engine_data", language)
        if args.names:
            names = names_of(sides[side], dictionary)
            dictionary.close()
            words = [w for w, _ in names]
            for where, placed in (("where the text has them", names),
                                  ("at a sentence start", [(w, None) for w in words])):
                committed = committed_in_sentences(type_words, data_dir, placed)
                kept = sum(1 for w, c in zip(words, committed) if w == c)
                replaced = [(w, c) for w, c in zip(words, committed) if w != c]
                capitalized = sum(1 for w, _ in replaced if w[0].isupper())
                accents = sum(1 for w, c in replaced if unaccented(w) == unaccented(c))
                print("%s: %d names and technical words of the %s set that %s rejects, typed "
                      "%s: %d kept as typed (%.1f%%), %d committed as another word (%d of them "
                      "begin with a capital, %d differ from it only in their accents or letter case)"
                      % (language, len(words), args.set, dictionary_name, where, kept,
                         100.0 * kept / max(1, len(words)), len(replaced), capitalized, accents))
                if replaced and args.examples > 0:
                    print("  " + ", ".join("%s -> %s" % r for r in replaced[:args.examples]))
            continue
        accepted = [w for w in words_of(sides[side]) if dictionary.accepts(w)]
        dictionary.close()
        committed = committed_words(type_words, data_dir, accepted)
        replaced = [(w, c) for w, c in zip(accepted, committed) if w.lower() != c.lower()]
        capitalized = sum(1 for w, _ in replaced if w[0].isupper())
        print("%s: %d words of the %s set that %s accepts, %d committed as another word (%.1f%%; "
              "%d of them begin with a capital)"
              % (language, len(accepted), args.set, dictionary_name, len(replaced),
                 100.0 * len(replaced) / max(1, len(accepted)), capitalized))
        if replaced and args.examples > 0:
            print("  " + ", ".join("%s -> %s" % r for r in replaced[:args.examples]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

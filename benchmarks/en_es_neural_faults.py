#!/usr/bin/env python3
"""Counts the faults that a neural answer is refused for (the engine's
neural_answers.h) in the engine's translations of a varied or short set,
both directions, through the host with a demo package, as
en_es_translation.py translates them:

    benchmarks/en_es_neural_faults.py [--set varied-dev|varied|short-dev|short]
        [--sets-dir DIR] [--package neural|default] [--examples N] [BUILD_DIR]

On the set's own lines, with chrF2 against the references:
  loop          a pair of adjacent words, one of four letters or more, or
                such a word right after itself, that the translation
                writes more often than the reference does
  made-up word  a word with a capital (two letters or more, no digit) that
                neither the source, the reference nor the spelling
                dictionaries of either language (hunspell-en-us, hunspell-es,
                as en_es_faults.py reads them) hold: a damaged name
                ("Firefoxtens") or one made up ("Herthon")
On copies of some of its lines with a mark written in (one line in eight for
each kind, chosen by a hash of the line; the source side only):
  library       a versioned library's name ("libfoo.so.1", "libc.so.6",
                "libz.so.1.2.13", "libssl.so.3") before the final
                punctuation or as the line's label ("libfoo.so.1: ..."):
                the translation does not hold it exactly once
  emphasis      one word of three letters or more in emphasis ("*word*"):
                the translation does not hold exactly two '*', touching the
                one to three words they enclose
  comment       a comment's unclosed start ("<!--") between two words: the
                translation does not hold it exactly once, with white space
                on both sides, letters on each side where the source has
                them, and no punctuation nearest to it where the source has
                a word's character there
Each count is the lines that show the fault. Look at the examples of the
development sets only: the held-out sets are for figures.
"""

import argparse
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_faults  # noqa: E402
import en_es_translation  # noqa: E402

SETS = {"varied-dev": "varied-dev", "varied": "varied", "short-dev": "short-dev",
        "short": "short"}
LIBRARIES = ("libfoo.so.1", "libc.so.6", "libz.so.1.2.13", "libssl.so.3")
EVERY = 8
LONG = 4
WORD = en_es_faults.WORD
PLAIN = re.compile(r"^[^\W\d_]{3,}$")


def draw(text, salt):
    """A number drawn from `text` for the kind `salt`, the same on every run."""
    return int(hashlib.sha256((salt + "\0" + text).encode("utf-8")).hexdigest()[:12], 16)


def with_library(text):
    name = LIBRARIES[draw(text, "library-name") % len(LIBRARIES)]
    if draw(text, "library-place") % 2:
        return "%s: %s" % (name, text), name
    stripped = text.rstrip(".!?:;")
    return "%s %s%s" % (stripped, name, text[len(stripped):]), name


def with_emphasis(text):
    tokens = text.split(" ")
    chosen = [i for i, t in enumerate(tokens) if PLAIN.match(t)]
    if not chosen:
        return None
    i = chosen[draw(text, "emphasis-word") % len(chosen)]
    tokens[i] = "*%s*" % tokens[i]
    return " ".join(tokens)


def with_comment(text):
    tokens = text.split(" ")
    gaps = [i for i in range(1, len(tokens))
            if re.search(r"\w", tokens[i - 1]) and re.search(r"\w", tokens[i])]
    if not gaps:
        return None
    i = gaps[draw(text, "comment-gap") % len(gaps)]
    return " ".join(tokens[:i] + ["<!--"] + tokens[i:])


def side(text, before):
    """What is nearest to a mark on one side of it, white space aside: "w" a
    word's character, "p" another, "" none; and whether letters are there."""
    core = text.rstrip() if before else text.lstrip()
    if not core:
        return "", False
    c = core[-1] if before else core[0]
    return ("w" if c.isalnum() else "p"), bool(re.search(r"[^\W\d_]", core))


def comment_broken(source, answer):
    if answer.count("<!--") != 1:
        return True
    at = answer.index("<!--")
    before, after = answer[:at], answer[at + 4:]
    if (before and not before[-1].isspace()) or (after and not after[0].isspace()):
        return True
    at = source.index("<!--")
    for mine, theirs in ((side(source[:at], True), side(before, True)),
                         (side(source[at + 4:], False), side(after, False))):
        if mine[1] and not theirs[1]:
            return True  # a word beside it dropped
        if mine[0] == "w" and theirs[0] == "p":
            return True  # moved against punctuation
    return False


EMPHASIS = re.compile(r"\*(\S(?:[^*]*\S)?)\*")


def emphasis_broken(answer):
    if answer.count("*") != 2:
        return True
    m = EMPHASIS.search(answer)
    return not m or not 1 <= len(m.group(1).split()) <= 3


def small_words(text):
    return [w.lower() for w in WORD.findall(text)]


def repeats(words):
    """{phrase: times} of the pairs of adjacent words with a long word and of
    the long words right after themselves."""
    out = {}
    for a, b in zip(words, words[1:]):
        if a == b and len(a) >= LONG:
            out[a] = out.get(a, 0) + 1
        elif len(a) >= LONG or len(b) >= LONG:
            out[a + " " + b] = out.get(a + " " + b, 0) + 1
    return out


def loop(answer, reference):
    mine = repeats(small_words(answer))
    theirs = repeats(small_words(reference))
    return [p for p, n in mine.items() if (n > 1 or " " not in p) and n > theirs.get(p, 0)]


def made_up(source, answer, reference, lexicon):
    known = set(small_words(source)) | set(small_words(reference))
    return [w for w in WORD.findall(answer)
            if any(c.isupper() for c in w) and len(w) > 1 and w.lower() not in known
            and not lexicon.is_english(w) and not lexicon.is_spanish(w)]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--set", choices=sorted(SETS), default="varied-dev")
    parser.add_argument("--sets-dir", metavar="DIR")
    parser.add_argument("--package", choices=("neural", "default"), default="neural")
    parser.add_argument("--examples", type=int, default=0, metavar="N")
    parser.add_argument("build_dir", nargs="?", default=os.path.join(en_es_translation.ROOT, "build"))
    args = parser.parse_args(argv[1:])
    build_dir = os.path.abspath(args.build_dir)
    english, spanish, _ = en_es_translation.varied_pairs(
        en_es_translation.SET_FILES[args.set],
        os.path.abspath(args.sets_dir or os.path.join(build_dir, "en_es_sets")))
    lexicon = en_es_faults.Words()
    engine = en_es_translation.Engine(build_dir, args.package)
    try:
        for source, target, sentences, references in (("en", "es", english, spanish),
                                                      ("es", "en", spanish, english)):
            marked = []  # (kind, index, text, detail)
            for i, s in enumerate(sentences):
                if draw(s, "library") % EVERY == 0:
                    text, name = with_library(s)
                    marked.append(("library", i, text, name))
                if draw(s, "emphasis") % EVERY == 0 and with_emphasis(s):
                    marked.append(("emphasis", i, with_emphasis(s), None))
                if draw(s, "comment") % EVERY == 0 and with_comment(s):
                    marked.append(("comment", i, with_comment(s), None))
            texts = sentences + [m[2] for m in marked]
            answers, _, _, refused = engine.translate(source, target, texts)
            if refused:
                sys.exit("the engine answered \"%s\"" % refused)
            plain, extra = answers[:len(sentences)], answers[len(sentences):]
            print("%s -> %s, %d %s sentences, %s package: chrF2 %.1f" %
                  (source, target, len(sentences), args.set, args.package,
                   en_es_translation.chrf(plain, references)))
            found = {"loop": [], "made-up word": []}
            for i, (s, a, r) in enumerate(zip(sentences, plain, references)):
                phrases = loop(a, r)
                if phrases:
                    found["loop"].append((s, a, ", ".join(phrases[:2])))
                words = made_up(s, a, r, lexicon)
                if words:
                    found["made-up word"].append((s, a, " ".join(words[:3])))
            marked_found = {"library": [], "emphasis": [], "comment": []}
            marked_total = {"library": 0, "emphasis": 0, "comment": 0}
            for (kind, i, text, detail), a in zip(marked, extra):
                marked_total[kind] += 1
                broken = (a.count(detail) != 1 if kind == "library" else
                          emphasis_broken(a) if kind == "emphasis" else comment_broken(text, a))
                if broken:
                    marked_found[kind].append((text, a, detail or ""))
            for kind, lines in found.items():
                print("  %-14s %4d of %d lines" % (kind, len(lines), len(sentences)))
                for s, a, d in lines[:args.examples]:
                    print("      [%s] %s\n        -> %s" % (d, s, a))
            for kind, lines in marked_found.items():
                print("  %-14s %4d of %d lines" % (kind, len(lines), marked_total[kind]))
                for s, a, d in lines[:args.examples]:
                    print("      %s\n        -> %s" % (s, a))
    finally:
        engine.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

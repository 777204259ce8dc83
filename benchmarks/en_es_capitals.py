#!/usr/bin/env python3
"""Counts what the app's engine does with words in capitals and with the
capitalised words of titles, on lines of this machine's manual pages
(/usr/share/man/man1) for English and, as the machine has few Spanish ones,
its Spanish message catalogs (/usr/share/locale/es/LC_MESSAGES) that the
demo package's data does not come from (those demo_data.py does not pin)
for Spanish:

    benchmarks/en_es_capitals.py [--half 0|1] [--lines N] [--package default|neural]
        [--everyday FILE] [--spanish-pages] [--joined] [BUILD_DIR]

Sentences: lines of running text (ending with a full stop, of mixed case)
holding a word in capitals of two letters or more. Titles: lines without a
final full stop of two to eight words, each capitalised but short joining
words, holding a capitalised word after the first. Each kind is cut in two
halves by the SHA-256 of the line (--half; 1, the default, is the held-out
half: nothing was tuned on it), and the first --lines of the half (by hash)
are translated, each to the other language.

For the words in capitals it prints how many the answer keeps as written
(a word of its own) and how many it does not (and of those, how many it
answers in capitals: the answer holds a word in capitals of two letters or
more that its line does not), for everyday words (whose
small letters are among the 500 commonest words of the language's demo
text: "NOT", "IT", "ALL") and for the others ("GNU", "FILE"); for the titles'
capitalised words after the first, how many the answer keeps as written.
These are counts, not a verdict: whether a word should stay is not known
here; the lines are printed with --show. With --everyday, the everyday words
are instead those FILE lists (words in capitals, separated by white space,
"#" starting a comment; a word after "en:" or "es:" counts in lines of that
language only), read by a person from the lines: placeholders,
headings and words of emphasis, where the other words in capitals are
acronyms, names, keywords and constants. With --spanish-pages the Spanish
lines are those of /usr/share/man/es/man1 instead of the catalogs. With
--joined the sentences are instead lines of running text holding a word in
capitals joined without spaces to another word by "&" or "/" ("AT&T",
"JACK/ALSA", "AND/OR"; no path), and only the words in capitals of such
tokens are counted; no titles.
"""

import collections
import gzip
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_translation  # noqa: E402

WORD = re.compile(r"[^\W\d_]+")
ESCAPES = re.compile(r"\\f(\[[^]]*\]|\(..|.)|\\\(..|\\\*(\(..|\[[^]]*\]|.)|\\[&|^~0:%]|\\s[-+]?\d")
# A token of words joined by "&" or "/" without spaces, one of them in
# capitals of two letters or more; not a path.
JOINED = re.compile(r"(?<![\w/&.-])(?=[\w&/]*\b[A-Z]{2,}\b)\w+(?:[&/]\w+)+(?![\w/&])")
JOINING = {"a", "an", "the", "of", "to", "in", "for", "and", "or", "on", "with", "by", "at",
           "from", "de", "del", "la", "el", "los", "las", "en", "y", "o", "para", "con", "por"}


def page_lines(directory):
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if not name.endswith(".gz") or not os.path.isfile(path):
            continue
        try:
            with gzip.open(path, "rt", encoding="utf-8", errors="strict") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError, EOFError):
            continue
        for line in text.split("\n"):
            if line.startswith((".", "'")) or "\\" in ESCAPES.sub("", line).replace("\\-", "-"):
                continue
            yield " ".join(ESCAPES.sub("", line).replace("\\-", "-").split())


def catalog_lines():
    """The translations of the Spanish catalogs that the demo data leaves
    out, line by line."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                                    "demo_package"))
    import corpora
    import demo_data
    pinned = {path for _, path, _ in demo_data.PINNED if isinstance(path, str)}
    directory = "/usr/share/locale/es/LC_MESSAGES"
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if not name.endswith(".mo") or path in pinned:
            continue
        for _, text in corpora.read_mo(path):
            for line in text.split("\n"):
                yield " ".join(line.split())


def is_capitals(word):
    return len(word) > 1 and word.isupper()


def joined_sentences(directory):
    sentences = set()
    for line in page_lines(directory) if directory else catalog_lines():
        words = WORD.findall(line)
        if not 4 <= len(words) <= 30 or any(c in line for c in "<>{}[]=|$_@"):
            continue
        if line.endswith(".") and line[0].isupper() and JOINED.search(line):
            sentences.add(line)
    return sorted(sentences)


def joined_words(line):
    return {w for token in JOINED.findall(line) for w in WORD.findall(token) if is_capitals(w)}


def kinds(directory):
    sentences, titles = set(), set()
    lines = list(page_lines(directory) if directory else catalog_lines())
    for line in lines:
        words = WORD.findall(line)
        if not 4 <= len(words) <= 30 or any(c in line for c in "<>{}[]=/|$_@"):
            continue
        if line.endswith(".") and line[0].isupper():
            small = sum(1 for w in words if w.islower())
            if small >= 3 and any(is_capitals(w) for w in words[1:]):
                sentences.add(line)
    for line in lines:
        words = line.split()
        if not 2 <= len(words) <= 8 or line.endswith((".", ":", ",", ";")) or not line[0].isupper():
            continue
        if not all(w.isalpha() for w in words):
            continue
        if all(w in JOINING or (w[0].isupper() and w[1:].islower()) for w in words) and \
                sum(1 for w in words[1:] if w[0].isupper()) >= 1:
            titles.add(line)
    return sorted(sentences), sorted(titles)


def half(lines, which, count):
    keyed = sorted((hashlib.sha256(l.encode("utf-8")).hexdigest(), l) for l in lines)
    chosen = [l for h, l in keyed if int(h, 16) % 2 == which]
    return chosen[:count]


def has_word(text, word):
    return re.search(r"(?<![^\W_])" + re.escape(word) + r"(?![^\W_])", text) is not None


def new_capitals(line, answer):
    """Whether `answer` holds a word in capitals that `line` does not."""
    own = {w for w in WORD.findall(line) if is_capitals(w)}
    return any(is_capitals(w) and w not in own for w in WORD.findall(answer))


def common_words(build_dir, language, count=500):
    path = os.path.join(build_dir, "demo_packages", "data", "word_cases_%s.tsv" % language)
    rows = []
    with open(path, encoding="utf-8") as f:
        next(f)
        for line in f:
            word, small = line.split("\t")[:2]
            rows.append((-int(small), word))
    return {w for _, w in sorted(rows)[:count]}


def main(argv):
    which, count, package, show = 1, 300, "default", False
    everyday_file, spanish_pages, joined = None, False, False
    args = []
    i = 1
    while i < len(argv):
        if argv[i] == "--half":
            which, i = int(argv[i + 1]), i + 2
        elif argv[i] == "--lines":
            count, i = int(argv[i + 1]), i + 2
        elif argv[i] == "--package":
            package, i = argv[i + 1], i + 2
        elif argv[i] == "--everyday":
            everyday_file, i = argv[i + 1], i + 2
        elif argv[i] == "--spanish-pages":
            spanish_pages, i = True, i + 1
        elif argv[i] == "--joined":
            joined, i = True, i + 1
        elif argv[i] == "--show":
            show, i = True, i + 1
        else:
            args.append(argv[i])
            i += 1
    build_dir = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "build")
    # The everyday words: of the tables this tree's build wrote (the same for
    # both builds compared).
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build")
    engine = en_es_translation.Engine(build_dir, package)
    try:
        listed = None
        if everyday_file:
            with open(everyday_file, encoding="utf-8") as f:
                listed = {w for line in f for w in line.split("#", 1)[0].split()}
        for source, target, directory in (
                ("en", "es", "/usr/share/man/man1"),
                ("es", "en", "/usr/share/man/es/man1" if spanish_pages else None)):
            everyday = common_words(here, source)
            if joined:
                sentences, titles = joined_sentences(directory), []
            else:
                sentences, titles = kinds(directory)
            sentences = half(sentences, which, count)
            titles = half(titles, which, count)
            answers = engine.translate(source, target, sentences + titles)[0]
            counts = collections.Counter()
            for line, answer in zip(sentences, answers):
                words = joined_words(line) if joined else {
                    w for w in WORD.findall(line)[1:] if is_capitals(w)}
                for word in sorted(words):
                    if listed is not None:
                        kind = "everyday" if word in listed or "%s:%s" % (source, word) in listed \
                            else "other"
                    else:
                        kind = "everyday" if word.lower() in everyday else "other"
                    kept = has_word(answer, word)
                    counts[(kind, kept)] += 1
                    if not kept and new_capitals(line, answer):
                        counts[(kind, "capitals")] += 1
                    if show:
                        print("%s\t%s\t%s\t%s\t%s" % (source, kind, "kept" if kept else "changed",
                                                     word, answer))
            for line, answer in zip(titles, answers[len(sentences):]):
                for word in sorted({w for w in line.split()[1:] if w[0].isupper()}):
                    kept = has_word(answer, word)
                    counts[("title", kept)] += 1
                    if show:
                        print("%s\ttitle\t%s\t%s\t%s -> %s" % (source, "kept" if kept else "changed",
                                                            word, line, answer))
            print("%s->%s %s: %d sentences, %d titles; in capitals, everyday words: kept %d, "
                  "changed %d (in capitals %d); other words: kept %d, changed %d (in capitals %d); "
                  "title words: kept %d, changed %d"
                  % (source, target, package, len(sentences), len(titles),
                     counts[("everyday", True)], counts[("everyday", False)],
                     counts[("everyday", "capitals")],
                     counts[("other", True)], counts[("other", False)],
                     counts[("other", "capitals")],
                     counts[("title", True)], counts[("title", False)]))
    finally:
        engine.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Builds the varied English-Spanish sentence sets of the translation
measurement (en_es_translation.py --set varied-dev / varied) from Debian
packages that the demo package's data does not come from.

    benchmarks/en_es_sets.py OUTPUT_DIR

Fetches the binary packages listed in en_es_sets.packages beside this script
(package, version, file name, SHA-256; nothing in them is ever run) into
OUTPUT_DIR/downloads: already there, from Debian's mirror through a private
apt configuration (the machine's apt sources are never touched), or from
$TRANSLATION_APP_DEPS_ARCHIVE (default ../shared/deps/debian-sid beside the
clone) when the mirror no longer has the pinned version. A file whose SHA-256
differs stops the build with the package's name.

The kinds of text, each paired English to Spanish:
  catalog        user-interface strings: the Spanish message catalogs (.mo)
  debconf        configuration questions: the English and Spanish
                 descriptions of debconf templates, paragraph by paragraph
  manual         manual pages: the Spanish translations of manpages-es (and
                 of debhelper) and their English originals, paragraph by
                 paragraph where the two pages have the same layout
  documentation  longer documentation: two manuals in both languages (HTML),
                 paragraph by paragraph within each section
Pages and sections whose paragraphs, paired by position, mostly disagree in
their numbers and identifiers (a translation of another version) are left
out.

Kept: sentence-like pairs (3 to 40 words, mostly letters, no format
directives, markup or escapes left, translated, lengths alike, the same
numbers, identifiers and words in capitals on both sides), a paragraph
longer than that cut into its sentences where both sides have as many; one
pair per English text and per Spanish text; no pair of which either side is a
text of the demo package's inputs (its catalogs, sayings, verses, example
sentences) or of en_es_general.tsv. Each kind is split by a hash of the
English text: one in three held out; then at most DEV_PER_KIND development
and HELDOUT_PER_KIND held-out pairs a kind, the first by that hash.

The short lines, apart: titles, labels and noun phrases of two to eight
English words that end no sentence (like a package's one-line summary): the
same texts' lines (catalog labels, the short descriptions of debconf
questions, what manual pages' NAME lines say they are), the subsection
titles of the manual pages and the manuals' headings; a label's colon, a
mnemonic and the name before a NAME line's dash dropped.
No short line has a text of the sentence sets, nor of the demo package's
inputs; split and cut the same way, SHORT_DEV_PER_KIND and
SHORT_HELDOUT_PER_KIND a kind.

Writes OUTPUT_DIR/dev.tsv, OUTPUT_DIR/heldout.tsv, OUTPUT_DIR/short-dev.tsv
and OUTPUT_DIR/short-heldout.tsv ("kind<TAB>English<TAB>Spanish" lines) and
OUTPUT_DIR/stamp (the SHA-256 of this script and the package list), written
last: a build with the same stamp is up to date.
Every step is deterministic: the same packages give the same bytes.
"""

import collections
import gzip
import hashlib
import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PACKAGES = os.path.join(HERE, "en_es_sets.packages")
SOURCES_LIST = "deb http://deb.debian.org/debian bookworm main\n"

HELDOUT_MODULUS = 3
DEV_PER_KIND = 1000
HELDOUT_PER_KIND = 500
MIN_WORDS, MAX_WORDS = 3, 40
MAX_CHARS = 300
KINDS = ("catalog", "debconf", "manual", "documentation")
# The short lines' sets (titles, labels, noun phrases), sizes a kind.
SHORT_DEV_PER_KIND = 500
SHORT_HELDOUT_PER_KIND = 250
# The sets written, OUTPUT_DIR/name.tsv each.
SET_NAMES = ("dev", "heldout", "short-dev", "short-heldout")


def fail(message):
    sys.stderr.write("en_es_sets: %s\n" % message)
    sys.exit(1)


# --- Fetching -----------------------------------------------------------------

def read_packages(path=PACKAGES):
    """[(kind, package, version, file name, SHA-256)] of the package list."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if line:
                fields = line.split()
                if len(fields) != 5:
                    fail("bad line in %s: %s" % (path, line))
                out.append(tuple(fields))
    return out


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def has_sum(path, want):
    return os.path.isfile(path) and sha256_file(path) == want


def keep_verified(got, kept, path, want):
    """Puts at `path` the fetched file `got` or else the archive's copy
    `kept`, whichever has the SHA-256 `want`; false when neither has it."""
    if has_sum(got, want):
        os.replace(got, path)
    elif has_sum(kept, want):
        shutil.copyfile(kept, path + ".part")
        os.replace(path + ".part", path)
    else:
        return False
    return True


class Fetcher:
    """Pinned .deb files in `downloads`, fetched at most once."""

    def __init__(self, downloads):
        self.downloads = downloads
        self.apt = None
        self.archive = os.environ.get("TRANSLATION_APP_DEPS_ARCHIVE") or os.path.join(
            ROOT, "..", "shared", "deps", "debian-sid")

    def apt_command(self):
        if self.apt is None:
            state = os.path.join(self.downloads, ".apt")
            for d in ("lists/partial", "cache/archives/partial"):
                os.makedirs(os.path.join(state, d), exist_ok=True)
            sources = os.path.join(state, "sources.list")
            with open(sources, "w", encoding="utf-8") as f:
                f.write(SOURCES_LIST)
            self.apt = ["apt-get", "-q", "-o", "Dir::Etc::sourcelist=" + sources,
                        "-o", "Dir::Etc::sourceparts=/dev/null",
                        "-o", "Dir::State::Lists=" + os.path.join(state, "lists"),
                        "-o", "Dir::Cache=" + os.path.join(state, "cache")]
            if os.geteuid() == 0:
                self.apt += ["-o", "APT::Sandbox::User=root"]
            update = subprocess.run(self.apt + ["update"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, check=False)
            if update.returncode != 0:
                sys.stderr.write("apt-get update failed: %s\n" %
                                 update.stderr.decode("utf-8", "replace")[-500:])
        return self.apt

    def fetch(self, package, version, name, want):
        path = os.path.join(self.downloads, name)
        if has_sum(path, want):
            return path
        tmp = tempfile.mkdtemp(dir=self.downloads, prefix=".fetch.")
        try:
            subprocess.run(self.apt_command() + ["download", "%s=%s" % (package, version)],
                           cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False)
            got = os.path.join(tmp, name)
            kept = os.path.join(self.archive, name)
            if not keep_verified(got, kept, path, want):
                bad = [p for p in (got, kept) if os.path.exists(p)]
                fail("cannot get %s %s (%s): not on Debian's mirror nor in %s%s; put the file "
                     "with the SHA-256 pinned in %s there and run again" %
                     (package, version, name, self.archive,
                      " (SHA-256 mismatch: %s)" % " ".join(bad) if bad else "", PACKAGES))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        return path


def unpack(deb, package, into):
    """The files of a .deb (dpkg-deb -x: no maintainer script runs) and its
    control files under into/DEBIAN/package."""
    os.makedirs(os.path.join(into, "DEBIAN"), exist_ok=True)
    for option, where in (("-x", into), ("-e", os.path.join(into, "DEBIAN", package))):
        result = subprocess.run(["dpkg-deb", option, deb, where], stderr=subprocess.PIPE,
                                check=False)
        if result.returncode != 0:
            fail("cannot unpack %s: %s" % (deb, result.stderr.decode("utf-8", "replace")))


def files_under(root, pattern):
    found = []
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            if re.search(pattern, path[len(root):]):
                found.append(path)
    return sorted(found)


# --- Sentence-like pairs -----------------------------------------------------

WORD = re.compile(r"[^\W_]+(?:['’][^\W_]+)*", re.UNICODE)
LETTER = re.compile(r"[^\W\d_]", re.UNICODE)
# printf and Python directives, placeholders, escapes, markup, paths of
# several parts, options, mnemonics, substitutions, trailing colons of
# labels.
FORMAT = re.compile(r"%(?:\d+\$)?[-+ #0-9.*]*[a-zA-Z]|%\(\w+\)|\{\w*\}|\$\{?\w|\\|<|>|\t|"
                    r"(?:^|\s)--?\w|\b_\w|&\w|[|@=]|\w/\w+/|:$")
SENTENCE_END = re.compile(r"(?<=[.!?])\s+(?=[\"'¿¡«(]?[A-ZÁÉÍÓÚÑ])")


def normal(text):
    return " ".join(w.lower() for w in WORD.findall(text))


def is_sentence_like(text):
    words = text.split()
    if not MIN_WORDS <= len(words) <= MAX_WORDS or len(text) > MAX_CHARS:
        return False
    if FORMAT.search(text) or "\ufffd" in text:
        return False
    letters = len(LETTER.findall(text))
    first = text.lstrip("¿¡\"'«(“")
    return letters >= 0.7 * len(text.replace(" ", "")) and first[:1].isupper()


# Tokens that a translation keeps as they are: numbers, identifiers with
# digits or underscores, words in capitals, references like "open(2)".
ANCHOR = re.compile(r"\w*\d\w*(?:\(\d\w*\))?|\w*_\w*|\b[A-Z]{2,}\w*")


def anchors(text):
    return collections.Counter(ANCHOR.findall(text))


def untranslated(en, es):
    """Most of the Spanish words are words of the English text: a text left
    in English (or a list of names)."""
    en_words = set(normal(en).split())
    es_words = normal(es).split()
    return sum(w in en_words for w in es_words) >= 0.5 * len(es_words)


def lined_up(pairs):
    """Whether paragraphs paired by position hold the same anchors (four in
    five of those that hold any): a page or section whose translation
    follows another version of the original fails."""
    with_anchors = [anchors(e) == anchors(s) for e, s in pairs if e and s and (anchors(e) or anchors(s))]
    return sum(with_anchors) >= 0.8 * len(with_anchors)


def mended(text):
    """UTF-8 that was read as Latin-1 once more ("mÃ¡s"), as some
    translations were stored, decoded right."""
    if "Ã" not in text and "Â" not in text:
        return text
    try:
        return text.encode("latin-1").decode("utf-8")
    except UnicodeError:
        return text


def sentence_pairs(en, es):
    """The sentence-like pairs of one aligned text: the pair itself, or its
    sentences zipped where both sides have as many."""
    en, es = " ".join(en.split()), " ".join(mended(es).split())
    if not en or not es or normal(en) == normal(es):
        return []
    candidates = [(en, es)]
    if len(en.split()) > MAX_WORDS or len(es.split()) > MAX_WORDS:
        en_parts, es_parts = SENTENCE_END.split(en), SENTENCE_END.split(es)
        candidates = list(zip(en_parts, es_parts)) if len(en_parts) == len(es_parts) else []
    out = []
    for e, s in candidates:
        if not (is_sentence_like(e) and is_sentence_like(s)) or normal(e) == normal(s):
            continue
        if not 0.5 <= len(s) / len(e) <= 2.0 or untranslated(e, s) or anchors(e) != anchors(s):
            continue
        out.append((e, s))
    return out


# --- Short lines -------------------------------------------------------------

# Titles, labels and noun phrases: two to eight English words, one to twelve
# Spanish ones.
SHORT_WORDS = {"en": (2, 8), "es": (1, 12)}
SHORT_MAX_CHARS = 100
# The mark of a label's keyboard shortcut ("_Open", "Save &As"), when a text
# has only one.
MNEMONIC = re.compile(r"[_&](?=[^\W_])")
LABEL_END = re.compile(r"\s*:$")
# A manual page's NAME line: "name - what it is", "a, b - what they are".
NAME_LINE = re.compile(r"^([\w.+-]+(?:, [\w.+-]+)*) - (.+)$")
# The brackets of a command's synopsis.
BRACKETS = re.compile(r"[\[\]{}]")


def unmarked(text):
    if text.count("_") + text.count("&") == 1:
        return MNEMONIC.sub("", text)
    return text


def is_short_line(text, language):
    low, high = SHORT_WORDS[language]
    if not low <= len(text.split()) <= high or len(text) > SHORT_MAX_CHARS:
        return False
    if FORMAT.search(text) or BRACKETS.search(text) or "\ufffd" in text or text[-1] in ".!?;,":
        return False
    letters = len(LETTER.findall(text))
    first = text.lstrip("¿¡\"'«(“")
    return letters >= 0.7 * len(text.replace(" ", "")) and LETTER.match(first) is not None


def short_pairs(en, es):
    """The pair of one aligned text as a short line (a title, a label, a
    noun phrase; no sentence's end), its mnemonic, a label's colon and a
    NAME line's name dropped on both sides: [(English, Spanish)] or []."""
    en, es = unmarked(" ".join(en.split())), unmarked(" ".join(mended(es).split()))
    en_name, es_name = NAME_LINE.match(en), NAME_LINE.match(es)
    if en_name and es_name and en_name.group(1) == es_name.group(1):
        en, es = en_name.group(2), es_name.group(2)
    if LABEL_END.search(en) and LABEL_END.search(es):
        en, es = LABEL_END.sub("", en), LABEL_END.sub("", es)
    if not en or not es or not (is_short_line(en, "en") and is_short_line(es, "es")):
        return []
    if normal(en) == normal(es) or not 0.4 <= len(es) / len(en) <= 2.5:
        return []
    if untranslated(en, es) or anchors(en) != anchors(es):
        return []
    return [(en, es)]


# --- Message catalogs --------------------------------------------------------

def read_mo(path):
    """(msgid, msgstr) of a .mo file's singular messages, decoded in the
    character set its header names; contexts dropped, the header left out."""
    with open(path, "rb") as f:
        data = f.read()
    order = "<" if struct.unpack("<I", data[:4])[0] == 0x950412de else ">"
    _, count, ids_at, strs_at = struct.unpack(order + "4I", data[4:20])
    raw = []
    for i in range(count):
        ilen, ioff = struct.unpack(order + "2I", data[ids_at + 8 * i:ids_at + 8 * i + 8])
        slen, soff = struct.unpack(order + "2I", data[strs_at + 8 * i:strs_at + 8 * i + 8])
        raw.append((data[ioff:ioff + ilen], data[soff:soff + slen]))
    header = next((s for i, s in raw if not i), b"").decode("ascii", "replace")
    charset = re.search(r"charset=([\w.-]+)", header)
    encoding = charset.group(1) if charset else "utf-8"
    try:
        b"".decode(encoding)
    except LookupError:
        encoding = "utf-8"
    pairs = []
    for msgid, msgstr in raw:
        if msgid and msgstr:
            pairs.append((msgid.split(b"\x04")[-1].split(b"\x00")[0].decode(encoding, "replace"),
                          msgstr.split(b"\x00")[0].decode(encoding, "replace")))
    return pairs


def catalog_texts(root):
    """(English, Spanish) lines of the Spanish catalogs under root."""
    out = []
    for path in files_under(root, r"/es/LC_MESSAGES/[^/]+\.mo$"):
        for msgid, msgstr in read_mo(path):
            en_lines = [l for l in msgid.split("\n") if l.strip()]
            es_lines = [l for l in msgstr.split("\n") if l.strip()]
            if len(en_lines) == len(es_lines):
                out += zip(en_lines, es_lines)
    return out


# --- debconf templates -------------------------------------------------------

def template_fields(text):
    """[{field: value}] of a templates file: continuation lines joined with
    "\n", their leading space dropped."""
    stanzas, fields, last = [], {}, None
    for line in text.split("\n"):
        if not line.strip():
            if fields:
                stanzas.append(fields)
            fields, last = {}, None
        elif line[0] in " \t" and last:
            fields[last] += "\n" + line[1:]
        elif ":" in line:
            last, _, value = line.partition(":")
            fields[last] = value.strip()
    if fields:
        stanzas.append(fields)
    return stanzas


def description_paragraphs(value):
    """The short description and the paragraphs of a template's extended
    description (" ." lines separate them; verbatim lines, indented twice,
    make their paragraph unusable: None)."""
    first, _, rest = value.partition("\n")
    out = [first]
    for paragraph in rest.split("\n.\n") if rest else []:
        lines = [l for l in paragraph.split("\n") if l.strip() != "."]
        if any(l.startswith(" ") for l in lines):
            out.append(None)
        elif lines:
            out.append(" ".join(l.strip() for l in lines))
    return out


def debconf_texts(root):
    out = []
    for path in files_under(root, r"/DEBIAN/[^/]+/templates$"):
        with open(path, encoding="utf-8", errors="replace") as f:
            stanzas = template_fields(f.read())
        for fields in stanzas:
            en, es = fields.get("Description"), fields.get("Description-es.UTF-8")
            if not en or not es:
                continue
            en_parts, es_parts = description_paragraphs(en), description_paragraphs(es)
            if len(en_parts) == len(es_parts):
                out += [(e, s) for e, s in zip(en_parts, es_parts) if e and s]
    return out


# --- Manual pages ------------------------------------------------------------

INDEX_MACROS = {"IX", "iX", "XX"}  # entries of an index: neither text nor layout
FONT_MACROS = {"B", "I", "BR", "BI", "IR", "IB", "RB", "RI", "SM", "SB"}
ESCAPES = [(re.compile(r"\\f(?:\[[^\]]*\]|\(..|.)"), ""), (re.compile(r"\\\(aq"), "'"),
           (re.compile(r"\\\(dq"), '"'), (re.compile(r"\\\((?:lq|rq)"), '"'),
           (re.compile(r"\\\(em"), "—"), (re.compile(r"\\\(en"), "–"),
           (re.compile(r"\\[-]"), "-"), (re.compile(r"\\[&%:|^]"), ""),
           (re.compile(r"\\[ ~0]"), " "), (re.compile(r"\\e"), "\\\\")]


def roff_text(text):
    for pattern, replacement in ESCAPES:
        text = pattern.sub(replacement, text)
    return text


def macro_arguments(rest):
    return [a if not a.startswith('"') else a.strip('"')
            for a in re.findall(r'"[^"]*"|\S+', rest)]


def roff_paragraphs(text):
    """[(layout, text)] of a manual page: each run of text lines between
    layout macros is a paragraph, the macro before it its layout (the tag
    line after ".TP" is one of its own); font macros are part of their
    paragraph; section titles are paragraphs of layout "SH title" or "SS
    title"; no-fill and example blocks are left out (None in their place,
    so that the two languages still line up)."""
    out, current, layout = [], [], ""
    verbatim = tag = False

    def close():
        if current:
            out.append((layout, None if verbatim else roff_text(" ".join(current)).strip()))
            current.clear()

    for line in text.split("\n"):
        if line.startswith((".\\\"", "'\\\"")) or line.strip() in (".", "'"):
            continue
        if line.startswith((".", "'")):
            name, _, rest = line[1:].strip().partition(" ")
            if name in INDEX_MACROS:
                continue
            if name in FONT_MACROS:
                arguments = macro_arguments(rest)
                line = " ".join(arguments) if name in ("B", "I", "SM", "SB") else "".join(arguments)
            else:
                close()
                layout, tag = name, name == "TP"
                if name in ("nf", "EX"):
                    verbatim = True
                elif name in ("fi", "EE"):
                    verbatim = False
                if name in ("SH", "SS") and rest.strip():
                    out.append((name + " title", roff_text(" ".join(macro_arguments(rest)))))
                continue
        if not line.strip():
            continue
        current.append(line)
        if tag:
            close()
            tag = False
    close()
    return out


def read_man(path):
    """A page's text: UTF-8, or Latin-1 for the older ones."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def page_pairs(root):
    """(English, Spanish) paragraphs (as roff_paragraphs gives them) of the
    pages that manpages-es translates and the English package holds, where
    both have the same layout."""
    for es_path in files_under(root, r"/usr/share/man/es/man\d/[^/]+$"):
        en_path = es_path.replace("/usr/share/man/es/", "/usr/share/man/")
        if not os.path.exists(en_path):
            continue
        en, es = roff_paragraphs(read_man(en_path)), roff_paragraphs(read_man(es_path))
        # The Spanish page ends with a section about its translation.
        if [l for l, _ in en] == [l for l, _ in es[:len(en)]]:
            yield en, es[:len(en)]


def manual_texts(root):
    """Paragraph pairs of the pages whose two languages have the same
    layout."""
    out = []
    for en, es in page_pairs(root):
        # Section titles are translated whole ("NAME", "NOMBRE"): no anchors.
        pairs = [(e, s) for (layout, e), (_, s) in zip(en, es)
                 if e and s and not layout.endswith(" title")]
        if lined_up(pairs):
            out += pairs
    return out


def manual_titles(root):
    """The subsection title pairs of the same pages."""
    return [(e, s) for en, es in page_pairs(root)
            for (layout, e), (_, s) in zip(en, es) if layout == "SS title" and e and s]


# --- Documentation -----------------------------------------------------------

class Paragraphs(html.parser.HTMLParser):
    """The text of an HTML document's <p> elements, grouped by the last
    element id seen before each (its section), and the text of its headings
    (<h1> to <h6>, in order)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.sections = collections.defaultdict(list)
        self.section = ""
        self.inside = False
        self.text = []
        self.headings = []
        self.heading = None

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("id", "name") and value and not self.inside:
                self.section = value
        if tag in HEADINGS:
            self.heading = []
        if tag == "p":
            if self.inside:
                self.flush()
            self.inside = True
        elif tag in ("pre", "table") and self.inside:
            self.text.append("\\")  # never sentence-like
        elif tag == "br" and self.inside:
            self.text.append(" ")

    def handle_endtag(self, tag):
        if tag == "p" and self.inside:
            self.flush()
        if tag in HEADINGS and self.heading is not None:
            self.headings.append(" ".join("".join(self.heading).split()))
            self.heading = None

    def handle_data(self, data):
        if self.inside:
            self.text.append(data)
        if self.heading is not None:
            self.heading.append(data)

    def flush(self):
        self.sections[self.section].append("".join(self.text))
        self.text = []
        self.inside = False


HEADINGS = ("h1", "h2", "h3", "h4", "h5", "h6")
# The number before a heading's title ("2.1. ", "A.3 ").
HEADING_NUMBER = re.compile(r"^(?:\d+|[A-Z])(?:\.\d+)*\.?\s+")


def html_parsed(text):
    parser = Paragraphs()
    parser.feed(text)
    parser.close()
    return parser


def html_paragraphs(text):
    return html_parsed(text).sections


def documentation_pages(root):
    """(English, Spanish) parsed pages of the manuals ("name.en.html" beside
    "name.es.html" of the same manual)."""
    for es_path in files_under(root, r"\.es\.html$"):
        directory, name = os.path.split(es_path)
        en_directory = directory.replace("maint-guide-es", "maint-guide")
        en_path = os.path.join(en_directory, name[:-len(".es.html")] + ".en.html")
        if not os.path.exists(en_path):
            continue
        with open(en_path, encoding="utf-8", errors="replace") as f:
            en = html_parsed(f.read())
        with open(es_path, encoding="utf-8", errors="replace") as f:
            es = html_parsed(f.read())
        yield en, es


def documentation_texts(root):
    """Paragraph pairs of the manuals' pages ("name.en.html" beside
    "name.es.html" of the same manual), section by section where both
    languages have as many paragraphs."""
    out = []
    for en_page, es_page in documentation_pages(root):
        en, es = en_page.sections, es_page.sections
        for section in sorted(en.keys() & es.keys()):
            pairs = list(zip(en[section], es[section]))
            if len(en[section]) == len(es[section]) and lined_up(pairs):
                out += pairs
    return out


def documentation_headings(root):
    """Heading pairs of the same pages, paired by position where both
    languages have as many, their numbers dropped."""
    out = []
    for en, es in documentation_pages(root):
        if len(en.headings) == len(es.headings):
            out += [(HEADING_NUMBER.sub("", e), HEADING_NUMBER.sub("", s))
                    for e, s in zip(en.headings, es.headings)]
    return out


READERS = {"catalog": catalog_texts, "debconf": debconf_texts, "manual": manual_texts,
           "documentation": documentation_texts}
# The readers of titles, for the short lines only (the other kinds' short
# lines come from the texts of READERS: catalog labels, the short
# descriptions of debconf questions).
TITLE_READERS = {"manual": manual_titles, "documentation": documentation_headings}


# --- Keeping the sets apart --------------------------------------------------

def demo_texts():
    """The normalized texts of the demo package's inputs and of the
    everyday sets: no pair of these sets may share one."""
    sys.path.insert(0, os.path.join(ROOT, "tools", "demo_package"))
    import corpora  # noqa: E402
    import demo_data  # noqa: E402
    missing = [p for p in demo_data.pinned_paths() if not os.path.exists(p)]
    if missing:
        fail("the demo data's inputs are needed to keep these sets apart from them; "
             "missing: %s (scripts/setup installs them)" % " ".join(missing[:5]))
    texts = set()
    pairs, _ = demo_data.catalog_pairs()
    for en, es in pairs:
        texts.update((normal(en), normal(es)))
    for path in demo_data.ENGLISH_FORTUNES + demo_data.SPANISH_FORTUNES:
        texts.update(normal(s) for s in corpora.read_fortunes(path))
    for path in demo_data.ENGLISH_EXAMPLES:
        texts.update(normal(s) for s in corpora.read_gloss_examples(path))
    for directory in (demo_data.ENGLISH_VERSES, demo_data.SPANISH_VERSES):
        texts.update(normal(v) for v in corpora.read_verses(directory).values())
    with open(os.path.join(HERE, "en_es_general.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                _, en, es = line.rstrip("\n").split("\t")
                texts.update((normal(en), normal(es)))
    return texts


def key(text):
    return hashlib.sha256(normal(text).encode("utf-8")).hexdigest()


def split_kinds(texts_by_kind, excluded, pairs_of=sentence_pairs, dev_per_kind=DEV_PER_KIND,
                heldout_per_kind=HELDOUT_PER_KIND):
    """(development, held-out) lists of (kind, English, Spanish): each
    kind's pairs (sentence-like ones, or what `pairs_of` keeps), one per
    English and per Spanish text across all kinds, none with a text in
    `excluded`, split by the hash of the English text and cut to the kind's
    share."""
    seen = set(excluded)
    dev, heldout = [], []
    for kind in KINDS:
        pairs = []
        for en, es in texts_by_kind.get(kind, []):
            for e, s in pairs_of(en, es):
                ne, ns = normal(e), normal(s)
                if ne in seen or ns in seen:
                    continue
                seen.update((ne, ns))
                pairs.append((key(e), kind, e, s))
        pairs.sort()
        kind_heldout = [p[1:] for p in pairs if int(p[0], 16) % HELDOUT_MODULUS == 0]
        kind_dev = [p[1:] for p in pairs if int(p[0], 16) % HELDOUT_MODULUS != 0]
        dev += kind_dev[:dev_per_kind]
        heldout += kind_heldout[:heldout_per_kind]
    return dev, heldout


def split_sets(texts_by_kind, short_texts_by_kind, excluded):
    """{set name: rows} of the four sets: the sentence-like ones of
    split_kinds, then the short lines of `short_texts_by_kind`, none with a
    text of the sentence sets or of `excluded`."""
    dev, heldout = split_kinds(texts_by_kind, excluded)
    taken = set(excluded)
    taken.update(normal(t) for _, en, es in dev + heldout for t in (en, es))
    short_dev, short_heldout = split_kinds(short_texts_by_kind, taken, short_pairs,
                                           SHORT_DEV_PER_KIND, SHORT_HELDOUT_PER_KIND)
    return {"dev": dev, "heldout": heldout, "short-dev": short_dev,
            "short-heldout": short_heldout}


def stamp():
    h = hashlib.sha256()
    for path in (os.path.abspath(__file__), PACKAGES):
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def write_atomically(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def build(out):
    os.makedirs(os.path.join(out, "downloads"), exist_ok=True)
    fetcher = Fetcher(os.path.join(out, "downloads"))
    texts = collections.defaultdict(list)
    short_texts = collections.defaultdict(list)
    with tempfile.TemporaryDirectory(prefix="en_es_sets.") as work:
        unpacked = collections.defaultdict(list)
        for kind, package, version, name, want in read_packages():
            if kind not in READERS:
                fail("unknown kind %s in %s" % (kind, PACKAGES))
            deb = fetcher.fetch(package, version, name, want)
            unpack(deb, package, os.path.join(work, kind))
            unpacked[kind].append(package)
        for kind in KINDS:
            if unpacked[kind]:
                texts[kind] = READERS[kind](os.path.join(work, kind))
                short_texts[kind] = texts[kind] + (
                    TITLE_READERS[kind](os.path.join(work, kind)) if kind in TITLE_READERS else [])
    sets = split_sets(texts, short_texts, demo_texts())
    for name in SET_NAMES:
        write_atomically(os.path.join(out, name + ".tsv"),
                         "".join("%s\t%s\t%s\n" % row for row in sets[name]))
    write_atomically(os.path.join(out, "stamp"), stamp() + "\n")
    for name in SET_NAMES:
        counts = collections.Counter(kind for kind, _, _ in sets[name])
        print("%s: %s" % (name, ", ".join("%s %d" % (kind, counts[kind]) for kind in KINDS)))


def up_to_date(out):
    try:
        with open(os.path.join(out, "stamp"), encoding="utf-8") as f:
            return f.read().strip() == stamp()
    except OSError:
        return False


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    build(os.path.abspath(argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

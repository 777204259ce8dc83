"""Readers of the text that Debian packages ship, for the English-Spanish
demo data (see demo_data.py):

  - message catalogs (.mo): English source strings and their translations;
  - fortune files: quotations and sayings, one language each;
  - SWORD modules of the zText kind: texts stored verse by verse in
    zlib-compressed blocks;
  - dictd dictionaries: an index of headwords (with base-64 offsets and
    lengths) into a gzip-compressed text of entries;
  - the data files of an English lexical database (one synset a line, its
    gloss after " | " with quoted example sentences).

Every reader is deterministic: the same files give the same output.
"""

import gzip
import re
import struct
import zlib

import debian_files


def mo_bytes(messages):
    """A little-endian .mo file of (msgid, msgstr) texts, sorted: what
    read_mo reads, for tests."""
    messages = sorted((a.encode("utf-8"), b.encode("utf-8")) for a, b in messages)
    ids_at = 28
    strs_at = ids_at + 8 * len(messages)
    data_at = strs_at + 8 * len(messages)
    tables, blob = [b"", b""], b""
    for column in (0, 1):
        for message in messages:
            text = message[column]
            tables[column] += struct.pack("<2I", len(text), data_at + len(blob))
            blob += text + b"\0"
    return (struct.pack("<7I", 0x950412de, 0, len(messages), ids_at, strs_at, 0, 0) +
            tables[0] + tables[1] + blob)


def read_mo(path):
    """(msgid, msgstr) pairs of a .mo file: singular forms, contexts
    dropped, the header left out."""
    with open(debian_files.local(path), "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412de else ">"
    _, count, ids_at, strs_at = struct.unpack(order + "4I", data[4:20])
    pairs = []
    for i in range(count):
        ilen, ioff = struct.unpack(order + "2I", data[ids_at + 8 * i:ids_at + 8 * i + 8])
        slen, soff = struct.unpack(order + "2I", data[strs_at + 8 * i:strs_at + 8 * i + 8])
        msgid = data[ioff:ioff + ilen].decode("utf-8", "replace")
        msgstr = data[soff:soff + slen].decode("utf-8", "replace")
        if not msgid:
            continue
        msgid = msgid.split("\x04")[-1].split("\x00")[0]
        msgstr = msgstr.split("\x00")[0]
        if msgstr:
            pairs.append((msgid, msgstr))
    return pairs


# --- Fortune files ----------------------------------------------------------

SENTENCE_END = re.compile(r"(?<=[.!?])\s+(?=[\"'¿¡«(]?[A-ZÁÉÍÓÚÑ])")
LETTERS = re.compile(r"[^\W\d_]", re.UNICODE)


def prose_sentences(text, min_words=3, max_words=30):
    """The sentences of running prose: split after ".", "!" or "?" before a
    capital; kept when of `min_words` to `max_words` words, mostly letters."""
    out = []
    for sentence in SENTENCE_END.split(" ".join(text.split())):
        words = sentence.split()
        if not min_words <= len(words) <= max_words:
            continue
        letters = len(LETTERS.findall(sentence))
        if letters < 0.7 * len(sentence.replace(" ", "")):
            continue
        out.append(sentence)
    return out


def read_fortunes(path):
    """The prose sentences of a fortune file: entries separated by "%"
    lines, attribution lines ("-- name") and indented verse dropped."""
    with open(debian_files.local(path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    sentences = []
    for entry in re.split(r"^%\s*$", text, flags=re.M):
        lines = []
        for line in entry.split("\n"):
            stripped = line.strip()
            if not stripped or stripped.startswith(("--", "—", "~")):
                continue
            if line.startswith(("\t", "     ")) and len(stripped) < 40:
                continue  # indented attribution or a line of a poem's layout
            lines.append(stripped)
        sentences += prose_sentences(" ".join(lines))
    return sentences


def read_gloss_examples(path):
    """The example sentences quoted in the glosses of a lexical database's
    data file ("... | definition; \"example one\"; \"example two\""):
    everyday English phrased as people write it. The license text at the
    top (lines starting with spaces) is skipped."""
    examples = []
    with open(debian_files.local(path), encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith(" "):
                continue
            _, bar, gloss = line.partition(" | ")
            if bar:
                examples += [e.strip() for e in re.findall(r'"([^"]+)"', gloss) if e.strip()]
    return examples


# --- SWORD zText modules ----------------------------------------------------

NOTE = re.compile(r"<note\b[^>]*>.*?</note>|<title\b[^>]*>.*?</title>", re.S)
MARKUP = re.compile(r"<[^>]*>")
CHAPTER = re.compile(r'<chapter\b[^>]*\bosisID="([^".]+)\.(\d+)"[^>]*\bsID=')


def read_ztext(directory, testament):
    """The entries of one testament ("ot" or "nt") of a zText module: the
    index of an entry gives its block, offset and size; blocks are
    zlib-compressed."""
    def load(suffix):
        with open(debian_files.local("%s/%s.%s" % (directory, testament, suffix)), "rb") as f:
            return f.read()
    blocks_index, entries_index, data = load("bzs"), load("bzv"), load("bzz")
    blocks = [struct.unpack("<3I", blocks_index[i:i + 12])
              for i in range(0, len(blocks_index) - 11, 12)]
    inflated = {}
    entries = []
    for i in range(0, len(entries_index) - 9, 10):
        block, offset, size = struct.unpack("<2IH", entries_index[i:i + 10])
        if size == 0 or block >= len(blocks):
            entries.append("")
            continue
        if block not in inflated:
            start, compressed, _ = blocks[block]
            inflated[block] = zlib.decompress(data[start:start + compressed])
        entries.append(inflated[block][offset:offset + size].decode("utf-8", "replace"))
    return entries


def read_verses(directory):
    """{(book, chapter, verse): text} of a zText module, markup, notes and
    titles left out: each chapter's verses follow the entry that opens the
    chapter."""
    verses = {}
    for testament in ("ot", "nt"):
        chapter = None
        verse = 0
        for entry in read_ztext(directory, testament):
            m = CHAPTER.search(entry)
            if m:
                chapter = (m.group(1), int(m.group(2)))
                verse = 0
                continue
            if chapter is None:
                continue
            verse += 1
            text = " ".join(MARKUP.sub(" ", NOTE.sub(" ", entry)).split())
            if text:
                verses[chapter + (verse,)] = text
    return verses


# --- dictd dictionaries ------------------------------------------------------

BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def base64_number(text):
    value = 0
    for c in text:
        value = value * 64 + BASE64.index(c)
    return value


HEADER_TAGS = re.compile(r"<([^<>]*)>\s*$")
ITEM_TAGS = re.compile(r"\s*<[^<>]*>")
LABEL = re.compile(r"^\s*(?:\[[^\]]*\]\s*)+")
SENSE_NUMBER = re.compile(r"^(\d+)\.\s*")
PARTS_OF_SPEECH = {"n", "v", "adj", "adv", "prep", "pron", "conj", "art", "num", "int"}


def read_dictd_senses(index_path, dict_path, glossed=False):
    """{headword: [(translation, part of speech of the headword or ""),
    ...]} of a dictd dictionary, in the entries' order, of either layout:

      - "headword /pronunciation/ <pos, ...>" and lines of comma-separated
        translations (numbered "1. " where senses differ), indented lines
        of examples, notes, synonyms and cross-references, "[label]"s;
      - `glossed`: every numbered sense's translations are followed by
        glosses in the headword's language (also numbered, " 2."); an entry
        of one sense has its translations on the first line, unnumbered.

    Headwords and translations are lower-cased; parenthesized remarks and
    the tags of single translations left out. An entry is not read under an
    index word that is only its abbreviation ("tm" of "trademark (TM)"):
    the abbreviation is no word with the headword's senses."""
    with gzip.open(debian_files.local(dict_path), "rb") as f:
        data = f.read()
    senses = {}
    with open(debian_files.local(index_path), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3 or fields[0].startswith("00database"):
                continue
            start, size = base64_number(fields[1]), base64_number(fields[2])
            lines = data[start:start + size].decode("utf-8", "replace").split("\n")
            if is_abbreviation_of_entry(fields[0], lines[0]):
                continue
            m = HEADER_TAGS.search(lines[0])
            tags = [t.strip() for t in m.group(1).split(",")] if m else []
            pos = next((t for t in tags if t in PARTS_OF_SPEECH), "")
            found = senses.setdefault(fields[0].lower(), [])
            for text in translation_lines(lines[1:], glossed):
                text = re.sub(r"\([^()]*\)|\{[^{}]*\}|\[[^\[\]]*\]", " ", ITEM_TAGS.sub("", text))
                found += [(" ".join(t.split()).lower(), pos) for t in re.split(r"[,;]", text)
                          if t.strip()]
    return senses


# The headword of an entry's first line: what stands before its
# pronunciation, abbreviation or tags.
HEADWORD_END = re.compile(r"\s+[/<(]")
# An abbreviation in parentheses after the headword: "(TM /tˌiːˈɛm/)".
ABBREVIATION = re.compile(r"\(\s*([^()/\s]+)\s*(?:/[^/]*/)?\s*\)")


def is_abbreviation_of_entry(index_word, headline):
    """Whether `index_word` (as the index writes it, in small letters) is
    only the abbreviation that the entry's first line gives in parentheses
    ("tm" of "trademark /…/ (TM /…/)"), not its headword."""
    head = HEADWORD_END.split(headline, 1)[0].strip().lower()
    return index_word != head and any(a.lower() == index_word
                                      for a in ABBREVIATION.findall(headline))


def read_dictd_headlines(index_path, dict_path):
    """The first line of every entry of a dictd dictionary, as written (the
    headword with its pronunciation, abbreviation and tags: "trademark /…/
    (TM /…/)"), once per entry, in the index's order."""
    with gzip.open(debian_files.local(dict_path), "rb") as f:
        data = f.read()
    lines = []
    seen = set()
    with open(debian_files.local(index_path), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3 or fields[0].startswith("00database"):
                continue
            start = base64_number(fields[1])
            if start in seen:
                continue
            seen.add(start)
            end = data.find(b"\n", start, start + base64_number(fields[2]))
            lines.append(data[start:end if end >= 0 else start + base64_number(fields[2])]
                         .decode("utf-8", "replace"))
    return lines


def translation_lines(lines, glossed):
    out = []
    for number, line in enumerate(l for l in lines if l.strip()):
        numbered = SENSE_NUMBER.match(line)
        if glossed:
            if number == 0 and not numbered:
                return [line]
            if numbered:
                out.append(re.sub(r"\s+\d+\.\s*$", "", line[numbered.end():]))
            continue
        if line[:1].isspace() and not LABEL.match(line):
            continue  # examples, notes, synonyms, cross-references
        line = LABEL.sub("", line)
        out.append(line[numbered.end():] if numbered else line)
    return out

#!/usr/bin/env python3
"""Extracts the text of the input engine's data sets from Debian packages.

    input_engine_data.py OUTPUT_DIR

Reads, and checks against the SHA-256 sums pinned below (the same rule as
tools/demo_package/demo_data.py: a file that differs stops the build and is
named):
  - the hunspell word lists of English (hunspell-en-us) and Spanish
    (hunspell-es): the stems, without their affix flags;
  - the Unihan readings (unicode-data): per character its customary Mandarin
    reading (kMandarin), its readings with their frequencies in a corpus
    (kHanyuPinlu) and the other readings the dictionaries list
    (kHanyuPinyin, kXHC1983, kTGHZ2013; 厦 has xià only in the last two);
  - the word list of a Chinese word segmenter (python3-jieba): words with
    their corpus frequencies.

Writes into OUTPUT_DIR:
  en_words.txt, es_words.txt  one word a line, in the list's order
  zh_chars.tsv                "char\tdefault\treading:count,..." (readings
                              in pinyin with tone marks; count 0 for a
                              reading listed without a frequency)
  zh_words.tsv                "word\tcount\tsyllables" for the most frequent
                              words of Han characters that all have a
                              reading, most frequent first; the syllables
                              separated by spaces: the reading of a
                              polyphone word below where the word holds
                              one, else each character's
                              customary reading, except that a neutral-tone
                              one (le, de, zhe: a particle's) gives way
                              inside a word to the character's most
                              frequent toned reading in the corpus (了解
                              liǎo jiě, 地方 dì fāng)
  zh_polyphones.tsv           "word\tsyllables": the words below, whose
                              reading of a character differs from the
                              character's customary one
  digest.txt                  the SHA-256 of the inputs

The English and Spanish n-gram models come from the demo package's data
(lm_en.arpa and lm_es.arpa, made by tools/demo_package/demo_data.py), which
the C++ builder reads directly.
"""

import bz2
import collections
import hashlib
import os
import sys
import unicodedata

PINNED = [
    ("hunspell-en-us", "/usr/share/hunspell/en_US.dic",
     "829a043cf078d1e80e886289a13823454977f442a239a859d2133ea61944aa60"),
    ("hunspell-es", "/usr/share/hunspell/es_ES.dic",
     "7a32942f6936329ea0bc311a6288d193a29cb05b3dd79a2e6115a335f7197f5e"),
    ("unicode-data", "/usr/share/unicode/Unihan_Readings.txt.bz2",
     "216d9e19e44195522b84a05bf7308e385356615121258869faf919e96824ddd5"),
    ("python3-jieba", "/usr/lib/python3/dist-packages/jieba/dict.txt",
     "7197c3211ddd98962b036cdf40324d1ea2bfaa12bd028e68faa70111a88e12a8"),
]

MAX_WORDS = 60000  # most frequent Chinese words kept

# Words that decide the reading of a polyphone character against its
# customary reading (or between two common ones). No Debian package outside
# other input methods' and romanizers' own data gives Chinese words with
# their readings, so this short list is the project's own.
POLYPHONE_WORDS = [
    ("重庆", "chóng qìng"), ("重新", "chóng xīn"), ("重复", "chóng fù"),
    ("重要", "zhòng yào"), ("银行", "yín háng"), ("行业", "háng yè"),
    ("行长", "háng zhǎng"), ("行人", "xíng rén"), ("长大", "zhǎng dà"),
    ("长江", "cháng jiāng"), ("校长", "xiào zhǎng"), ("音乐", "yīn yuè"),
    ("快乐", "kuài lè"), ("还是", "hái shì"), ("还钱", "huán qián"),
    ("觉得", "jué de"), ("睡觉", "shuì jiào"), ("会计", "kuài jì"),
    ("调查", "diào chá"), ("空调", "kōng tiáo"), ("首都", "shǒu dū"),
    ("都市", "dū shì"), ("大厦", "dà shà"),
    ("爱好", "ài hào"), ("认为", "rèn wéi"), ("因为", "yīn wèi"),
    ("中奖", "zhòng jiǎng"), ("出差", "chū chāi"), ("差不多", "chà bù duō"),
    ("教室", "jiào shì"), ("便宜", "pián yí"), ("数学", "shù xué"),
    ("朝代", "cháo dài"), ("得到", "dé dào"), ("头发", "tóu fà"),
    ("发现", "fā xiàn"),
]


def fail(message):
    sys.stderr.write("input_engine_data: " + message + "\n")
    sys.exit(1)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def pinned_paths():
    return [path for _, path, _ in PINNED]


def check_inputs():
    lines = []
    for package, path, expected in PINNED:
        if not os.path.exists(path):
            fail("%s is missing: install the Debian package %s" % (path, package))
        actual = sha256_file(path)
        if actual != expected:
            fail("%s (package %s) has SHA-256 %s, not the pinned %s: the input engine's "
                 "data sets are made from the pinned files" % (path, package, actual, expected))
        lines.append("%s  %s\n" % (actual, path))
    return "".join(lines)


def hunspell_stems(path):
    """The stems of a hunspell .dic file (its first line is the count)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()[1:]
    words = []
    for line in lines:
        word = line.split("/", 1)[0].split("\t", 1)[0].strip()
        if word and all(c.isalpha() or c in "'-" for c in word):
            words.append(word)
    return words


def unihan_readings(path):
    """code point -> (customary reading, OrderedDict reading -> count)."""
    fields = collections.defaultdict(dict)
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field in ("kMandarin", "kHanyuPinlu", "kHanyuPinyin", "kXHC1983", "kTGHZ2013"):
                fields[int(code[2:], 16)][field] = value
    readings = {}
    for cp, f in fields.items():
        counts = collections.OrderedDict()
        for item in f.get("kHanyuPinlu", "").split():
            reading, count = item.rstrip(")").split("(")
            counts[reading] = counts.get(reading, 0) + int(count)
        mandarin = f.get("kMandarin", "").split()
        for reading in mandarin:
            counts.setdefault(reading, 0)
        for field in ("kHanyuPinyin", "kXHC1983", "kTGHZ2013"):
            for item in f.get(field, "").split():
                for reading in item.split(":", 1)[1].split(","):
                    counts.setdefault(reading, 0)
        if not counts:
            continue
        default = mandarin[0] if mandarin else max(counts, key=lambda r: counts[r])
        readings[cp] = (default, counts)
    return readings


TONE_MARKS = "\u0300\u0301\u0304\u030c"


def has_tone(reading):
    return any(c in TONE_MARKS for c in unicodedata.normalize("NFD", reading))


def word_syllables(word, readings, polyphones=None):
    """The reading of the word: a polyphone word it holds keeps its reading
    there (音乐会 reads 音乐 as yīn yuè; the longest one from the left);
    every other character has its customary reading, except that inside the
    word (not at its end) a neutral-tone reading gives way to the
    character's most frequent toned one, when the corpus counts one (怎么样
    keeps me)."""
    polyphones = polyphones or {}
    known = [None] * len(word)
    i = 0
    while i < len(word):
        for j in range(len(word), i + 1, -1):
            if word[i:j] in polyphones:
                known[i:j] = polyphones[word[i:j]].split()
                i = j
                break
        else:
            i += 1
    syllables = []
    for i, char in enumerate(word):
        if known[i] is not None:
            syllables.append(known[i])
            continue
        default, counts = readings[ord(char)]
        if i + 1 < len(word) and not has_tone(default):
            toned = [r for r in counts if has_tone(r) and counts[r] > 0]
            if toned:
                default = max(toned, key=lambda r: counts[r])
        syllables.append(default)
    return " ".join(syllables)


def main():
    if len(sys.argv) != 2:
        fail("usage: input_engine_data.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    digest = check_inputs()

    def write(name, lines):
        temp = os.path.join(out, name + ".tmp")
        with open(temp, "w", encoding="utf-8") as f:
            f.writelines(line + "\n" for line in lines)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, os.path.join(out, name))

    write("en_words.txt", hunspell_stems(PINNED[0][1]))
    write("es_words.txt", hunspell_stems(PINNED[1][1]))

    readings = unihan_readings(PINNED[2][1])
    write("zh_chars.tsv", ["%s\t%s\t%s" % (chr(cp), default,
                                           ",".join("%s:%d" % rc for rc in counts.items()))
                           for cp, (default, counts) in sorted(readings.items())])

    polyphones = dict(POLYPHONE_WORDS)
    for word, syllables in POLYPHONE_WORDS:
        for char, syllable in zip(word, syllables.split()):
            if ord(char) not in readings or syllable not in readings[ord(char)][1]:
                fail("%s is not a reading of %s in Unihan" % (syllable, char))
    words = []
    with open(PINNED[3][1], encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2 or not all(ord(c) in readings for c in parts[0]):
                continue
            words.append((parts[0], int(parts[1])))
    words.sort(key=lambda wc: (-wc[1], wc[0]))
    kept = []
    for word, count in words[:MAX_WORDS]:
        syllables = word_syllables(word, readings, polyphones)
        kept.append("%s\t%d\t%s" % (word, count, syllables))
    write("zh_words.tsv", kept)
    write("zh_polyphones.tsv", ["%s\t%s" % wp for wp in POLYPHONE_WORDS])
    write("digest.txt", [digest.rstrip("\n")])


if __name__ == "__main__":
    main()

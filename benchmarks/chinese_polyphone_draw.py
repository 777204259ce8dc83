#!/usr/bin/env python3
"""Draws the words of the held-out lists of Chinese words of several
readings (chinese_polyphones_2.tsv and chinese_polyphones_3.tsv beside this
script) and tells which words the data set's table of word readings may
hold.

    benchmarks/chinese_polyphone_draw.py [--check | --pool | --table-words]
    benchmarks/chinese_polyphone_draw.py --third [--check]
    benchmarks/chinese_polyphone_draw.py --fourth [--check | --pool | --table-words]
    benchmarks/chinese_polyphone_draw.py --fifth [--check]

The candidates are the words of two to four characters among the 20,000
most frequent of the word list of python3-jieba (the data tool's pinned
input; ordered by count, then by the word) whose characters all have a
reading in Unihan (unicode-data) and of which one has several readings: two
or more readings with tone marks in Unihan's kHanyuPinlu with a count, the
second most frequent of them having at least 1% of the counts of those
(还 huán, 都 dū, 行 háng, 了 liǎo, ...; a neutral-tone reading does not
count). A candidate is in the held-out pool when the first byte
of the SHA-256 of "zh-poly-2:" and its UTF-8 is below 26 (about one in ten);
the words of the older lists (chinese_polyphones.tsv,
chinese_polyphones_development.tsv) are no candidates. The held-out list is
the 180 words of the pool with the smallest such digest, in that order,
less those written down in REMOVED below (their reading depends on their
sense, or dictionaries write their neutral tone differently); the readings
were written by hand before the data set's table was extended, and --check
checks each syllable against the character's Unihan readings.

No word of the pool goes into the data set's table of word readings
(tools/input_engine/data/zh_word_readings.tsv): --table-words prints the
candidates outside the pool, the words that table is written for.

The third list (--third) was drawn after the table had been written and the
data set's rule learned from it, and nothing was tuned on it. Its
candidates are the words of the same kind (two to four characters, all with
a Unihan reading, one of several readings as above) among those ranked
20,001 to 40,000 in the same order of the word list, less the words of the
table of word readings and of the older lists (chinese_polyphones.tsv,
chinese_polyphones_development.tsv, chinese_polyphones_2.tsv; the table
then held none of these ranks' words). It is the
160 candidates with the smallest SHA-256 of "zh-poly-3:" and their UTF-8,
in that order, less those written down in REMOVED_3 below, which were
chosen from the drawn words alone, before any romanizer output for them
was seen. Its readings were written by hand, before the romanizer was run
on its words.

The fourth list (--fourth) is drawn from the same ranks, 20,001 to 40,000,
for the table of word readings to be extended to them: its candidates are
the words of the same kind there less the words of the older lists
(chinese_polyphones.tsv, chinese_polyphones_development.tsv,
chinese_polyphones_2.tsv, chinese_polyphones_3.tsv). A candidate is in its
held-out pool when the first byte of the SHA-256 of "zh-poly-4:" and its
UTF-8 is below 26; the list is the 160 words of that pool with the smallest
such digest, in that order, less those written down in REMOVED_4 below
(chosen from the drawn words alone, before any romanizer output for them
was seen). Its readings were written by hand before the romanizer or the
data tool was run on its words. --fourth --table-words prints the
candidates of those ranks outside the pool, the words the table is
extended with; --fourth --check also checks that the table holds no word
of that pool.

The fifth list (--fifth) measures the romanizer on frequent words as a
user meets them, the table's words included: its candidates are the words
of the same kind among the 40,000 most frequent of the word list, whether
or not the table of word readings holds them, less the words of the older
lists (chinese_polyphones.tsv, chinese_polyphones_development.tsv and
chinese_polyphones_2.tsv to chinese_polyphones_4.tsv). The list is the 160
candidates with the smallest SHA-256 of "zh-poly-5:" and their UTF-8, in
that order, less those written down in REMOVED_5 below (chosen from the
drawn words alone). Its readings were written by hand without looking up
the table's reading of these words or running the romanizer on them.

With no option the drawn words are printed, one a line; --check compares
them with the list beside this script, checks its readings against
Unihan's and that the table holds no word of the pool (of the third list,
with --third; exit status 1 when any fails); --pool prints the
whole pool.
"""

import bz2
import collections
import hashlib
import os
import sys
import unicodedata

UNIHAN_READINGS = "/usr/share/unicode/Unihan_Readings.txt.bz2"
WORD_LIST = "/usr/lib/python3/dist-packages/jieba/dict.txt"
MOST_FREQUENT = 20000
SALT = b"zh-poly-2:"
POOL_BELOW = 26
DRAWN = 180
LIST = "chinese_polyphones_2.tsv"
OLDER_LISTS = ("chinese_polyphones.tsv", "chinese_polyphones_development.tsv")
TABLE = os.path.join("..", "tools", "input_engine", "data", "zh_word_readings.tsv")

# Drawn words left out of the list, each with why.
REMOVED = {
    # The reading depends on the sense.
    "分子": "fēn zǐ, molecule; fèn zǐ, member",
    "见长": "jiàn cháng, be good at; jiàn zhǎng, grow",
    "琢磨": "zhuó mó, carve; zuó mo, ponder",
    "便宜": "pián yi, cheap; biàn yí, handy",
    "一着": "yī zhāo, a move; yī zhe, at once",
    "中能": "zhōng néng or zhòng néng as the phrase goes",
    "孙少安": "a name whose 少 is read either way",
    # Dictionaries write the neutral tone differently.
    "记号": "jì hao", "戒指": "jiè zhi", "应付": "yìng fu", "见见": "jiàn jian",
    "好不好": "hǎo bu hǎo", "说不得": "shuō bu de", "舍不得": "shě bu de",
    "看上去": "kàn shang qu",
    # Written both ways, by register.
    "出血": "chū xuè, chū xiě",
}


# Words of the third list's draw left out of it, each with why.
REMOVED_3 = {
    # The reading depends on the sense.
    "大车": "dà chē, cart; dài chē, engine driver",
    "天将": "tiān jiàng, heavenly general; tiān jiāng, heaven is about to",
    "朝日": "zhāo rì, morning sun; cháo rì in a newspaper's name",
    "裁缝": "cái feng, tailor; cái féng, cut and sew",
    "薛传薪": "a name whose 传 is read either way",
    # Dictionaries write the neutral tone differently.
    "老字号": "lǎo zì hao", "看不惯": "kàn bu guàn", "少不得": "shǎo bu de",
}

THIRD_SALT = b"zh-poly-3:"
THIRD_RANKS = (20000, 40000)
THIRD_DRAWN = 160
THIRD_LIST = "chinese_polyphones_3.tsv"
THIRD_OLDER_LISTS = OLDER_LISTS + (LIST,)

FOURTH_SALT = b"zh-poly-4:"
FOURTH_DRAWN = 160
FOURTH_LIST = "chinese_polyphones_4.tsv"
FOURTH_OLDER_LISTS = THIRD_OLDER_LISTS + (THIRD_LIST,)

# Words of the fourth list's draw left out of it, each with why.
REMOVED_4 = {
    # The reading depends on the sense.
    "驿传": "yì chuán, relay by post horse; yì zhuàn, post station",
    "三场": "sān chǎng, three matches; sān cháng, three bouts (of rain, of illness)",
    "中时": "zhōng shí, a newspaper's short name; zhòng shí, when hit",
    "重重地": "zhòng zhòng de, heavily; chóng chóng de, layer upon layer",
    "相称": "xiāng chèn, fitting; xiāng chēng, call each other",
    "回调": "huí diào, call back; huí tiáo, fall back (of prices)",
    "大发": "dà fā, break out greatly; dà fa, overdone",
    "干步廊": "a misprint of 千步廊 whose 干 is read either way",
    # Dictionaries write the neutral tone differently.
    "使不得": "shǐ bu de", "一般见识": "yī bān jiàn shi", "了得": "liǎo de",
    "巴结": "bā jie",
}


FIFTH_SALT = b"zh-poly-5:"
FIFTH_RANKS = (0, 40000)
FIFTH_DRAWN = 160
FIFTH_LIST = "chinese_polyphones_5.tsv"
FIFTH_OLDER_LISTS = FOURTH_OLDER_LISTS + (FOURTH_LIST,)

# Words of the fifth list's draw left out of it, each with why.
REMOVED_5 = {
    # The reading depends on the sense.
    "大王": "dà wáng, king; dài wang, master of a craft or a robber chief",
    "五行": "wǔ xíng, the five elements; wǔ háng, five rows",
    "重重地": "zhòng zhòng de, heavily; chóng chóng de, layer upon layer",
    "卷子": "juàn zi, exam paper; juǎn zi, rolled bun",
    "开通": "kāi tōng, open up; kāi tong, open-minded",
    "几场": "jǐ chǎng, a few matches; jǐ cháng, a few bouts (of rain, of illness)",
    "落下": "luò xià, fall; là xià, leave behind, fall behind",
    "同行": "tóng háng, of the same trade; tóng xíng, travel together",
    # Dictionaries write the neutral tone, or the reading, differently.
    "掌柜的": "zhǎng guì de, zhǎng gui de", "指望": "zhǐ wàng, zhǐ wang",
    "分毫不差": "bù chā, bù chà", "甲壳": "jiǎ qiào, jiǎ ké",
}


def pinlu_counts(path):
    """character -> {reading: count} of kHanyuPinlu, and character -> the
    set of its Mandarin readings in any field."""
    counts = {}
    known = collections.defaultdict(set)
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            char = chr(int(code[2:], 16))
            if field == "kMandarin":
                known[char].update(value.split())
            elif field in ("kHanyuPinyin", "kXHC1983", "kTGHZ2013"):
                for item in value.split():
                    known[char].update(item.split(":", 1)[1].split(","))
            elif field == "kHanyuPinlu":
                known[char].update(item.split("(")[0] for item in value.split())
            if field == "kHanyuPinlu":
                c = collections.Counter()
                for item in value.split():
                    reading, n = item.rstrip(")").split("(")
                    c[reading] += int(n)
                counts[char] = c
    return counts, known


def has_tone(reading):
    return any(c in "\u0300\u0301\u0304\u030c" for c in unicodedata.normalize("NFD", reading))


def several_readings(counts):
    ranked = sorted((n for r, n in counts.items() if has_tone(r)), reverse=True)
    return len(ranked) >= 2 and ranked[1] > 0 and ranked[1] * 100 >= sum(ranked)


def salted_digest(salt):
    """The SHA-256 of `salt` and a word's UTF-8, as a function of the word:
    what orders a list's draw."""
    return lambda word: hashlib.sha256(salt + word.encode("utf-8")).digest()


digest = salted_digest(SALT)
third_digest = salted_digest(THIRD_SALT)
fourth_digest = salted_digest(FOURTH_SALT)
fifth_digest = salted_digest(FIFTH_SALT)


def list_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                rows.append(line.rstrip("\n").split("\t"))
    return rows


def list_words(path):
    return [row[0] for row in list_rows(path)]


def unlisted_readings(rows, known):
    """The syllables of the rows that Unihan does not give their character
    (a toneless syllable, a neutral tone, stands for any tone of it), as
    "word: syllable" texts."""
    def toneless(reading):
        return "".join(c for c in unicodedata.normalize("NFD", reading)
                       if c not in "\u0300\u0301\u0304\u030c")
    bad = []
    for row in rows:
        word, syllables = row[0], row[1].split()
        if len(syllables) != len(word):
            bad.append("%s: %s" % (word, row[1]))
            continue
        for char, syllable in zip(word, syllables):
            readings = known.get(char, set())
            if syllable in readings or (toneless(syllable) == syllable and
                                        syllable in set(toneless(r) for r in readings)):
                continue
            bad.append("%s: %s" % (word, syllable))
    return bad


def candidates(ranks=(0, MOST_FREQUENT), older_lists=OLDER_LISTS):
    here = os.path.dirname(os.path.abspath(__file__))
    older = set()
    for name in older_lists:
        older.update(list_words(os.path.join(here, name)))
    counts, known = pinlu_counts(UNIHAN_READINGS)
    polyphones = set(c for c, n in counts.items() if several_readings(n))
    words = []
    with open(WORD_LIST, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and all(c in known for c in parts[0]):
                words.append((parts[0], int(parts[1])))
    words.sort(key=lambda w: (-w[1], w[0]))
    return [w for w, _ in words[ranks[0]:ranks[1]]
            if 2 <= len(w) <= 4 and any(c in polyphones for c in w) and w not in older]


def in_pool(word):
    return digest(word)[0] < POOL_BELOW


def drawn():
    pool = sorted((w for w in candidates() if in_pool(w)), key=digest)
    return [w for w in pool[:DRAWN] if w not in REMOVED]


def third_drawn():
    # The table held none of these ranks' words when the list was drawn; the
    # words it has since been extended with do not change the draw.
    words = sorted(candidates(THIRD_RANKS, THIRD_OLDER_LISTS), key=third_digest)
    return [w for w in words[:THIRD_DRAWN] if w not in REMOVED_3]


def in_fourth_pool(word):
    return fourth_digest(word)[0] < POOL_BELOW


def fourth_candidates():
    return candidates(THIRD_RANKS, FOURTH_OLDER_LISTS)


def fourth_pool():
    return sorted((w for w in fourth_candidates() if in_fourth_pool(w)), key=fourth_digest)


def fourth_drawn():
    return [w for w in fourth_pool()[:FOURTH_DRAWN] if w not in REMOVED_4]


def fifth_drawn(removed=True):
    words = sorted(candidates(FIFTH_RANKS, FIFTH_OLDER_LISTS), key=fifth_digest)
    return [w for w in words[:FIFTH_DRAWN] if not removed or w not in REMOVED_5]


def check_list(path, words):
    """1 (and why, on standard error) when the list at `path` is not `words`
    in order or gives a reading Unihan does not give its character, else
    0."""
    name = os.path.basename(path)
    status = 0
    if list_words(path) != words:
        sys.stderr.write("%s differs from the words its rule draws\n" % name)
        status = 1
    _, known = pinlu_counts(UNIHAN_READINGS)
    bad = unlisted_readings(list_rows(path), known)
    if bad:
        sys.stderr.write("%s gives readings Unihan does not: %s\n" % (name, ", ".join(bad)))
        status = 1
    return status


def table_holds(words, what):
    """1 (and which, on standard error) when the table of word readings
    holds any of `words` (those of `what`), else 0."""
    here = os.path.dirname(os.path.abspath(__file__))
    words = set(words)
    tabled = [w for w in list_words(os.path.join(here, TABLE)) if w in words]
    if not tabled:
        return 0
    sys.stderr.write("the table of word readings holds words of %s: %s\n"
                     % (what, " ".join(tabled)))
    return 1


def third_main(args):
    here = os.path.dirname(os.path.abspath(__file__))
    if not args:
        sys.stdout.write("".join(w + "\n" for w in third_drawn()))
        return 0
    if args != ["--check"]:
        sys.stderr.write(__doc__)
        return 2
    status = check_list(os.path.join(here, THIRD_LIST), third_drawn())
    return table_holds(list_words(os.path.join(here, THIRD_LIST)), THIRD_LIST) or status


def fourth_main(args):
    here = os.path.dirname(os.path.abspath(__file__))
    if not args:
        words = fourth_drawn()
    elif args == ["--pool"]:
        words = fourth_pool()
    elif args == ["--table-words"]:
        words = [w for w in fourth_candidates() if not in_fourth_pool(w)]
    elif args == ["--check"]:
        status = check_list(os.path.join(here, FOURTH_LIST), fourth_drawn())
        return table_holds(fourth_pool(), "the fourth list's pool") or status
    else:
        sys.stderr.write(__doc__)
        return 2
    sys.stdout.write("".join(w + "\n" for w in words))
    return 0


def fifth_main(args):
    here = os.path.dirname(os.path.abspath(__file__))
    if not args:
        sys.stdout.write("".join(w + "\n" for w in fifth_drawn()))
        return 0
    if args != ["--check"]:
        sys.stderr.write(__doc__)
        return 2
    status = check_list(os.path.join(here, FIFTH_LIST), fifth_drawn())
    stray = sorted(set(REMOVED_5) - set(fifth_drawn(removed=False)))
    if stray:
        sys.stderr.write("REMOVED_5 holds words its rule does not draw: %s\n" % " ".join(stray))
        status = 1
    return status


def main():
    args = sys.argv[1:]
    if args[:1] == ["--fifth"]:
        return fifth_main(args[1:])
    if args[:1] == ["--third"]:
        return third_main(args[1:])
    if args[:1] == ["--fourth"]:
        return fourth_main(args[1:])
    if args == ["--pool"]:
        words = sorted((w for w in candidates() if in_pool(w)), key=digest)
    elif args == ["--table-words"]:
        words = [w for w in candidates() if not in_pool(w)]
    elif args == ["--check"]:
        here = os.path.dirname(os.path.abspath(__file__))
        status = check_list(os.path.join(here, LIST), drawn())
        return table_holds([w for w in candidates() if in_pool(w)], "the held-out pool") or status
    elif not args:
        words = drawn()
    else:
        sys.stderr.write(__doc__)
        return 2
    sys.stdout.write("".join(w + "\n" for w in words))
    return 0


if __name__ == "__main__":
    sys.exit(main())

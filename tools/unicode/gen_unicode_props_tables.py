#!/usr/bin/env python3
"""Generates the compiled character-class tables of util/utf8/unicode_props.

Reads the Unicode Character Database of Debian's `unicode-data` package
(/usr/share/unicode: UnicodeData.txt, PropList.txt, PropertyValueAliases.txt)
and writes:

  util/utf8/unicode_props_tables.h   declarations of the state machines
  util/utf8/unicode_props_tables.cc  the state machines and the ICU script map

Usage:
  tools/unicode/gen_unicode_props_tables.py [--ucd DIR] [--out DIR] [--check]

--check compares the freshly generated text with the files in --out and exits
with status 1 when they differ (nothing is written).

The machines follow the format of util/utf8/unicode_property.h: rows of 256
entries, row 0 is the start row, a character is walked over as many bytes as
its lead byte announces, every entry but the last names the next row (or is
an exit value for an ill-formed sequence) and the entry of the last byte is
the result (property: 1 member, 0 not; scan and scan-not: 0 continue, reject
or illegal end the run). Surrogate forms ED A0..BF xx are characters outside
every set: a scan stops before them, a scan-not passes over them.

Class contents: the classes whose members are fixed by name (whitespace,
CJK, Thai, title case, phrase delimiters) are compiled exactly as listed
below; Letter, Upper, Lower and the whitespace look come from the general
categories of UnicodeData.txt. The database is Unicode 15.0; the tables are
meant to follow 15.1, whose only addition relevant here is CJK Unified
Ideographs Extension I (U+2EBF0..U+2EE5D, general category Lo), which this
script adds to Letter.

Standard library only.
"""

import argparse
import bisect
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from table_file import ROOT, write_or_check  # noqa: E402

# --------------------------------------------------------------------------
# Classes listed member by member.

WHITESPACE = [(0x0009, 0x000D), (0x0020, 0x0020), (0x0085, 0x0085),
              (0x00A0, 0x00A0), (0x1680, 0x1680), (0x2000, 0x200A),
              (0x2028, 0x2029), (0x202F, 0x202F), (0x205F, 0x205F),
              (0x3000, 0x3000)]

HORIZ_WHITESPACE = [(0x0009, 0x0009), (0x0020, 0x0020), (0x00A0, 0x00A0),
                    (0x1680, 0x1680), (0x2000, 0x200A), (0x202F, 0x202F),
                    (0x205F, 0x205F), (0x3000, 0x3000)]

CHINESE_LETTER = [(0x3005, 0x3005), (0x3007, 0x3007), (0x3021, 0x302D),
                  (0x3038, 0x303B), (0x3105, 0x312F), (0x31A0, 0x31BF),
                  (0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFA6D),
                  (0xFA70, 0xFAD9), (0x16FE3, 0x16FE3), (0x16FF0, 0x16FF1),
                  (0x20000, 0x2A6DF), (0x2A700, 0x2B739), (0x2B740, 0x2B81D),
                  (0x2B820, 0x2CEA1), (0x2CEB0, 0x2EBE0), (0x2EBF0, 0x2EE5D),
                  (0x2F800, 0x2FA1D), (0x30000, 0x3134A), (0x31350, 0x323AF)]

JAPANESE_LETTER = [(0x3005, 0x3006), (0x3031, 0x3035), (0x303C, 0x303C),
                   (0x3041, 0x3096), (0x3099, 0x30FA), (0x30FC, 0x30FF),
                   (0x31F0, 0x31FF), (0xFF66, 0xFF9F), (0x1AFF0, 0x1AFF3),
                   (0x1AFF5, 0x1AFFB), (0x1AFFD, 0x1AFFE), (0x1B000, 0x1B122),
                   (0x1B132, 0x1B132), (0x1B150, 0x1B152), (0x1B155, 0x1B155),
                   (0x1B164, 0x1B167)]

KOREAN_LETTER = [(0x1100, 0x11FF), (0x302E, 0x302F), (0x3131, 0x318E),
                 (0xA960, 0xA97C), (0xAC00, 0xD7A3), (0xD7B0, 0xD7C6),
                 (0xD7CB, 0xD7FB), (0xFFA0, 0xFFBE), (0xFFC2, 0xFFC7),
                 (0xFFCA, 0xFFCF), (0xFFD2, 0xFFD7), (0xFFDA, 0xFFDC)]

KOREAN_SYLLABLE = [(0xAC00, 0xD7A3)]

THAI_LETTER = [(0x0E01, 0x0E3A), (0x0E40, 0x0E4E)]

TITLE = [(0x01C5, 0x01C5), (0x01C8, 0x01C8), (0x01CB, 0x01CB),
         (0x01F2, 0x01F2), (0x1F88, 0x1F8F), (0x1F98, 0x1F9F),
         (0x1FA8, 0x1FAF), (0x1FBC, 0x1FBC), (0x1FCC, 0x1FCC),
         (0x1FFC, 0x1FFC)]

PHRASE_DELIMITER = [(0x0022, 0x0022), (0x02BA, 0x02BA), (0x030E, 0x030E),
                    (0x201C, 0x201F), (0x2033, 0x2033), (0x275D, 0x275E),
                    (0x301D, 0x301F), (0xFF02, 0xFF02)]

# Letter: general category L, M or N, plus these.
LETTER_EXTRAS = [0x002B, 0x005F, 0x200C, 0x200D, 0x309B, 0x309C, 0x30A0,
                 0x32FF, 0xFF06, 0xFF0B, 0xFF3F, 0x1F19B, 0x1F19E, 0x1F19F,
                 0x1F1A5, 0x1F23B]

# Unicode 15.1 additions of general category L, M or N that the 15.0
# database lacks: CJK Unified Ideographs Extension I.
UNICODE_15_1_LETTERS = [(0x2EBF0, 0x2EE5D)]

# --------------------------------------------------------------------------
# Scripts.

# The UnicodeScript enum, in value order.
UNICODE_SCRIPT_NAMES = """
Common Latin Greek Cyrillic Armenian Hebrew Arabic Syriac Thaana Devanagari
Bengali Gurmukhi Gujarati Oriya Tamil Telugu Kannada Malayalam Sinhala Thai
Lao Tibetan Myanmar Georgian Hangul Ethiopic Cherokee Canadian_Aboriginal
Ogham Runic Khmer Mongolian Hiragana Katakana Bopomofo Han Yi Old_Italic
Gothic Deseret Inherited Tagalog Hanunoo Buhid Tagbanwa Limbu Tai_Le Linear_B
Ugaritic Shavian Osmanya Cypriot Braille Buginese Coptic New_Tai_Lue
Glagolitic Tifinagh Syloti_Nagri Old_Persian Kharoshthi Balinese Cuneiform
Phoenician Phags_Pa Nko Sundanese Lepcha Ol_Chiki Vai Saurashtra Kayah_Li
Rejang Lycian Carian Lydian Cham Tai_Tham Tai_Viet Avestan
Egyptian_Hieroglyphs Samaritan Lisu Bamum Javanese Meetei_Mayek
Imperial_Aramaic Old_South_Arabian Inscriptional_Parthian
Inscriptional_Pahlavi Old_Turkic Kaithi Batak Brahmi Mandaic Chakma
Meroitic_Cursive Meroitic_Hieroglyphs Miao Sharada Sora_Sompeng Takri
Caucasian_Albanian Bassa_Vah Duployan Elbasan Grantha Pahawh_Hmong Khojki
Linear_A Mahajani Manichaean Mende_Kikakui Modi Mro Old_North_Arabian
Nabataean Palmyrene Pau_Cin_Hau Old_Permic Psalter_Pahlavi Siddham Khudawadi
Tirhuta Warang_Citi Ahom Anatolian_Hieroglyphs Hatran Multani Old_Hungarian
SignWriting Adlam Bhaiksuki Marchen Newa Osage Tangut Masaram_Gondi Nushu
Soyombo Zanabazar_Square Dogra Gunjala_Gondi Makasar Medefaidrin
Hanifi_Rohingya Sogdian Old_Sogdian Elymaic Nandinagari
Nyiakeng_Puachue_Hmong Wancho Chorasmian Dives_Akuru Khitan_Small_Script
Yezidi Cypro_Minoan Old_Uyghur Tangsa Toto Vithkuqi Kawi Nag_Mundari
""".split()
assert len(UNICODE_SCRIPT_NAMES) == 163

# ICU's script codes 0..200 by their four-letter codes (ICU numbering).
ICU_SCRIPT_CODES = """
Zyyy Qaai Arab Armn Beng Bopo Cher Copt Cyrl Dsrt Deva Ethi Geor Goth Grek
Gujr Guru Hani Hang Hebr Hira Knda Kana Khmr Laoo Latn Mlym Mong Mymr Ogam
Ital Orya Runr Sinh Syrc Taml Telu Thaa Thai Tibt Cans Yiii Tglg Hano Buhd
Tagb Brai Cprt Limb Linb Osma Shaw Tale Ugar Hrkt Bugi Glag Khar Sylo Talu
Tfng Xpeo Bali Batk Blis Brah Cham Cirt Cyrs Egyd Egyh Egyp Geok Hans Hant
Hmng Hung Inds Java Kali Latf Latg Lepc Lina Mand Maya Mero Nkoo Orkh Perm
Phag Phnx Plrd Roro Sara Syre Syrj Syrn Teng Vaii Visp Xsux Zxxx Zzzz Cari
Jpan Lana Lyci Lydi Olck Rjng Saur Sgnw Sund Moon Mtei Armi Avst Cakm Kore
Kthi Mani Phli Phlp Phlv Prti Samr Tavt Zmth Zsym Bamu Lisu Nkgb Sarb Bass
Dupl Elba Gran Kpel Loma Mend Merc Narb Nbat Palm Sind Wara Afak Jurc Mroo
Nshu Shrd Sora Takr Tang Wole Hluw Khoj Tirh Aghb Mahj Ahom Hatr Modi Mult
Pauc Sidd Adlm Bhks Marc Newa Osge Hanb Jamo Zsye Gonm Soyo Zanb Dogr Gong
Maka Medf Rohg Sogd Sogo Elym Hmnp Nand Wcho Chrs Diak Kits Yezi Cpmn Ougr
Tnsa Toto Vith Kawi Nagm Aran
""".split()
assert len(ICU_SCRIPT_CODES) == 201

# --------------------------------------------------------------------------
# Reading the database.


def read_general_categories(ucd):
    """Returns a list of (first, last, gc) over UnicodeData.txt."""
    out = []
    first = None
    with open(os.path.join(ucd, 'UnicodeData.txt'), encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\n').split(';')
            if len(fields) < 3:
                continue
            cp = int(fields[0], 16)
            name, gc = fields[1], fields[2]
            if name.endswith(', First>'):
                first = cp
                continue
            if name.endswith(', Last>'):
                out.append((first, cp, gc))
                first = None
                continue
            out.append((cp, cp, gc))
    return out


def read_binary_property(ucd, filename, prop):
    out = []
    with open(os.path.join(ucd, filename), encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            cps, name = [x.strip() for x in line.split(';')[:2]]
            if name != prop:
                continue
            if '..' in cps:
                lo, hi = cps.split('..')
                out.append((int(lo, 16), int(hi, 16)))
            else:
                out.append((int(cps, 16), int(cps, 16)))
    return normalize(out)


def read_script_long_names(ucd):
    """Four-letter code (and Qaai) -> long name, from PropertyValueAliases."""
    names = {}
    with open(os.path.join(ucd, 'PropertyValueAliases.txt'),
              encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line.startswith('sc '):
                continue
            fields = [x.strip() for x in line.split(';')]
            names[fields[1]] = fields[2]
            for alias in fields[3:]:
                names[alias] = fields[2]
    return names


def read_version(ucd):
    path = os.path.join(ucd, 'ReadMe.txt')
    try:
        with open(path, encoding='utf-8') as f:
            for line in f:
                m = re.search(r'Version (\d+\.\d+\.\d+)', line)
                if m:
                    return 'UCD ' + m.group(1)
    except OSError:
        pass
    return 'unknown version'


# --------------------------------------------------------------------------
# Code-point sets as sorted lists of disjoint inclusive ranges.


def normalize(ranges):
    out = []
    for lo, hi in sorted(ranges):
        if out and lo <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], hi))
        else:
            out.append((lo, hi))
    return out


def union(*sets):
    return normalize([r for s in sets for r in s])


def count(ranges):
    return sum(hi - lo + 1 for lo, hi in ranges)


class RangeSet:
    def __init__(self, ranges):
        self.ranges = normalize(ranges)
        self.starts = [lo for lo, _ in self.ranges]

    def __contains__(self, cp):
        i = bisect.bisect_right(self.starts, cp) - 1
        return i >= 0 and self.ranges[i][1] >= cp

    def overlaps(self, lo, hi):
        """Whether any member lies in [lo, hi]."""
        i = bisect.bisect_right(self.starts, hi) - 1
        return i >= 0 and self.ranges[i][1] >= lo

    def covers(self, lo, hi):
        i = bisect.bisect_right(self.starts, lo) - 1
        return i >= 0 and self.ranges[i][1] >= hi


# --------------------------------------------------------------------------
# State machines.

PROPERTY, SCAN, SCAN_NOT = 'property', 'scan', 'scan_not'


class Machine:
    """Builds one machine for a set, in one- or two-byte entries."""

    def __init__(self, members, kind, two_byte):
        self.members = RangeSet(members)
        self.kind = kind
        self.two_byte = two_byte
        self.exit_illegal = 0xFFF0 if two_byte else 240
        self.exit_reject = 0xFFF2 if two_byte else 242
        self.rows = []      # list of tuples of 256 entries
        self.index = {}     # row content -> row number
        self.memo = {}
        self.rows.append(None)  # row 0 is the start row, filled last
        start = self._start_row()
        self.rows[0] = start
        self.index.setdefault(start, 0)
        limit = self.exit_illegal
        if len(self.rows) >= limit:
            raise SystemExit('%s machine needs %d rows (limit %d)' %
                             (kind, len(self.rows), limit))

    # Results of the last byte.
    def _result(self, cp):
        member = cp in self.members
        if self.kind == PROPERTY:
            return 1 if member else 0
        if self.kind == SCAN:
            return 0 if member else self.exit_reject
        return self.exit_reject if member else 0

    def _surrogate_result(self):
        if self.kind == PROPERTY:
            return 0
        if self.kind == SCAN:
            return self.exit_reject
        return 0

    def _illegal_last(self):
        return 0 if self.kind == PROPERTY else self.exit_illegal

    def _add_row(self, row):
        row = tuple(row)
        n = self.index.get(row)
        if n is None:
            n = len(self.rows)
            self.rows.append(row)
            self.index[row] = n
        return n

    def _row(self, base, remaining, lo2=0x80, hi2=0xBF, surrogate=False):
        """Row for the next byte of characters whose code points start at
        `base`; `remaining` bytes follow including this one. Only bytes
        lo2..hi2 continue a well-formed character."""
        key = None
        # Rows over a uniform block are shared by content anyway; memoizing
        # on the block's class keeps the walk over the planes short.
        span = 64 ** remaining
        if not surrogate and lo2 == 0x80 and hi2 == 0xBF:
            lo, hi = base, base + span - 1
            if self.members.covers(lo, hi):
                key = (remaining, True)
            elif not self.members.overlaps(lo, hi):
                key = (remaining, False)
            if key is not None and key in self.memo:
                return self.memo[key]
        row = []
        for b in range(256):
            if lo2 <= b <= hi2:
                cp = base + ((b & 0x3F) * 64 ** (remaining - 1))
                if remaining == 1:
                    row.append(self._surrogate_result() if surrogate
                               else self._result(cp))
                else:
                    row.append(self._row(cp, remaining - 1,
                                         surrogate=surrogate))
            elif remaining == 1:
                row.append(self._illegal_last())
            else:
                row.append(self.exit_illegal)
        n = self._add_row(row)
        if key is not None:
            self.memo[key] = n
        return n

    def _start_row(self):
        row = []
        for b in range(256):
            if b < 0x80:
                row.append(self._result(b))
            elif b < 0xC0:
                # A stray continuation byte is a one-byte ill-formed sequence.
                row.append(self._illegal_last())
            elif b < 0xC2:
                row.append(self.exit_illegal)
            elif b < 0xE0:
                row.append(self._row((b & 0x1F) << 6, 1))
            elif b < 0xF0:
                base = (b & 0x0F) << 12
                if b == 0xE0:
                    row.append(self._row(base, 2, 0xA0, 0xBF))
                elif b == 0xED:
                    row.append(self._ed_row())
                else:
                    row.append(self._row(base, 2))
            elif b < 0xF5:
                base = (b & 0x07) << 18
                if b == 0xF0:
                    row.append(self._row(base, 3, 0x90, 0xBF))
                elif b == 0xF4:
                    row.append(self._row(base, 3, 0x80, 0x8F))
                else:
                    row.append(self._row(base, 3))
            else:
                row.append(self.exit_illegal)
        return tuple(row)

    def _ed_row(self):
        # ED 80..9F xx: U+D000..U+D7FF; ED A0..BF xx: surrogate forms.
        row = []
        for b in range(256):
            if 0x80 <= b <= 0x9F:
                row.append(self._row(0xD000 + ((b & 0x3F) << 6), 1))
            elif 0xA0 <= b <= 0xBF:
                row.append(self._row(0xD000 + ((b & 0x3F) << 6), 1,
                                     surrogate=True))
            else:
                row.append(self.exit_illegal)
        return self._add_row(row)

    def entries(self):
        for row in self.rows:
            yield from row


# --------------------------------------------------------------------------
# Output.

HEADER_NOTE = """\
// Generated by tools/unicode/gen_unicode_props_tables.py from the Unicode
// Character Database of Debian's unicode-data package ({version}), with the
// Unicode 15.1 additions named in the script. Do not edit; run the script.
"""


def c_array(name, ctype, values, names):
    """A C array of `values`, writing the exit values by their names."""
    values = list(values)
    tokens = [names.get(v, str(v)) + ',' for v in values]
    lines = ['const %s %s[%d] = {' % (ctype, name, len(values))]
    line = ' '
    for token in tokens:
        if len(line) + len(token) > 79:
            lines.append(line)
            line = ' '
        line += token
    lines.append(line)
    lines.append('};')
    return '\n'.join(lines)


EXIT_NAMES = """\
// Exit values of the machines: X ends a walk on an ill-formed sequence, R
// ends a scan on a character that does not continue the run.
constexpr uint8_t X = kExitIllegal;
constexpr uint8_t R = kExitReject;
constexpr uint16_t X2 = kExitIllegal_2;
constexpr uint16_t R2 = kExitReject_2;

"""


def generate(ucd):
    version = read_version(ucd)
    gcs = read_general_categories(ucd)

    def by_gc(prefixes):
        return normalize([(lo, hi) for lo, hi, gc in gcs
                          if any(gc.startswith(p) for p in prefixes)])

    letter = union(by_gc(['L', 'M', 'N']),
                   [(c, c) for c in LETTER_EXTRAS], UNICODE_15_1_LETTERS)
    upper = by_gc(['Lu'])
    lower = by_gc(['Ll'])
    nonchars = [(0xFDD0, 0xFDEF)] + [
        (p * 0x10000 + 0xFFFE, p * 0x10000 + 0xFFFF) for p in range(17)]
    whitespace_look = union(by_gc(['Cc', 'Cf', 'Zs', 'Zl', 'Zp', 'Co']),
                            nonchars)
    cjk = union(CHINESE_LETTER, JAPANESE_LETTER, KOREAN_LETTER)

    # Cross-checks of the listed classes against the database.
    white_space = read_binary_property(ucd, 'PropList.txt', 'White_Space')
    if normalize(WHITESPACE) != white_space:
        print('warning: listed whitespace differs from White_Space',
              file=sys.stderr)
    if normalize(TITLE) != by_gc(['Lt']):
        print('warning: listed title case differs from Lt', file=sys.stderr)

    # (name, members, machines, two-byte entries)
    full = [PROPERTY, SCAN, SCAN_NOT]
    no_scan_not = [PROPERTY, SCAN]
    classes = [
        ('Whitespace', WHITESPACE, full, False),
        ('HorizWhitespace', HORIZ_WHITESPACE, full, False),
        ('ChineseLetter', CHINESE_LETTER, full, False),
        ('JapaneseLetter', JAPANESE_LETTER, full, False),
        ('KoreanLetter', KOREAN_LETTER, full, False),
        ('KoreanSyllable', KOREAN_SYLLABLE, full, False),
        ('CJKLetter', cjk, full, False),
        ('ThaiLetter', THAI_LETTER, no_scan_not, False),
        # Letter needs more rows than one-byte entries can name.
        ('Letter', letter, full, True),
        ('Upper', upper, no_scan_not, False),
        ('Lower', lower, no_scan_not, False),
        ('Title', TITLE, no_scan_not, False),
        # These two have no class of their own: the lookups use the
        # property machine of the first and the scan machine of the second;
        # the other machine only completes the property object.
        ('PhraseDelimiter', PHRASE_DELIMITER, no_scan_not, False),
        ('WhitespaceLook', whitespace_look, no_scan_not, False),
    ]

    suffix = {PROPERTY: 'Property', SCAN: 'Scan', SCAN_NOT: 'ScanNot'}
    decls = []
    defs = []
    summary = []
    for name, members, kinds, two_byte in classes:
        members = normalize(members)
        summary.append('%-16s %7d code points' % (name, count(members)))
        decls.append('// %s: %d code points.' % (name, count(members)))
        for kind in kinds:
            m = Machine(members, kind, two_byte)
            obj = 'k%s%s' % (name, suffix[kind])
            ctype = 'uint16_t' if two_byte else 'uint8_t'
            otype = 'UTF8StateMachineObj_2' if two_byte else \
                'UTF8StateMachineObj'
            entries = list(m.entries())
            summary.append('  %-9s %4d rows' % (kind, len(m.rows)))
            defs.append('// %s %s machine: %d rows.' % (name, kind,
                                                        len(m.rows)))
            names = {m.exit_illegal: 'X2' if two_byte else 'X',
                     m.exit_reject: 'R2' if two_byte else 'R'}
            defs.append(c_array(obj + '_table', ctype, entries, names))
            defs.append('const %s %s = {0, %d, 8, %s_table};\n' %
                        (otype, obj, len(entries), obj))
            decls.append('extern const %s %s;' % (otype, obj))
        decls.append('')

    # ICU script code -> UnicodeScript.
    long_names = read_script_long_names(ucd)
    by_lower = {n.lower(): i for i, n in enumerate(UNICODE_SCRIPT_NAMES)}
    from_icu = []
    for code in ICU_SCRIPT_CODES:
        long_name = long_names.get(code, '')
        value = by_lower.get(long_name.lower(), 0)
        from_icu.append((value, code, long_name or '(no Unicode script)'))
    icu_lines = ['// ICU script code (index) -> UnicodeScript value.',
                 'const int kFromIcu[%d] = {' % len(from_icu)]
    for i, (value, code, long_name) in enumerate(from_icu):
        icu_lines.append('  %d,  // %d %s %s' % (value, i, code, long_name))
    icu_lines.append('};')
    decls.append('// ICU script code (0..%d) -> UnicodeScript value; codes '
                 'without a script of that name map to 0 (Common).' %
                 (len(from_icu) - 1))
    decls.append('extern const int kFromIcu[%d];' % len(from_icu))

    note = HEADER_NOTE.format(version=version)
    header = (note + '\n#ifndef UTIL_UTF8_UNICODE_PROPS_TABLES_H_\n'
              '#define UTIL_UTF8_UNICODE_PROPS_TABLES_H_\n\n'
              '#include "util/utf8/unicode_property.h"\n\n'
              'namespace unicode_props_tables {\n\n' + '\n'.join(decls) +
              '\n\n}  // namespace unicode_props_tables\n\n'
              '#endif  // UTIL_UTF8_UNICODE_PROPS_TABLES_H_\n')
    source = (note + '\n#include "util/utf8/unicode_props_tables.h"\n\n'
              '#include <cstdint>\n\n'
              'namespace unicode_props_tables {\n\n' + EXIT_NAMES +
              '\n'.join(defs) +
              '\n' + '\n'.join(icu_lines) +
              '\n\n}  // namespace unicode_props_tables\n')
    return header, source, summary


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--ucd', default='/usr/share/unicode')
    parser.add_argument('--out', default=os.path.join(ROOT, 'util', 'utf8'))
    parser.add_argument('--check', action='store_true')
    parser.add_argument('--verbose', action='store_true')
    args = parser.parse_args()

    header, source, summary = generate(args.ucd)
    if args.verbose:
        print('\n'.join(summary), file=sys.stderr)
    return write_or_check(
        {os.path.join(args.out, 'unicode_props_tables.h'): header,
         os.path.join(args.out, 'unicode_props_tables.cc'): source},
        ['--check'] if args.check else [])


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Generates portable/zot-chartables.cpp, the interval tables behind the
library's UTF-16 classification (IsWCharAlpha, IsWCharAlphaNumeric,
IsWCharNumeric, IsWCharSpace) and case mapping (WCharToLower, WCharToUpper).

The tables keep the character data of Unicode 2.1, which the library has
always used, so that sorting, searching and matching of stored data never
change with a newer Unicode version:

- Repertoire: the Basic Multilingual Plane as python3 ships Unicode 3.2.0
  (unicodedata.ucd_3_2_0), less the code points first assigned in Unicode
  3.0, 3.1 and 3.2 (ADDED_AFTER_2_1 below, from the Unicode Character
  Database's DerivedAge data).
- Letters: general categories Lu, Ll, Lt and Lo of that repertoire, and of
  the modifier letters (Lm) only the Japanese iteration and prolonged-sound
  marks, with the adjustments listed in NOT_LETTERS and EXTRA_LETTERS.
- Digits and white space: fixed sets, written out below in full.
- Case pairs: the one-to-one simple case mappings (str.lower / str.upper of
  one character giving one character) whose two sides are both in the
  repertoire and map to each other, plus the old Georgian pairing of
  U+10A0..U+10C5 with U+10D0..U+10F5, less the pairs that Unicode created
  only later between characters that already existed (PAIRED_AFTER_2_1).
  Case mappings come from the running python3, whose Unicode is newer than
  2.1; pairs of old characters are stable across versions, and the checks
  at the end stop the script if that ever stops being true.

Run from anywhere:  python3 data/gen-chartables.py
                    python3 data/gen-chartables.py --stdout   (print only)
The output depends only on the data, so running it again rewrites the file
byte for byte.
"""

import os
import sys
import unicodedata

UCD = unicodedata.ucd_3_2_0

OUT_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        '..', 'portable', 'zot-chartables.cpp')

# Code points of the BMP first assigned in Unicode 3.0, 3.1 and 3.2.
ADDED_AFTER_2_1 = """
01F6-01F9 0218-021F 0222-0233 02A9-02AD 02DF 02EA-02EE 0346-034E 0362 03D7
03DB 03DD 03DF 03E1 0400 040D 0450 045D 0488-0489 048C-048F 04EC-04ED 058A
0653-0655 06B8-06B9 06BF 06CF 06FA-06FE 0700-070D 070F-072C 0730-074A
0780-07B0 0D82-0D83 0D85-0D96 0D9A-0DB1 0DB3-0DBB 0DBD 0DC0-0DC6 0DCA
0DCF-0DD4 0DD6 0DD8-0DDF 0DF2-0DF4 0F6A 0F96 0FAE-0FB0 0FB8 0FBA-0FBC
0FBE-0FCC 0FCF 1000-1021 1023-1027 1029-102A 102C-1032 1036-1039 1040-1059
1200-1206 1208-1246 1248 124A-124D 1250-1256 1258 125A-125D 1260-1286 1288
128A-128D 1290-12AE 12B0 12B2-12B5 12B8-12BE 12C0 12C2-12C5 12C8-12CE
12D0-12D6 12D8-12EE 12F0-130E 1310 1312-1315 1318-131E 1320-1346 1348-135A
1361-137C 13A0-13F4 1401-1676 1680-169C 16A0-16F0 1780-17DC 17E0-17E9
1800-180E 1810-1819 1820-1877 1880-18A9 202F 2048-204D 20AD-20AF 20E2-20E3
2139-213A 2183 21EB-21F3 2301 237B 237D-239A 2425-2426 25F0-25F7 2619
2670-2671 2800-28FF 2E80-2E99 2E9B-2EF3 2F00-2FD5 2FF0-2FFB 3038-303A 303E
31A0-31B7 3400-4DB5 A000-A48C A490-A4A1 A4A4-A4B3 A4B5-A4C0 A4C2-A4C4 A4C6
FB1D FFF9-FFFB
03F4-03F5 FDD0-FDEF
0220 034F 0363-036F 03D8-03D9 03F6 048A-048B 04C5-04C6 04C9-04CA 04CD-04CE
0500-050F 066E-066F 07B1 10F7-10F8 1700-170C 170E-1714 1720-1736 1740-1753
1760-176C 176E-1770 1772-1773 2047 204E-2052 2057 205F-2063 2071 20B0-20B1
20E4-20EA 213D-214B 21F4-21FF 22F2-22FF 237C 239B-23CE 24EB-24FE 2596-259F
25F8-25FF 2616-2617 2672-267D 2680-2689 2768-2775 27D0-27EB 27F0-27FF
2900-2AFF 303B-303D 3095-3096 309F-30A0 30FF 31F0-31FF 3251-325F 32B1-32BF
A4A2-A4A3 A4B4 A4C1 A4C5 FA30-FA6A FDFC FE00-FE0F FE45-FE46 FE73 FF5F-FF60
"""

LETTER_CATEGORIES = ('Lu', 'Ll', 'Lt', 'Lo')

# The only modifier letters that count as letters: the Japanese iteration
# and prolonged-sound marks, which are written inside words.
KANA_MARKS = """
3005 309D-309E 30FC-30FE FF70 FF9E-FF9F
"""

NOT_LETTERS = """
00AA 00B5 00BA
093D 0950 0ABD 0AD0 0B3D 0B83 0F00
115F-11F9
2100-214F
3006
FE70-FE7F
FFA0
"""
# 00AA 00B5 00BA: ordinal indicators and the micro sign are symbols here.
# 093D ... 0F00: the avagraha and visarga signs and the OM syllables are
#   signs of the Indic scripts rather than letters of their alphabets.
# 115F-11F9: the conjoining Hangul jamo after the leading consonants (fillers,
#   vowels, final consonants); Hangul text is held as precomposed syllables.
# 2100-214F: letterlike symbols are symbols.
# 3006, FE70-FE7F, FFA0: the closing mark, the Arabic vowel-mark forms and
#   the halfwidth Hangul filler spell nothing.

EXTRA_LETTERS = """
249C-24E9
309B-309C
FF20
FFFD
"""
# 249C-24E9: parenthesised and circled Latin letters are read as letters.
# 309B-309C: the kana voiced-sound marks, as their halfwidth forms are.
# FF20: the fullwidth commercial at, which Japanese input puts in addresses.
# FFFD: an unreadable character stands for a letter.

DIGITS = """
0030-0039 00B0 00B2-00B3 00B9-00BA 0660-0669 06F0-06F9 0966-096F 09E6-09F1
0A66-0A6F 0AE6-0AEF 0B66-0B6F 0BE7-0BF2 0C66-0C6F 0CE6-0CEF 0D66-0D6F
0E01-0E4E 0E50-0E59 0ED0-0ED9 0F20-0F33 2070 2074-2079 2080-2089 249C-24E9
2564 3012 FE6B FE80-FEFC FF10-FF19
"""

WHITE_SPACE = """
0009-000D 0020 00A0 2000-200B 3000 FEFF
"""

GEORGIAN_CAPITALS = (0x10A0, 0x10C5)
GEORGIAN_SMALL_FIRST = 0x10D0

# Case pairs between characters of Unicode 2.1 that Unicode created later.
PAIRED_AFTER_2_1 = """
01A6
"""

# What the tables must come to; the script stops when they do not.
EXPECTED_COUNTS = {
    'letters': 185, 'letters and digits': 206, 'digits': 28,
    'white space': 6, 'upper case': 360, 'lower case': 360, 'case pairs': 673,
}
EXPECTED_LETTER_ROWS = """
0041-005A 0061-007A 00C0-00D6 00D8-00F6 00F8-01F5 01FA-0217 0250-02A8 0386
0388-038A 038C 038E-03A1 03A3-03CE 0401-040C 040E-044F 0451-045C 045E-0481
0490-04C4 10A0-10C5 10D0-10F6 1100-1159 1E00-1E9B 1EA0-1EF9 1F00-1F15
249C-24E9 3005 3041-3094 309B-309E 30A1-30FA 30FC-30FE 3105-312C 3131-318E
4E00-9FA5 AC00-D7A3 F900-FA2D FB00-FB06
FD50-FD8F FD92-FDC7 FDF0-FDFB FE80-FEFC FF20-FF3A FF41-FF5A FF66-FF9F
FFA1-FFBE FFC2-FFC7 FFCA-FFCF FFD2-FFD7 FFDA-FFDC FFFD
"""
EXPECTED_LETTERS_START = '0041-005A 0061-007A 00C0-00D6 00D8-00F6 00F8-01F5 01FA-0217 0250-02A8 0386'
EXPECTED_LETTERS_END = ('FD50-FD8F FD92-FDC7 FDF0-FDFB FE80-FEFC FF20-FF3A FF41-FF5A FF66-FF9F '
                        'FFA1-FFBE FFC2-FFC7 FFCA-FFCF FFD2-FFD7 FFDA-FFDC FFFD')
EXPECTED_UNION_START = '0030-0039 0041-005A 0061-007A 00B0 00B2-00B3 00B9-00BA 00C0-00D6'
EXPECTED_UPPER_START = [(32, 0x41, 0x5A), (32, 0xC0, 0xD6), (32, 0xD8, 0xDE), (1, 0x100, 0x100),
                        (1, 0x102, 0x102)]
EXPECTED_UPPER_ROWS = [(1, 0x12E, 0x12E), (1, 0x132, 0x132), (-121, 0x178, 0x178),
                       (210, 0x181, 0x181), (206, 0x186, 0x186), (205, 0x189, 0x18A),
                       (79, 0x18E, 0x18E), (202, 0x18F, 0x18F), (203, 0x190, 0x190),
                       (38, 0x386, 0x386), (37, 0x388, 0x38A), (64, 0x38C, 0x38C),
                       (63, 0x38E, 0x38F), (32, 0x391, 0x3A1), (32, 0x3A3, 0x3AB),
                       (80, 0x401, 0x40C), (80, 0x40E, 0x40F), (32, 0x410, 0x42F),
                       (48, 0x531, 0x556), (48, 0x10A0, 0x10C5), (1, 0x1E00, 0x1E00)]
EXPECTED_UPPER_END = [(-128, 0x1FF8, 0x1FF9), (-126, 0x1FFA, 0x1FFB), (16, 0x2160, 0x216F),
                      (26, 0x24B6, 0x24CF), (32, 0xFF21, 0xFF3A)]
EXPECTED_LOWER_START = [(-32, 0x61, 0x7A), (-32, 0xE0, 0xF6), (-32, 0xF8, 0xFE),
                        (121, 0xFF, 0xFF), (-1, 0x101, 0x101), (-1, 0x103, 0x103)]
EXPECTED_LOWER_END = [(8, 0x1FE0, 0x1FE1), (7, 0x1FE5, 0x1FE5), (-16, 0x2170, 0x217F),
                      (-26, 0x24D0, 0x24E9), (-32, 0xFF41, 0xFF5A)]
# Units that neither case table may hold: title-case digraphs, dotless i,
# dotted capital I, long s, micro sign, sharp s, and pairs Unicode added later.
EXPECTED_UNCASED = """
01C5 01C8 01CB 01F2 0130 0131 017F 00B5 00DF 01A6 0280 0220 019E 023A-024F 0370-0373
"""


def fail(msg):
    sys.stderr.write('gen-chartables: %s\n' % msg)
    sys.exit(1)


def parse_ranges(text):
    """Code points of a list of hexadecimal units and first-last ranges."""
    points = set()
    for item in text.split():
        first, _, last = item.partition('-')
        a = int(first, 16)
        b = int(last, 16) if last else a
        points.update(range(a, b + 1))
    return points


def to_ranges(points):
    """Sorted maximal runs of consecutive code points as (first, last)."""
    rows = []
    for c in sorted(points):
        if rows and rows[-1][1] == c - 1:
            rows[-1][1] = c
        else:
            rows.append([c, c])
    return [tuple(r) for r in rows]


def format_ranges(rows):
    return ' '.join('%04X' % a if a == b else '%04X-%04X' % (a, b) for a, b in rows)


def repertoire():
    added = parse_ranges(ADDED_AFTER_2_1)
    return {c for c in range(0x10000)
            if c not in added and UCD.category(chr(c)) not in ('Cn', 'Cs')}


def letters(chars):
    kana_marks = parse_ranges(KANA_MARKS)
    found = {c for c in chars
             if UCD.category(chr(c)) in LETTER_CATEGORIES or c in kana_marks}
    return (found - parse_ranges(NOT_LETTERS)) | parse_ranges(EXTRA_LETTERS)


def one_to_one(c, method):
    s = method(chr(c))
    return ord(s) if len(s) == 1 else c


def case_pairs(chars):
    """(upper, lower) pairs, sorted by the upper unit."""
    later = parse_ranges(PAIRED_AFTER_2_1)
    pairs = {}
    for u in chars:
        low = one_to_one(u, str.lower)
        if low == u or low not in chars or u in later or low in later:
            continue
        if one_to_one(low, str.upper) == u:
            pairs[u] = low
    first, last = GEORGIAN_CAPITALS
    for u in range(first, last + 1):
        pairs[u] = u - first + GEORGIAN_SMALL_FIRST
    return sorted(pairs.items())


def case_rows(pairs):
    """Runs of consecutive source units with one offset: (offset, first, last)."""
    rows = []
    for src, dst in pairs:
        offset = dst - src
        if rows and rows[-1][0] == offset and rows[-1][2] == src - 1:
            rows[-1][2] = src
        else:
            rows.append([offset, src, src])
    return [tuple(r) for r in rows]


def check(tables, pairs):
    counts = {name: len(rows) for name, rows in tables.items()}
    counts['case pairs'] = len(pairs)
    for name, want in EXPECTED_COUNTS.items():
        if counts[name] != want:
            fail('%s: %d rows, expected %d' % (name, counts[name], want))

    letter_rows = set(tables['letters'])
    for row in to_ranges_list(EXPECTED_LETTER_ROWS):
        if row not in letter_rows:
            fail('letters: row %s missing' % format_ranges([row]))
    text = format_ranges(tables['letters'])
    if not text.startswith(EXPECTED_LETTERS_START) or not text.endswith(EXPECTED_LETTERS_END):
        fail('letters: first or last rows differ')
    if not format_ranges(tables['letters and digits']).startswith(EXPECTED_UNION_START):
        fail('letters and digits: first rows differ')
    if format_ranges(tables['digits']) != ' '.join(DIGITS.split()):
        fail('digits differ from the list')

    upper, lower = tables['upper case'], tables['lower case']
    if upper[:len(EXPECTED_UPPER_START)] != EXPECTED_UPPER_START or \
       upper[-len(EXPECTED_UPPER_END):] != EXPECTED_UPPER_END:
        fail('upper case: first or last rows differ')
    if lower[:len(EXPECTED_LOWER_START)] != EXPECTED_LOWER_START or \
       lower[-len(EXPECTED_LOWER_END):] != EXPECTED_LOWER_END:
        fail('lower case: first or last rows differ')
    for row in EXPECTED_UPPER_ROWS:
        if row not in upper:
            fail('upper case: row %+d %04X-%04X missing' % row)
    cased = {c for _, a, b in upper for c in range(a, b + 1)} | \
            {c for _, a, b in lower for c in range(a, b + 1)}
    stray = cased & parse_ranges(EXPECTED_UNCASED)
    if stray:
        fail('case tables hold %s' % format_ranges(to_ranges(stray)))


def to_ranges_list(text):
    rows = []
    for item in text.split():
        first, _, last = item.partition('-')
        a = int(first, 16)
        rows.append((a, int(last, 16) if last else a))
    return rows


def emit_ranges(out, name, rows):
    out.append('const ZotCharInterval %s[] = {' % name)
    for i in range(0, len(rows), 5):
        chunk = rows[i:i + 5]
        out.append('    ' + ' '.join('{0x%04X, 0x%04X},' % r for r in chunk))
    out.append('};')
    out.append('')


def emit_case(out, name, rows):
    if any(not -0x8000 <= off <= 0x7FFF for off, _, _ in rows):
        fail('%s: an offset does not fit 16 bits' % name)
    out.append('const ZotCaseInterval %s[] = {' % name)
    for i in range(0, len(rows), 4):
        chunk = rows[i:i + 4]
        out.append('    ' + ' '.join('{%d, 0x%04X, 0x%04X},' % r for r in chunk))
    out.append('};')
    out.append('')


def generate():
    chars = repertoire()
    letter_set = letters(chars)
    digit_set = parse_ranges(DIGITS)
    pairs = case_pairs(chars)
    upper = case_rows(pairs)
    lower = sorted(((-off, a + off, b + off) for off, a, b in upper), key=lambda r: r[1])
    tables = {
        'letters': to_ranges(letter_set),
        'letters and digits': to_ranges(letter_set | digit_set),
        'digits': to_ranges(digit_set),
        'white space': to_ranges(parse_ranges(WHITE_SPACE)),
        'upper case': upper,
        'lower case': lower,
    }
    check(tables, pairs)

    out = [
        '// Generated by data/gen-chartables.py; do not edit by hand.',
        '// Regenerate with: python3 data/gen-chartables.py',
        '//',
        '// Interval tables of the UTF-16 classification and case mapping, sorted',
        '// by first unit and non-overlapping. A case row maps every unit c in',
        '// [first, last] to c + offset (modulo 2^16).',
        '',
        '#include "zot-base.h"',
        '',
        '#include <iterator>',
        '',
        'namespace {',
        '',
    ]
    names = [('kLetters', 'letters'), ('kLettersAndDigits', 'letters and digits'),
             ('kDigits', 'digits'), ('kWhiteSpace', 'white space')]
    for ident, key in names:
        emit_ranges(out, ident, tables[key])
    emit_case(out, 'kUpperCase', tables['upper case'])
    emit_case(out, 'kLowerCase', tables['lower case'])
    out.append('} // namespace')
    out.append('')
    for ident, public in [('kLetters', 'g_zotLetterTable'),
                          ('kLettersAndDigits', 'g_zotLetterDigitTable'),
                          ('kDigits', 'g_zotDigitTable'),
                          ('kWhiteSpace', 'g_zotSpaceTable')]:
        out.append('const ZotCharIntervalTable %s = {%s, std::size(%s)};' % (public, ident, ident))
    for ident, public in [('kUpperCase', 'g_zotUpperCaseTable'),
                          ('kLowerCase', 'g_zotLowerCaseTable')]:
        out.append('const ZotCaseIntervalTable %s = {%s, std::size(%s)};' % (public, ident, ident))
    return '\n'.join(out) + '\n'


def main():
    text = generate()
    if '--stdout' in sys.argv[1:]:
        sys.stdout.write(text)
        return
    with open(OUT_PATH, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)


if __name__ == '__main__':
    main()

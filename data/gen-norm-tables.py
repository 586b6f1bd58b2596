#!/usr/bin/env python3
"""Generates portable/zot-utf-norm-tables.cpp, the constant tables behind
DecomposeUnicode and ComposeUnicode.

Source: the canonical decompositions of Unicode 3.2.0 as python3 ships them
(unicodedata.ucd_3_2_0), restricted the way file-system name normalisation
restricts them: only the Basic Multilingual Plane, never a decomposition for
U+2000..U+2FFF and U+F900..U+FAFF, canonical (untagged) mappings only, and
the Hangul syllables left to arithmetic.

Run from anywhere:  python3 data/gen-norm-tables.py
The output depends only on the data, so running it again rewrites the file
byte for byte.
"""

import os
import sys
import unicodedata

UCD = unicodedata.ucd_3_2_0

HANGUL_FIRST = 0xAC00
HANGUL_LAST = 0xD7A3
# Jamo that follow a leading consonant or an open syllable and combine with
# it arithmetically; they are combining for the composition's fast test.
HANGUL_VOWELS = range(0x1161, 0x1175 + 1)
HANGUL_TRAILS = range(0x11A8, 0x11C2 + 1)

FIRST_DECOMPOSABLE = 0xC0  # nothing below decomposes
FIRST_COMBINING = 0x300    # nothing below combines

MAX_DECOMPOSED_LENGTH = 8  # output units reserved per input unit

OUT_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        '..', 'portable', 'zot-utf-norm-tables.cpp')


def never_decomposed(c):
    return 0x2000 <= c <= 0x2FFF or 0xF900 <= c <= 0xFAFF


def is_surrogate(c):
    return 0xD800 <= c <= 0xDFFF


def canonical_mapping(c):
    """The raw canonical mapping of c as a list of code points, or None."""
    d = UCD.decomposition(chr(c))
    if not d or d.startswith('<'):
        return None
    return [int(x, 16) for x in d.split()]


def fail(msg):
    sys.stderr.write('gen-norm-tables: %s\n' % msg)
    sys.exit(1)


# ---- decomposition ---------------------------------------------------------

def build_decompositions():
    table = {}
    for c in range(0x10000):
        if is_surrogate(c) or never_decomposed(c) or HANGUL_FIRST <= c <= HANGUL_LAST:
            continue
        m = canonical_mapping(c)
        if m is None:
            continue
        if c < FIRST_DECOMPOSABLE:
            fail('U+%04X decomposes below the fast exit' % c)
        if any(x > 0xFFFF for x in m):
            fail('U+%04X maps outside the BMP' % c)
        table[c] = m
    return table


def full_decomposition(c, table):
    m = table.get(c)
    if m is None:
        return [c]
    return full_decomposition(m[0], table) + m[1:]


def encode_decompositions(table):
    """Pairs (character, packed value) and the multiple-mapping units."""
    pairs = []
    multiple = []
    for c in sorted(table):
        m = table[c]
        # Only the first character of a mapping is ever looked up again.
        for x in m[1:]:
            if x in table or HANGUL_FIRST <= x <= HANGUL_LAST:
                fail('U+%04X: non-initial U+%04X decomposes' % (c, x))
        if HANGUL_FIRST <= m[0] <= HANGUL_LAST:
            fail('U+%04X maps to a Hangul syllable' % c)
        recursive = m[0] in table
        n = len(m)
        if n > 7:
            fail('U+%04X: mapping too long for the length field' % c)
        if n == 1:
            if m[0] > 0x0FFF:
                # The packed value holds a single character in 12 bits only.
                fail('U+%04X: single mapping U+%04X does not fit 12 bits' % (c, m[0]))
            low = m[0]
        else:
            low = len(multiple)
            if low + n > 0x1000:
                fail('multiple table exceeds 12-bit indices')
            multiple.extend(m)
        value = (0x8000 if recursive else 0) | (n << 12) | low
        pairs.append((c, value))
        if len(full_decomposition(c, table)) > MAX_DECOMPOSED_LENGTH:
            fail('U+%04X decomposes beyond the reserved length' % c)
    return pairs, multiple


# ---- combining set and composition ----------------------------------------

def build_combining():
    marks = set()
    for c in range(FIRST_COMBINING, 0x10000):
        if is_surrogate(c):
            continue
        ch = chr(c)
        if UCD.category(ch) in ('Mn', 'Mc', 'Me') or UCD.combining(ch) != 0:
            marks.add(c)
    marks.update(HANGUL_VOWELS)
    marks.update(HANGUL_TRAILS)
    return marks


def build_compositions(combining):
    """(mark, base, composite) for every primary composite of the BMP.

    A pair composes when its two-character canonical mapping is not excluded
    from composition; normalisation form C of the character itself tells
    (it stays as it is exactly then). Composites in the never-decomposed
    ranges still compose: the restriction keeps those characters whole, it
    does not forbid forming them.
    """
    triples = []
    for c in range(FIRST_DECOMPOSABLE, 0x10000):
        if is_surrogate(c) or HANGUL_FIRST <= c <= HANGUL_LAST:
            continue
        m = canonical_mapping(c)
        if m is None or len(m) != 2:
            continue
        if UCD.normalize('NFC', chr(c)) != chr(c):
            continue
        base, mark = m
        if mark not in combining:
            fail('U+%04X: mark U+%04X is not combining' % (c, mark))
        triples.append((mark, base, c))
    return sorted(triples)


def encode_compositions(triples):
    source = []
    dest = []
    i = 0
    while i < len(triples):
        mark = triples[i][0]
        j = i
        while j < len(triples) and triples[j][0] == mark:
            j += 1
        source.append((mark, ((j - i) << 16) | len(dest)))
        for _, base, composite in triples[i:j]:
            dest.append((base, composite))
        i = j
    return source, dest


# ---- bitmaps ---------------------------------------------------------------

def build_bitmap(members):
    """Two-level bitmap: a byte per block (0 none, 255 all, else page k),
    then the 32-byte pages, page k at 256 + (k - 1) * 32."""
    index = bytearray(256)
    pages = []
    for hi in range(256):
        bits = bytearray(32)
        count = 0
        for lo in range(256):
            if (hi << 8 | lo) in members:
                bits[lo >> 3] |= 1 << (lo & 7)
                count += 1
        if count == 0:
            index[hi] = 0
        elif count == 256:
            index[hi] = 255
        else:
            pages.append(bytes(bits))
            if len(pages) > 254:
                fail('too many bitmap pages')
            index[hi] = len(pages)
    return bytes(index) + b''.join(pages)


# ---- output ----------------------------------------------------------------

def c_rows(items, per_row, fmt):
    out = []
    for i in range(0, len(items), per_row):
        out.append('    ' + ' '.join(fmt(x) + ',' for x in items[i:i + per_row]))
    return '\n'.join(out)


def emit(decomp_pairs, multiple, comb_bitmap, decomp_bitmap, source, dest, stats):
    lines = []
    w = lines.append
    w('// Generated by data/gen-norm-tables.py from the Unicode 3.2.0 character')
    w('// data; do not edit. Run the script again to rebuild it.')
    w('//')
    for s in stats:
        w('// ' + s)
    w('')
    w('#include "zot-utf-norm.h"')
    w('')
    w('namespace ZOT::norm {')
    w('')
    w('const uint8_t __CFUniCharDecomposableBitmap[] = {')
    w(c_rows(list(decomp_bitmap), 16, lambda b: '0x%02X' % b))
    w('};')
    w('const uint32_t kDecomposableBitmapSize = %d;' % len(decomp_bitmap))
    w('')
    w('const ZotUniCharMap16 __CFUniCharDecompositionTable[] = {')
    w(c_rows(decomp_pairs, 4, lambda p: '{0x%04X, 0x%04X}' % p))
    w('};')
    w('const uint32_t kDecompositionTableCount = %d;' % len(decomp_pairs))
    w('')
    w('const char16_t __CFUniCharMultipleDecompositionTable[] = {')
    w(c_rows(multiple, 8, lambda u: '0x%04X' % u))
    w('};')
    w('const uint32_t kMultipleDecompositionTableCount = %d;' % len(multiple))
    w('')
    w('const uint8_t __CFUniCharCombiningBitmap[] = {')
    w(c_rows(list(comb_bitmap), 16, lambda b: '0x%02X' % b))
    w('};')
    w('const uint32_t kCombiningBitmapSize = %d;' % len(comb_bitmap))
    w('')
    w('const ZotUniCharMap32 __CFUniCharPrecompSourceTable[] = {')
    w(c_rows(source, 3, lambda p: '{0x%08X, 0x%08X}' % p))
    w('};')
    w('const uint32_t kPrecompSourceTableCount = %d;' % len(source))
    w('')
    w('const ZotUniCharMap16 __CFUniCharBMPPrecompDestinationTable[] = {')
    w(c_rows(dest, 4, lambda p: '{0x%04X, 0x%04X}' % p))
    w('};')
    w('const uint32_t kPrecompDestinationTableCount = %d;' % len(dest))
    w('')
    w('} // namespace ZOT::norm')
    return '\n'.join(lines) + '\n'


def main():
    if UCD.unidata_version != '3.2.0':
        fail('unexpected character data version %s' % UCD.unidata_version)
    table = build_decompositions()
    decomp_pairs, multiple = encode_decompositions(table)
    decomposable = set(table) | set(range(HANGUL_FIRST, HANGUL_LAST + 1))
    combining = build_combining()
    triples = build_compositions(combining)
    source, dest = encode_compositions(triples)
    stats = [
        '%d table decompositions, %d multiple-mapping units, %d decomposable in all'
        % (len(decomp_pairs), len(multiple), len(decomposable)),
        '%d combining characters; %d composing marks with %d pairs'
        % (len(combining), len(source), len(dest)),
    ]
    text = emit(decomp_pairs, multiple, build_bitmap(combining),
                build_bitmap(decomposable), source, dest, stats)
    with open(OUT_PATH, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)
    for s in stats:
        print(s)


if __name__ == '__main__':
    main()

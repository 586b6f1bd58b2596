#!/usr/bin/env python3
"""The word list of the password-strength meter: 29,080 common passwords,
names, words and keyboard and digit patterns that a password loses points
for containing.

Two steps, each reproducible byte for byte:

1. Selection (run by hand, needs Debian packages the build does not):
       python3 data/gen-pwd-words.py --select
   reads the sources below and rewrites data/pwd-meter-words.txt, the
   checked-in list with its provenance header.

2. Source generation (no packages needed; a test checks the result):
       python3 data/gen-pwd-words.py            (rewrites the .cpp)
       python3 data/gen-pwd-words.py --stdout   (prints it only)
   turns data/pwd-meter-words.txt into portable/zot-pwd-meter-words.cpp.

Sources of the selection
------------------------
- Debian package john-data 1.9.0-2, /usr/share/john/password.lst: common
  passwords seen on real systems, most common first. The file states that it
  "is assumed to be in the public domain" (Solar Designer, Openwall, 1996 to
  2011); the Debian copyright file lists the package under GPL-2, so the
  public-domain statement of the file itself is what this use relies on.
- Debian packages wamerican and wamerican-small 2020.12.07-2 (source package
  scowl), /usr/share/dict/american-english and american-english-small: SCOWL
  word lists, copyright 2000-2011 Kevin Atkinson, under a permissive licence
  that allows any use provided the notice (reproduced in the list's header)
  is kept in all copies. "american-english-small" holds the commoner words.
- Keyboard and digit patterns written here (PATTERNS below), from the same
  four-row keyboard table the meter uses.

Selection
---------
Every entry is lower-cased; only entries of printable ASCII without blanks,
1 to 25 characters long, are used, each once. The list holds as many entries
of each length as the meter was designed around: 7 of 3 characters, 2,605 of
4, 5,101 of 5, 7,753 of 6, 5,749 of 7, 7,501 of 8 and 364 of 9 to 25 (29,080
in all). Each length is filled from these groups in turn, a later group only
while the length still has room:
  1. the keyboard and digit patterns;
  2. password.lst, in its order (most common first);
  3. names: wamerican entries that start with a capital letter (first names,
     surnames, places), letters only;
  4. words of wamerican-small, letters only;
  5. the other words of wamerican, letters only.
Where a group of 3 to 5 does not fit whole, its entries are taken in the
order of the SHA-256 of the entry, which spreads the choice evenly over the
alphabet. The 3-character entries are the first seven of password.lst.
The list is ordered from the longest entry to the shortest and, within one
length, in descending byte order, so that a long entry is removed from a
password before any shorter entry inside it.
"""

import hashlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LIST_PATH = os.path.join(HERE, 'pwd-meter-words.txt')
OUT_PATH = os.path.join(HERE, '..', 'portable', 'zot-pwd-meter-words.cpp')

PASSWORD_LST = '/usr/share/john/password.lst'
WAMERICAN = '/usr/share/dict/american-english'
WAMERICAN_SMALL = '/usr/share/dict/american-english-small'

TOTAL = 29080
# Entries per length; the key 9 stands for 9 to 25 characters.
PER_LENGTH = {3: 7, 4: 2605, 5: 5101, 6: 7753, 7: 5749, 8: 7501, 9: 364}
MAX_LENGTH = 25

SCOWL_NOTICE = """\
Copyright 2000-2011 by Kevin Atkinson

Permission to use, copy, modify, distribute and sell these word
lists, the associated scripts, the output created from the scripts,
and its documentation for any purpose is hereby granted without fee,
provided that the above copyright notice appears in all copies and
that both that copyright notice and this permission notice appear in
supporting documentation. Kevin Atkinson makes no representations
about the suitability of this array for any purpose. It is provided
"as is" without express or implied warranty."""

LIST_HEADER = """\
Word list of the password-strength meter, one entry a line.
Written by data/gen-pwd-words.py --select; turned into
portable/zot-pwd-meter-words.cpp by data/gen-pwd-words.py.

Sources: common passwords from Debian's john-data 1.9.0-2
(/usr/share/john/password.lst, which states that it "is assumed to be in the
public domain"); names and words from Debian's wamerican and wamerican-small
2020.12.07-2 (SCOWL word lists, notice below); keyboard and digit patterns
written for this list. How the entries were chosen is described at the top of
data/gen-pwd-words.py. Entries: 29,080, lower-case printable ASCII, longest
first, descending byte order within one length.

The SCOWL word lists carry this notice:

""" + SCOWL_NOTICE


def keyboard_patterns():
    """Row, column and alternating walks of the four-row keyboard table."""
    rows = ['1234567890', 'qwertyuiop', 'asdfghjkl', 'zxcvbnm']
    out = []
    for row in rows:
        for text in (row, row[::-1]):
            out += [text[:k] for k in range(4, len(text) + 1)]
    # digits after the first three letter keys
    out += ['qwe' + '1234567890'[:k] for k in range(3, 11)]
    # the walk that alternates digit and letter keys: 1q2w3e... to the last
    # keys of the two top rows
    top, second = '1234567890-=', 'qwertyuiop[]'
    walk = ''.join(a + b for a, b in zip(top, second))
    out += [walk[:k] for k in range(4, len(walk) + 1, 2)]
    # columns: 1qaz2wsx..., and the letter columns qazwsx...
    full = ['1qaz', '2wsx', '3edc', '4rfv', '5tgb', '6yhn', '7ujm', '8ik,']
    for cols in (full, [c[1:] for c in full]):
        text = ''
        for c in cols:
            text += c
            if 4 <= len(text) <= MAX_LENGTH:
                out.append(text)
    return out


def usable(entry):
    return (1 <= len(entry) <= MAX_LENGTH and
            all(0x21 <= ord(ch) <= 0x7E for ch in entry) and
            entry == entry.lower())


def read_lines(path, encoding):
    with open(path, encoding=encoding) as f:
        return [line.rstrip('\r\n') for line in f]


def by_hash(words):
    return sorted(words, key=lambda w: hashlib.sha256(w.encode('ascii')).hexdigest())


def select():
    passwords = [line.lower() for line in read_lines(PASSWORD_LST, 'latin-1')
                 if not line.startswith('#!comment')]
    letters = re.compile('[A-Za-z]+$')
    large = [w for w in read_lines(WAMERICAN, 'utf-8') if letters.match(w)]
    small = [w for w in read_lines(WAMERICAN_SMALL, 'utf-8') if letters.match(w)]
    names = by_hash(set(w.lower() for w in large if w[0].isupper()))
    common = by_hash(set(w.lower() for w in small))
    rest = by_hash(set(w.lower() for w in large))
    groups = [keyboard_patterns(), passwords, names, common, rest]

    chosen = set()
    room = dict(PER_LENGTH)
    for group in groups:
        for entry in group:
            if not usable(entry) or entry in chosen or len(entry) < 3:
                continue
            key = min(len(entry), 9)
            if room[key] > 0:
                room[key] -= 1
                chosen.add(entry)
    if any(room.values()):
        sys.exit('gen-pwd-words: not enough entries for %r' % room)
    words = sorted(chosen, key=lambda w: (-len(w), [-ord(c) for c in w]))
    text = '\n'.join(('# ' + line) if line else '#' for line in LIST_HEADER.split('\n'))
    text += '\n' + '\n'.join(words) + '\n'
    with open(LIST_PATH, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)


def read_list():
    """The entries of the checked-in list, checked for the list's rules."""
    lines = read_lines(LIST_PATH, 'ascii')
    i = 0
    while i < len(lines) and lines[i].startswith('#'):
        i += 1
    words = lines[i:]
    problems = []
    if len(words) != TOTAL:
        problems.append('%d entries, not %d' % (len(words), TOTAL))
    if len(set(words)) != len(words):
        problems.append('repeated entries')
    bad = [w for w in words if not usable(w)]
    if bad:
        problems.append('unusable entries: %r' % bad[:5])
    if words != sorted(words, key=lambda w: (-len(w), [-ord(c) for c in w])):
        problems.append('not ordered longest first, then descending byte order')
    if problems:
        sys.exit('gen-pwd-words: %s: %s' % (LIST_PATH, '; '.join(problems)))
    return words


def c_literal(word):
    return '"' + word.replace('\\', '\\\\').replace('"', '\\"') + '"'


def generate():
    words = read_list()
    out = [
        '// Generated by data/gen-pwd-words.py from data/pwd-meter-words.txt;',
        '// do not edit by hand. Regenerate with: python3 data/gen-pwd-words.py',
        '//',
        '// The password-strength meter\'s word list: common passwords, names,',
        '// words and keyboard and digit patterns, longest first. The names and',
        '// words come from the SCOWL word lists, which carry this notice:',
        '//',
    ]
    out += [('// ' + line) if line else '//' for line in SCOWL_NOTICE.split('\n')]
    out += [
        '',
        '#include "zot-pwd-meter.h"',
        '',
        'const char* zot_password_meter_dictionary[%d] = {' % len(words),
    ]
    line = ' '
    for word in words:
        item = ' ' + c_literal(word) + ','
        if len(line) + len(item) > 100:
            out.append(line)
            line = ' '
        line += item
    out.append(line)
    out.append('};')
    return '\n'.join(out) + '\n'


def main():
    if '--select' in sys.argv[1:]:
        select()
        return
    text = generate()
    if '--stdout' in sys.argv[1:]:
        sys.stdout.write(text)
        return
    with open(OUT_PATH, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""The word list of the password-strength meter: 29,080 names, words and
keyboard, digit and word patterns that a password loses points for
containing.

Two steps, each reproducible byte for byte:

1. Selection (run by hand, needs Debian packages the build does not:
   apt-get install wamerican wamerican-small):
       python3 data/gen-pwd-words.py --select
   reads the sources below and rewrites data/pwd-meter-words.txt, the
   checked-in list with its provenance header.

2. Source generation (no packages needed; the build runs it):
       python3 data/gen-pwd-words.py OUT.cpp   (writes the source)
       python3 data/gen-pwd-words.py --stdout  (prints it only)
   turns data/pwd-meter-words.txt into zot-pwd-meter-words.cpp in the
   build folder of portable/.

Sources of the selection
------------------------
Only sources whose licence allows this use without conditions beyond keeping
a notice:
- Debian packages wamerican and wamerican-small 2020.12.07-2 (source package
  scowl), /usr/share/dict/american-english and american-english-small: SCOWL
  word lists up to size 50, copyright 2000-2011 Kevin Atkinson, under a
  permissive licence that allows any use provided the notice is kept in all
  copies. The same copyright file carries the permissive notices of two works
  SCOWL was built with (the Ispell word lists behind the American spelling,
  and WordNet 1.6 behind the inflected forms); all three notices are
  reproduced in the list's header and in the generated source. The other
  parts SCOWL draws on up to size 50 are in the public domain.
  "american-english-small" (size 35) holds the commoner words.
- Patterns written here: keyboard walks from the same four-row keyboard table
  the meter uses, digit and letter runs, repeated characters, short groups
  typed again, years, and forms derived from a few SCOWL words (patterns()
  and derived_forms() below).
No list of real passwords is used.

Selection
---------
Every entry is lower-cased; only entries of printable ASCII without blanks,
1 to 25 characters long, are used, each once. The list holds as many entries
of each length as the meter was designed around: 7 of 3 characters, 2,605 of
4, 5,101 of 5, 7,753 of 6, 5,749 of 7, 7,501 of 8 and 364 of 9 to 25 (29,080
in all). Each length is filled from these groups in turn, a later group only
while the length still has room:
  1. the patterns, in the order written below: the seven three-character
     runs, keyboard walks, digit and letter runs, repeated characters,
     short groups typed again and years;
  2. forms derived from SCOWL words: short "i <verb> <object>" phrases
     ("iloveyou") and the word "password" with the usual substitutions and
     suffixes; every word they are made of is checked to be a SCOWL word;
  3. names: wamerican entries that start with a capital letter (first names,
     surnames, places), letters only;
  4. words of wamerican-small, letters only;
  5. the other words of wamerican, letters only.
Where a group of 3 to 5 does not fit whole, its entries are taken in the
order of the SHA-256 of the entry, which spreads the choice evenly over the
alphabet. The 3-character entries are the three-character runs of group 1
(no word that short is common enough to be worth a place).
The list is ordered from the longest entry to the shortest and, within one
length, in descending byte order, so that a long entry is removed from a
password before any shorter entry inside it.
"""

import hashlib
import itertools
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LIST_PATH = os.path.join(HERE, 'pwd-meter-words.txt')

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

ISPELL_NOTICE = """\
Copyright 1993, Geoff Kuenning, Granada Hills, CA
All rights reserved.

Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the following conditions
are met:

1. Redistributions of source code must retain the above copyright
   notice, this list of conditions and the following disclaimer.
2. Redistributions in binary form must reproduce the above copyright
   notice, this list of conditions and the following disclaimer in the
   documentation and/or other materials provided with the distribution.
3. All modifications to the source code must be clearly marked as
   such.  Binary redistributions based on modified source code
   must be clearly marked as modified versions in the documentation
   and/or other materials provided with the distribution.
(clause 4 removed with permission from Geoff Kuenning)
5. The name of Geoff Kuenning may not be used to endorse or promote
   products derived from this software without specific prior
   written permission.

THIS SOFTWARE IS PROVIDED BY GEOFF KUENNING AND CONTRIBUTORS ``AS
IS'' AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT
LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS
FOR A PARTICULAR PURPOSE ARE DISCLAIMED.  IN NO EVENT SHALL GEOFF
KUENNING OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT,
INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING,
BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES;
LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER
CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT
LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN
ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE
POSSIBILITY OF SUCH DAMAGE."""

WORDNET_NOTICE = """\
This software and database is being provided to you, the LICENSEE,
by Princeton University under the following license.  By obtaining,
using and/or copying this software and database, you agree that you
have read, understood, and will comply with these terms and
conditions.:

Permission to use, copy, modify and distribute this software and
database and its documentation for any purpose and without fee or
royalty is hereby granted, provided that you agree to comply with
the following copyright notice and statements, including the
disclaimer, and that the same appear on ALL copies of the software,
database and documentation, including modifications that you make
for internal use or for distribution.

WordNet 1.6 Copyright 1997 by Princeton University.  All rights
reserved.

THIS SOFTWARE AND DATABASE IS PROVIDED "AS IS" AND PRINCETON
UNIVERSITY MAKES NO REPRESENTATIONS OR WARRANTIES, EXPRESS OR
IMPLIED.  BY WAY OF EXAMPLE, BUT NOT LIMITATION, PRINCETON
UNIVERSITY MAKES NO REPRESENTATIONS OR WARRANTIES OF MERCHANT-
ABILITY OR FITNESS FOR ANY PARTICULAR PURPOSE OR THAT THE USE OF THE
LICENSED SOFTWARE, DATABASE OR DOCUMENTATION WILL NOT INFRINGE ANY
THIRD PARTY PATENTS, COPYRIGHTS, TRADEMARKS OR OTHER RIGHTS.

The name of Princeton University or Princeton may not be used in
advertising or publicity pertaining to distribution of the software
and/or database.  Title to copyright in this software, database and
any associated documentation shall at all times remain with
Princeton University and LICENSEE agrees to preserve same."""

NOTICES = """\
The SCOWL word lists carry this notice:

""" + SCOWL_NOTICE + """

The American spelling of the SCOWL lists comes from the Ispell word
lists, which carry this notice:

""" + ISPELL_NOTICE + """

The inflected forms of the SCOWL lists were made with the help of the
WordNet database, which carries this notice:

""" + WORDNET_NOTICE

LIST_HEADER = """\
Word list of the password-strength meter, one entry a line.
Written by data/gen-pwd-words.py --select; turned into the
meter's source by data/gen-pwd-words.py when the project is built.

Sources: names and words from Debian's wamerican and wamerican-small
2020.12.07-2 (SCOWL word lists up to size 50; licence: the permissive
notices below, the other parts SCOWL draws on up to that size being in the
public domain); keyboard walks, digit and letter runs, repeated characters
and groups, years and forms derived from SCOWL words, written for this list.
No list of real passwords is used. How the entries were chosen is described
at the top of data/gen-pwd-words.py. Entries: 29,080, lower-case printable
ASCII, longest first, descending byte order within one length.

""" + NOTICES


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
    # keys of the two top rows, and the same walk letter first: q1w2e3...
    top, second = '1234567890-=', 'qwertyuiop[]'
    walk = ''.join(a + b for a, b in zip(top, second))
    out += [walk[:k] for k in range(4, len(walk) + 1, 2)]
    walk = ''.join(b + a for a, b in zip(top, second))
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


DIGITS = '0123456789'
LETTERS = 'abcdefghijklmnopqrstuvwxyz'


def three_char_runs():
    """The seven 3-character entries: the first three letters and digits
    both ways, the last three letters, the last three digits both ways."""
    return ['123', 'abc', '321', 'cba', '789', 'xyz', '987']


def runs():
    """Rising digit runs (9 followed by 0) from every digit and falling ones
    (no wrap), 4 to 10 digits long; the alphabet from its start, 4 letters
    and more."""
    out = []
    for length in range(4, 11):
        for first in range(10):
            out.append(''.join(DIGITS[(first + k) % 10] for k in range(length)))
        falling = DIGITS[::-1]
        out += [falling[k:k + length] for k in range(len(falling) - length + 1)]
    out += [LETTERS[:k] for k in range(4, MAX_LENGTH + 1)]
    return out


def repeats():
    """Each digit typed 4 to 10 times, each letter 4 to 8 times."""
    out = [c * length for length in range(4, 11) for c in DIGITS]
    return out + [c * length for length in range(4, 9) for c in LETTERS]


def groups_typed_again():
    """A short group typed again, as whole copies up to 10 characters: the
    rising runs of two or three digits (1212, 121212, 123123, 123123123
    ...), the alphabet's first three or four letters and the first three or
    four keys of each letter row (abcabc, qwerqwer, asdfasdf ...)."""
    groups = []
    for size in (2, 3):
        for first in range(10):
            groups.append(''.join(DIGITS[(first + k) % 10] for k in range(size)))
    for start in (LETTERS, 'qwertyuiop', 'asdfghjkl', 'zxcvbnm'):
        groups += [start[:3], start[:4]]
    return [group * copies for group in groups for copies in range(2, 10 // len(group) + 1)]


def years():
    """Four-digit years of birth dates and recent events."""
    return [str(year) for year in range(1950, 2030)]


def patterns():
    return (three_char_runs() + keyboard_patterns() + runs() + repeats() + groups_typed_again() +
            years())


# Forms derived from SCOWL words. Each tuple is the words a form is made of;
# select() checks that every one of them is a SCOWL word.
PHRASE_VERBS = ['love', 'miss', 'need', 'want', 'hate']
PHRASE_OBJECTS = ['you', 'me', 'him', 'her', 'us', 'it']
# The usual substitutions, each letter with its replacements.
SUBSTITUTIONS = {'a': '@4', 'o': '0', 's': '$5'}
SUFFIXES = ['1', '12', '123', '1234', '!']


def derived_forms():
    """(entry, words it is made of): "i <verb> <object>" phrases, then the
    word password with the substitutions in every combination and with the
    suffixes."""
    out = []
    for verb in PHRASE_VERBS:
        for obj in PHRASE_OBJECTS:
            out.append(('i' + verb + obj, ('i', verb, obj)))
    word = 'password'
    choices = [c + SUBSTITUTIONS.get(c, '') for c in word]
    for form in itertools.product(*choices):
        out.append((''.join(form), (word,)))
    out += [(word + suffix, (word,)) for suffix in SUFFIXES]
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
    letters = re.compile('[A-Za-z]+$')
    large = [w for w in read_lines(WAMERICAN, 'utf-8') if letters.match(w)]
    small = [w for w in read_lines(WAMERICAN_SMALL, 'utf-8') if letters.match(w)]
    scowl = set(w.lower() for w in large + small)
    derived = []
    for entry, parts in derived_forms():
        missing = [p for p in parts if p not in scowl]
        if missing:
            sys.exit('gen-pwd-words: %r is made of %r, which SCOWL does not hold' % (entry, missing))
        derived.append(entry)
    names = by_hash(set(w.lower() for w in large if w[0].isupper()))
    common = by_hash(set(w.lower() for w in small))
    rest = by_hash(set(w.lower() for w in large))
    groups = [patterns(), derived, names, common, rest]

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
        '// Generated by data/gen-pwd-words.py from data/pwd-meter-words.txt',
        '// at build time; do not edit.',
        '//',
        '// The password-strength meter\'s word list: names, words and keyboard,',
        '// digit and word patterns, longest first. The names and words come from',
        '// the SCOWL word lists.',
        '//',
    ]
    out += [('// ' + line) if line else '//' for line in NOTICES.split('\n')]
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
    args = [a for a in sys.argv[1:] if a != '--stdout']
    if '--stdout' in sys.argv[1:]:
        sys.stdout.write(text)
        return
    if len(args) != 1:
        sys.exit('usage: gen-pwd-words.py OUT.cpp | --stdout | --select')
    # Written beside and renamed, so an interrupted build never leaves a
    # short source that a later build would take as up to date.
    tmp = args[0] + '.tmp'
    with open(tmp, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)
    os.replace(tmp, args[0])


if __name__ == '__main__':
    main()

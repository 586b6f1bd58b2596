#!/usr/bin/env python3
"""Generates the product's compiled-in English string table from data/strings/en.txt.

Usage: gen-string-table.py STRINGS_TXT [FIELDS_TXT] TABLE_CPP

Each line of STRINGS_TXT is "NUMBER NAME \"TEXT\"" (blank lines and lines
starting with "#" are skipped). TABLE_CPP defines g_aQvStringTable in the
form CLocalizedString::InitLocalization reads: the code-page pair first,
then the entries by number, with a numbering pair before every entry whose
number does not follow the one before. The output depends on the input
alone, so a rebuild from the same file gives the same bytes.

With FIELDS_TXT (data/identity/fields.txt) the names of the identity groups
and fields are added as the "RI_" texts the page script shows, numbered from
RI_FIRST between the markers "RI__Start" and "RI__End": "RI_Group_Service",
"RI_Group_Service2" and "RI_Group_Summary", then each group ("RI_Group_" and
its name) followed by its fields ("RI_" and the field name), in the file's
order, and last "RI_Group_Custom". Blanks and other characters that cannot
stand in a name become "_"; a field named twice keeps its first place.
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtable import data_lines, fail  # noqa: E402

LINE = re.compile(r'^(\d+)\s+([A-Za-z_][A-Za-z0-9_]*)\s+"(.*)"\s*$')
ESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t"}


def unescape(path, lineno, raw):
    out = []
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == "\\":
            if i + 1 >= len(raw) or raw[i + 1] not in ESCAPES:
                fail(path, lineno, "unknown escape; use \\\" \\\\ \\n or \\t")
            out.append(ESCAPES[raw[i + 1]])
            i += 2
            continue
        if c == '"':
            fail(path, lineno, "a quote inside the text is written \\\"")
        out.append(c)
        i += 1
    return "".join(out)


def parse(path):
    entries = {}
    names = {}
    for lineno, line in data_lines(path):
        m = LINE.match(line)
        if not m:
            fail(path, lineno, 'expected: NUMBER NAME "TEXT"')
        number = int(m.group(1))
        name = m.group(2)
        if number == 0 or number > 0x7FFFFFFF:
            fail(path, lineno, "numbers run from 1 to 2147483647 (0 is the code-page entry)")
        if number in entries:
            fail(path, lineno, f"number {number} given twice")
        if name in names or name == "QVS_CODEPAGE":
            fail(path, lineno, f"name {name} given twice")
        names[name] = number
        entries[number] = (name, unescape(path, lineno, m.group(3)))
    if not entries:
        sys.exit(f"{path}: no texts")
    return entries


RI_FIRST = 2811
FIELDS_LINE = re.compile(r'^(group|summary|custom|field)\s+"([^"]+)"')


def identifier(text):
    return re.sub(r"[^A-Za-z0-9]+", "_", text).strip("_")


def ri_entries(path):
    """The "RI_" texts of the identity fields file, in order: (name, text)."""
    texts = [("RI_Group_Service", "Service"), ("RI_Group_Service2", "Service 2")]
    summary = custom = None
    body = []
    for lineno, line in data_lines(path):
        m = FIELDS_LINE.match(line)
        if not m:
            continue
        kind, name = m.groups()
        if kind == "summary":
            summary = name
        elif kind == "custom":
            custom = name
        elif kind == "group":
            body.append(("RI_Group_" + identifier(name), name))
        else:
            body.append(("RI_" + identifier(name), name))
    if summary is None or custom is None:
        sys.exit(f"{path}: the summary and custom groups are missing")
    texts.append(("RI_Group_Summary", summary))
    seen = {n for n, _ in texts}
    for name, text in body:
        if name not in seen:
            seen.add(name)
            texts.append((name, text))
    texts.append(("RI_Group_Custom", custom))
    return texts


def add_ri(entries, fields_path):
    """Adds the markers and "RI_" texts; returns (first, end) of the texts."""
    texts = ri_entries(fields_path)
    numbered = [(RI_FIRST - 1, "RI__Start", "")]
    numbered += [(RI_FIRST + i, n, t) for i, (n, t) in enumerate(texts)]
    numbered.append((RI_FIRST + len(texts), "RI__End", ""))
    names = {name for name, _ in entries.values()}
    for number, name, text in numbered:
        if number in entries or name in names:
            sys.exit(f"{fields_path}: {name} ({number}) collides with a text of the string table")
        entries[number] = (name, text)
    return RI_FIRST, RI_FIRST + len(texts)


def c_literal(text):
    out = ['u"']
    for ch in text:
        code = ord(ch)
        if ch == '"' or ch == "\\":
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif 0x20 <= code < 0x7F:
            out.append(ch)
        elif code <= 0xFFFF:
            out.append(f"\\u{code:04X}")
        else:
            out.append(f"\\U{code:08X}")
    out.append('"')
    return "".join(out)


def generate(entries, ri_range=(0, 0)):
    lines = [
        "// Generated by data/gen-string-table.py from data/strings/en.txt. Do not edit.",
        "",
        '#include "QvStringTable.h"',
        "",
        "const ZotStringTableText g_aQvStringTable[] = {",
        "    ZOT_STRING_TABLE_CODEPAGE_PAIR,",
    ]
    expected = 1
    for number in sorted(entries):
        name, text = entries[number]
        if number != expected:
            lines.append(f'    u"", u"{number}",')
        lines.append(f'    u"{name}", {c_literal(text)},')
        expected = number + 1
    lines += [
        "};",
        "",
        "const int g_nQvStringTableCount = int(sizeof g_aQvStringTable / sizeof g_aQvStringTable[0]);",
        f"const unsigned g_nQvStringRIFirst = {ri_range[0]};",
        f"const unsigned g_nQvStringRIEnd = {ri_range[1]};",
        "",
    ]
    return "\n".join(lines)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    entries = parse(sys.argv[1])
    ri_range = add_ri(entries, sys.argv[2]) if len(sys.argv) == 4 else (0, 0)
    text = generate(entries, ri_range)
    with open(sys.argv[-1], "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()

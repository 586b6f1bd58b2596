#!/usr/bin/env python3
"""Builds the three built-in identity tables from data/identity/.

    gen-identity-tables.py DATA_DIR HEADER OUT_CPP

DATA_DIR holds options.txt (the identity options), fields.txt (code pages,
groups and standard fields) and rules.txt (the field-recognition rules); the
syntax of each is described at its top. HEADER is parser/FFBinaryStream.h,
from which the two constants of the string scramble are read, so that the
tables and the reader cannot disagree. OUT_CPP receives QVB_OPTIONS,
QVB_FIELDS and QVB_RULES with their sizes.

The module is also imported by the tests: read_tables() decodes the three
tables independently of the C++ reader and summary() describes them in the
text form the tests compare with the C++ side.
"""

import re
import shlex
import struct
import sys
from pathlib import Path

BITS_SELECTION = 120
YESNO_FIRST = 120
ALL_SELECTION = (1 << BITS_SELECTION) - 1

# ---- the scramble ----------------------------------------------------------------------


def read_garble_constants(header):
    text = Path(header).read_text()
    init = int(re.search(r"QVB_GARBLE_INITIAL\s*=\s*(0x[0-9A-Fa-f]+|\d+)", text).group(1), 0)
    step = int(re.search(r"QVB_GARBLE_STEP\s*=\s*(0x[0-9A-Fa-f]+|\d+)", text).group(1), 0)
    return init, step


def garble(data, init, step):
    out = bytearray(data)
    pad = init
    for i in range(len(out)):
        out[i] ^= pad
        pad = (pad + step) & 0xFF
    return bytes(out)


# ---- caption normalisation (the same as CTitleStringData / CMatchStringData) --------------

FOLD = {}
for letters, base in (("àáâãäåą", "a"), ("çćč", "c"), ("èéêęě", "e"), ("íïİı", "i"), ("ñń", "n"),
                      ("óôöøō", "o"), ("úüů", "u"), ("ý", "y"), ("ğ", "g"), ("ł", "l"), ("ř", "r"),
                      ("śşš", "s"), ("źżž", "z")):
    for ch in letters:
        FOLD[ch] = base


def is_word_char(c):
    return c.isalnum() or c in "#&@\u2605"


def is_space(c):
    o = ord(c)
    return c.isspace() or o == 0xFEFF


def lower_unit(c):
    if "A" <= c <= "Z":
        return chr(ord(c) + 32)
    if ord(c) < 0xC0:
        return c
    low = c.lower()
    return low if len(low) == 1 else c


def normal_width(c):
    o = ord(c)
    if 0xFF01 <= o <= 0xFF5E:
        return chr(o - 0xFF01 + 0x21)
    return {0xFE5F: "#", 0xFE60: "&", 0xFE6B: "@"}.get(o, c)


def title_data(text):
    """(words, outer, inner, balanced, has_brackets, word_count)"""
    words, outer, inner = [], [], []
    balanced, brackets, count = 1, 0, 0
    if not text or all(is_space(c) for c in text):
        return ("", "", "", 1, 0, 0)
    i = 0
    while i < len(text) and is_space(text[i]):
        i += 1
    depth, at_start, pending, held = 0, True, False, None
    while i < len(text) or held:
        if held:
            c, held = held, None
        else:
            c = lower_unit(text[i])
            i += 1
            if ord(c) >= 0xFE5F:
                c = normal_width(c)
            if c == "'":
                if i < len(text) and text[i] in "sS":
                    i += 1
                    continue
                c = " "
            elif c == "ß":
                c, held = "s", "s"
            else:
                c = FOLD.get(c, c)
        if is_word_char(c):
            if at_start or pending:
                count += 1
            target = inner if depth > 0 else outer
            if pending:
                if target:
                    target.append(" ")
                words.append(" ")
            words.append(c)
            target.append(c)
            at_start = pending = False
            continue
        pending = True
        if c in "([":
            if words:
                words.append(" ")
            words.append("(")
            depth += 1
            brackets = 1
        elif c in ")]":
            if words:
                words.append(" ")
            words.append(")")
            if depth <= 0:
                balanced = 0
            depth -= 1
            brackets = 1
    if pending:
        words.append(" ")
    if depth != 0:
        balanced = 0
    return ("".join(words), "".join(outer), "".join(inner), balanced, brackets, count)


def match_data(text):
    """(title, compact, name_only, exact) of a caption or rule text."""
    text = text.strip()
    name_only = exact = 0
    if len(text) > 1 and text[0] == "@":
        name_only, text = 1, text[1:]
    text = text.lstrip()
    if text and text[0] == "=":
        exact, text = 1, text[1:]
    text = text.lstrip()
    title = title_data(text)
    compact = "".join(c for c in title[0] if is_word_char(c))
    return (title, compact, name_only, exact)


# The word table by which rule strings join the captions' vocabulary.
TRANSLATE = {}
for repl, words in (("", "a the la"), ("address", "adres adress adresse addresse osoite"),
                    ("issue", "ausst ausstellung"), ("date", "datum"), (" and ", "und & et"),
                    ("name", "nom nome nimi"), ("number", "# nummer numer numero n\u00b0 n\u00ba"),
                    (" number ", "nr num"), (" 1 ", "1\u00ba one"), (" 2 ", "2\u00ba two"), (" 3 ", "three"),
                    (" 4 ", "four"), (" 5 ", "five"), ("day", "dag"),
                    (" hausnr ", "hausnummer huisnummer huisnr"), (" strasse ", "straat"),
                    (" plz ", "postleitzahl"), (" thru ", "through"), ("card", "kaart"),
                    ("card number", "kartyaszam"), ("license", "licence"), ("month", "maned"),
                    (" mobile ", "mobil"), ("mobile", "mobiel mobiele movil"), ("mobile number", "mobielnummer"),
                    ("occupation", "ocupacion"), ("organization", "organisation"), (" phone ", "tel"),
                    ("phone", "phn telephone telephon telefon telefone telefonico telefono telefoon "
                              "telefoonnummer telefonunuz tlf puhelin"),
                    ("phone number", "phone# telefoonummer"), ("phones", "telephones"),
                    (" second ", "secundario secondary"), (" city", "plaats"), ("sex", "geslacht geschlecht"),
                    ("first name ", "voornaam"), ("last name", "achternaam"), ("email", "emailadres"),
                    ("area code", "areacode"), ("master card", "mastercard"), ("department", "dept"),
                    ("home", "koti kotiin privado"), ("work", "oficina tyo tyohon"),
                    ("expiration date", "utlopsdato"), ("cardholder", "kortholder"), ("cell phone", "cellphone")):
    for w in words.split():
        TRANSLATE[w] = repl


def translate_words(text):
    text = "".join(lower_unit(c) for c in text)
    out, i = [], 0
    while i < len(text):
        j = i
        while j < len(text) and not is_word_char(text[j]):
            j += 1
        out.append(text[i:j])
        k = j
        while k < len(text) and is_word_char(text[k]):
            k += 1
        if k > j:
            w = text[j:k]
            out.append(TRANSLATE.get(w, w))
        i = k
    return "".join(out)


# ---- formulas and sectional layouts (the same as CFieldFormat) ----------------------------


def compile_formula(text):
    """The computation entries [(kind, text, selector)] of a formula."""
    entries, buf, i, n = [], [], 0, len(text)

    def flush():
        if buf:
            entries.append((0, "".join(buf), -1))
            buf.clear()

    def field_name(s):
        return " ".join(s.split())

    while i < n:
        c = text[i]
        if c == "$":
            if i + 1 < n and text[i + 1] == "$":
                buf.append("$")
                i += 2
            elif i + 1 < n and text[i + 1] == "(":
                close = text.find(")", i + 2)
                if close < 0:
                    buf.append(text[i:])
                    i = n
                else:
                    flush()
                    entries.append((1, field_name(text[i + 2:close]), -1))
                    i = close + 1
            else:
                buf.append("$")
                i += 1
        elif c == "%":
            if i + 1 < n and text[i + 1] == "%":
                buf.append("%")
                i += 2
                continue
            close = text.find("%", i + 1)
            if close < 0:
                buf.append(text[i:])
                i = n
                continue
            name = field_name(text[i + 1:close])
            i = close + 1
            sel, used = select_piece(text, i)
            i += used
            flush()
            entries.append((1, name, sel))
        elif c == "\\":
            if i + 1 < n and text[i + 1] == "\\":
                buf.append("\\")
                i += 2
            elif i + 1 < n and text[i + 1] == "n":
                buf.append("\r\n")
                i += 2
            else:
                buf.append("\\")
                i += 1
        else:
            buf.append(c)
            i += 1
    flush()
    return entries


def select_piece(text, i):
    """(selector, characters used) of the piece pattern at text[i:]."""
    s = text[i:]
    m = re.match(r"\[(\d)\]", s)
    if m:
        return int(m.group(1)), 3
    m = re.match(r"\[(\d):\]", s)
    if m:
        return 10 + int(m.group(1)), 4
    m = re.match(r"\[(\d{1,2}),(\d{1,2})\]", s)
    if m and not (len(m.group(1)) == 2 and len(m.group(2)) == 2):
        return 100 + 100 * int(m.group(1)) + int(m.group(2)), len(m.group(0))
    if len(s) >= 7 and s[0] == "[" and s[1] == "'" and s[3] == "'" and s[4] >= ":" and s[6] == "]":
        return 20000 + ord(s[2]) + (0 if s[5] == "L" else 1000), 7
    m = re.match(r"\[N([LR])([LR])\]", s)
    if m:
        return 22000 + (2 if m.group(1) == "R" else 0) + (1 if m.group(2) == "R" else 0), 5
    return -1, 0


def compile_sectional(text):
    """[(kind, text, count)] of a sectional layout; raises on a bad layout."""
    sections, lit, i, n = [], [], 0, len(text)
    while i < n:
        c = text[i]
        if c == "@":
            if lit:
                sections.append((0, "".join(lit), 0))
                lit = []
            if i + 1 < n and text[i + 1] == "(":
                close = text.find(")", i + 2)
                if close < 0:
                    raise ValueError("slot count not closed: " + text)
                count = int(text[i + 2:close].strip(), 0)
                if not 1 <= count <= 1000:
                    raise ValueError("bad slot count: " + text)
                sections.append((1, "", count))
                i = close + 1
            else:
                j = i
                while j < n and text[j] == "@":
                    j += 1
                sections.append((1, "", j - i))
                i = j
                # A bracket right after a run of slots is literal text.
                while i < n and text[i] == "(":
                    lit.append("(")
                    i += 1
        elif c == "\\":
            if i + 1 < n and text[i + 1] in "\\@":
                lit.append(text[i + 1])
                i += 2
            else:
                raise ValueError("bad backslash: " + text)
        else:
            lit.append(c)
            i += 1
    if lit:
        sections.append((0, "".join(lit), 0))
    return sections


# ---- the record writer -------------------------------------------------------------------


class Writer:
    def __init__(self, init, step):
        self.out = bytearray()
        self.init, self.step = init, step

    def byte(self, v):
        self.out += struct.pack("<B", v)

    def i16(self, v):
        self.out += struct.pack("<h", v)

    def i32(self, v):
        self.out += struct.pack("<i", v)

    def u32(self, v):
        self.out += struct.pack("<I", v)

    def bits(self, v):
        for k in range(4):
            self.u32((v >> (32 * k)) & 0xFFFFFFFF)

    def length(self, n):
        if n <= 254:
            self.byte(n)
        elif n <= 65533:
            self.byte(255)
            self.out += struct.pack("<H", n)
        else:
            self.byte(255)
            self.out += struct.pack("<H", 65535)
            self.u32(n)

    def string(self, s):
        data = s.encode("utf-8")
        self.length(len(data))
        self.out += garble(data, self.init, self.step)

    def strings(self, items):
        self.i32(len(items))
        for s in items:
            self.string(s)

    def title(self, t):
        words, outer, inner, balanced, brackets, count = t
        self.string(words)
        self.string(outer)
        self.string(inner)
        self.byte(balanced)
        self.byte(brackets)
        self.i16(count)

    def match(self, m):
        title, compact, name_only, exact = m
        self.title(title)
        self.string(compact)
        self.byte(name_only)
        self.byte(exact)


EMPTY_MATCH = (("", "", "", 1, 0, 0), "", 0, 0)

# ---- the readable sources ------------------------------------------------------------------


def source_lines(path):
    for number, line in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        stripped = line.strip()
        if stripped and not stripped.startswith("#"):
            yield number, line


def attributes(tokens):
    attrs = {}
    for t in tokens:
        key, eq, value = t.partition("=")
        attrs[key] = value if eq else None
    return attrs


class Options:
    def __init__(self, path):
        self.options = []  # (name, type, [(variant, text)])
        for number, line in source_lines(path):
            tokens = shlex.split(line)
            if not line[0].isspace():
                kind = {"yesno": 0, "select": 1}[tokens[0]]
                self.options.append((tokens[1], kind, []))
            else:
                self.options[-1][2].append((tokens[0], tokens[1] if len(tokens) > 1 else ""))
        self.variant_bit, self.code_bit, self.yesno_bit = {}, {}, {}
        sel, yn = 0, YESNO_FIRST
        for name, kind, variants in self.options:
            if kind == 0:
                self.yesno_bit[name] = yn
                yn += 1
            for variant, code in variants:
                self.variant_bit[variant] = sel
                if code:
                    self.code_bit[code] = sel
                sel += 1
        if sel > BITS_SELECTION or yn > 128:
            raise ValueError("too many option variants")

    def region_bits(self, codes):
        bits = 0
        for code in codes.split(","):
            code = code.strip()
            if code not in self.code_bit and code not in self.variant_bit:
                raise ValueError("unknown region " + code)
            bits |= 1 << self.code_bit.get(code, self.variant_bit.get(code))
        return bits

    def element_bits(self, attrs):
        bits = ALL_SELECTION
        if attrs.get("in"):
            bits = self.region_bits(attrs["in"])
        if attrs.get("out"):
            bits &= ~self.region_bits(attrs["out"])
        if attrs.get("yes"):
            bits |= 1 << self.yesno_bit[attrs["yes"]]
        return bits

    def table(self, w):
        w.i32(len(self.options))
        for name, kind, variants in self.options:
            w.string(name)
            w.i32(kind)
            w.i32(len(variants))
            for variant, text in variants:
                w.string(variant)
                w.string(text)


def split_list(text, seps=";,"):
    return [p for p in re.split("[" + re.escape(seps) + "]", text)]


def write_format(w, a):
    w.string(a.get("alt") or "")
    vtype, line, multi, by = 0, int(a.get("line") or -1), -1, -1
    if "multi" in a:
        vtype, multi = 2, int(a["multi"] or -1)
        by = int(a.get("by") or -1)
    sel_options = []
    if a.get("select"):
        vtype = 1
        for option in a["select"].split(";"):
            value, _, texts = option.strip().partition("=")
            sel_options.append((value.strip(), [t.strip() for t in texts.split("|")] if texts else []))
    sections, partitionings = [], []
    if a.get("sectional") is not None:
        vtype = 3
        sections = compile_sectional(a["sectional"])
        for partitioning in (a.get("parts") or "").split(";"):
            if not partitioning.strip():
                continue
            parts = []
            for p in partitioning.split("+"):
                p = p.strip()
                if p.isdigit():
                    parts.append((0, int(p), "", 0))
                else:
                    name, _, num = p.partition(".")
                    parts.append((1, 0, name, int(num or 0)))
            partitionings.append(parts)
    matches = []
    if a.get("match"):
        pieces = split_list(a["match"])
        if pieces and not pieces[-1].strip():
            pieces.pop()
        for piece in pieces:
            m = match_data(piece)
            if m[0][0]:
                matches.append(m)
    w.i32(vtype)
    w.i32(len(matches))
    for m in matches:
        w.match(m)
    w.i32(line)
    w.i32(multi)
    w.i32(by)
    w.i32(len(sel_options))
    for value, texts in sel_options:
        w.string(value)
        w.strings(texts)
    w.i32(len(sections))
    for kind, text, count in sections:
        w.byte(kind)
        w.string(text)
        w.i32(count)
    w.i32(len(partitionings))
    for parts in partitionings:
        w.i32(len(parts))
        for kind, length, text, num in parts:
            w.byte(kind)
            w.i32(length)
            w.string(text)
            w.i32(num)
    w.match(match_data(a["caption"]) if a.get("caption") else EMPTY_MATCH)
    w.byte(1 if "textonly" in a else 0)
    w.byte(1 if "selectonly" in a else 0)
    w.byte(1 if "numberonly" in a else 0)
    entries = compile_formula(a["formula"]) if a.get("formula") else []
    w.i32(len(entries))
    for kind, text, sel in entries:
        w.byte(kind)
        w.string(text)
        w.i32(sel)


def check_template(options, codepages, fields):
    """Refuses a template in which a region gets two code pages or none, or
    two fields of one name both apply to some identity (they would be merged
    silently)."""
    regions = range(len(options.variant_bit))
    for bit in regions:
        pages = [cp for cp, bits in codepages if bits >> bit & 1]
        if len(pages) != 1:
            raise SystemExit("region bit %d has code pages %s" % (bit, pages))
    seen = {}
    for name, group, a, bits in fields:
        for other in seen.get(name, []):
            if other & bits & ALL_SELECTION:
                raise SystemExit("field %s is defined twice for one region" % name)
        seen.setdefault(name, []).append(bits)


def fields_table(path, options, w):
    codepages, groups, fields = [], [], []
    special = {}
    group = ""
    for number, line in source_lines(path):
        tokens = shlex.split(line)
        head, rest = tokens[0], tokens[1:]
        try:
            if head == "codepage":
                codepages.append((int(rest[0]), options.element_bits(attributes(rest[1:]))))
            elif head in ("group", "summary", "custom"):
                a = attributes(rest[1:])
                entry = (rest[0], a.get("name2") or rest[0], options.element_bits(a))
                if head == "group":
                    group = rest[0]
                    groups.append(entry)
                else:
                    special[head] = entry
            elif head == "field":
                a = attributes(rest[1:])
                fields.append((rest[0], group, a, options.element_bits(a)))
            else:
                raise ValueError("unknown statement " + head)
        except (ValueError, KeyError, IndexError) as e:
            raise SystemExit("%s:%d: %s" % (path, number, e))
    check_template(options, codepages, fields)
    w.i32(len(codepages))
    for cp, bits in codepages:
        w.u32(cp)
        w.bits(bits)
    w.i32(len(fields))
    for index, (name, group_name, a, bits) in enumerate(fields):
        w.bits(bits)
        w.string(name)
        w.string(group_name)
        w.i32(index)
        try:
            write_format(w, a)
        except (ValueError, KeyError) as e:
            raise SystemExit("%s: field %s: %s" % (path, name, e))
    w.i32(len(groups))
    for name, name2, bits in groups:
        w.i32(0)  # the template's group field lists are not used
        w.string(name)
        w.string(name2)
        w.bits(bits)
    for kind in ("summary", "custom"):
        name, name2, bits = special[kind]
        w.string(name)
        w.string(name2)
        w.bits(bits)
    return fields


def rules_table(path, options, w):
    sets = []  # (name, bits, number, by_options, [(precision, [strings])])
    for number, line in source_lines(path):
        stripped = line.strip()
        if stripped.startswith("["):
            close = stripped.index("]")
            a = attributes(shlex.split(stripped[close + 1:]))
            sets.append((stripped[1:close], options.element_bits(a), int(a.get("number") or 0),
                         1 if "byoptions" in a else 0, []))
            continue
        precision = 0
        if stripped.startswith("="):
            precision, stripped = 1, stripped[1:]
        strings = [translate_words(s.strip()).strip() for s in stripped.split("+")]
        if precision == 1 and len(strings) > 1:
            raise SystemExit("%s:%d: an exact rule of several strings never matches" % (path, number))
        sets[-1][4].append((precision, strings))
    w.i32(len(sets))
    for name, bits, number, by_options, rules in sets:
        w.bits(bits)
        w.string(name)
        w.i32(number)
        w.byte(by_options)
        w.i32(len(rules))
        for precision, strings in rules:
            w.strings(strings)
            w.byte(precision)
            w.byte(1)  # stored with the reduction computed
            reduced = [m for m in (match_data(s) for s in strings) if m[0][0]]
            w.i32(len(reduced))
            for m in reduced:
                w.match(m)
            w.i32(max([m[0][5] for m in reduced], default=0))
    return sets


def build(data_dir, header):
    init, step = read_garble_constants(header)
    data_dir = Path(data_dir)
    options = Options(data_dir / "options.txt")
    tables = {}
    w = Writer(init, step)
    options.table(w)
    tables["QVB_OPTIONS"] = bytes(w.out)
    w = Writer(init, step)
    fields_table(data_dir / "fields.txt", options, w)
    tables["QVB_FIELDS"] = bytes(w.out)
    w = Writer(init, step)
    rules_table(data_dir / "rules.txt", options, w)
    tables["QVB_RULES"] = bytes(w.out)
    return tables


def write_cpp(tables, out):
    lines = ["// Generated by data/gen-identity-tables.py from data/identity/; do not edit.",
             "#include \"FFTemplate.h\"", ""]
    for name, data in tables.items():
        lines.append("const uint8_t %s[] = {" % name)
        for i in range(0, len(data), 20):
            lines.append("    " + ",".join(str(b) for b in data[i:i + 20]) + ",")
        lines.append("};")
        lines.append("const size_t %s_SIZE = %d;" % (name, len(data)))
        lines.append("")
    text = "\n".join(lines)
    if not Path(out).exists() or Path(out).read_text() != text:
        Path(out).write_text(text)


# ---- an independent reader, for the tests --------------------------------------------------


class Reader:
    def __init__(self, data, init, step):
        self.data, self.pos, self.init, self.step = data, 0, init, step

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def byte(self):
        return self.take(1)[0]

    def i16(self):
        return struct.unpack("<h", self.take(2))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def bits(self):
        return sum(self.u32() << (32 * k) for k in range(4))

    def string(self):
        n = self.byte()
        if n == 255:
            n = struct.unpack("<H", self.take(2))[0]
            if n == 65534:
                raise ValueError("UNICODE string prefix")
            if n == 65535:
                n = self.u32()
        return garble(self.take(n), self.init, self.step).decode("utf-8")

    def items(self, read):
        return [read() for _ in range(self.i32())]

    def title(self):
        return (self.string(), self.string(), self.string(), self.byte(), self.byte(), self.i16())

    def match(self):
        return (self.title(), self.string(), self.byte(), self.byte())

    def format(self):
        f = {"alt": self.string(), "vtype": self.i32(), "matches": self.items(self.match),
             "line": self.i32(), "multi": self.i32(), "by": self.i32(),
             "select": self.items(lambda: (self.string(), self.items(self.string))),
             "sections": self.items(lambda: (self.byte(), self.string(), self.i32())),
             "partitionings": self.items(lambda: self.items(lambda: (self.byte(), self.i32(), self.string(),
                                                                      self.i32()))),
             "caption": self.match(), "flags": (self.byte(), self.byte(), self.byte()),
             "entries": self.items(lambda: (self.byte(), self.string(), self.i32()))}
        return f


def read_tables(tables, init, step):
    r = Reader(tables["QVB_OPTIONS"], init, step)
    options = r.items(lambda: (r.string(), r.i32(), r.items(lambda: (r.string(), r.string()))))
    r = Reader(tables["QVB_FIELDS"], init, step)
    codepages = r.items(lambda: (r.u32(), r.bits()))
    fields = r.items(lambda: {"bits": r.bits(), "name": r.string(), "group": r.string(), "index": r.i32(),
                              "format": r.format()})
    groups = r.items(lambda: (r.items(r.string), r.string(), r.string(), r.bits()))
    summary = (r.string(), r.string(), r.bits())
    custom = (r.string(), r.string(), r.bits())
    r = Reader(tables["QVB_RULES"], init, step)
    rules = r.items(lambda: {"bits": r.bits(), "name": r.string(), "number": r.i32(), "byoptions": r.byte(),
                             "rules": r.items(lambda: (r.items(r.string), r.byte(), r.byte(), r.items(r.match),
                                                       r.i32()))})
    return {"options": options, "codepages": codepages, "fields": fields, "groups": groups,
            "summary": summary, "custom": custom, "rules": rules}


def bits_text(v):
    return "%8x%8x%8x%8x" % ((v >> 96) & 0xFFFFFFFF, (v >> 64) & 0xFFFFFFFF, (v >> 32) & 0xFFFFFFFF,
                             v & 0xFFFFFFFF)


def summary(t):
    """One line per record, in the form the C++ tests print the loaded objects."""
    out = []
    for name, kind, variants in t["options"]:
        out.append("O|%s|%d|%s" % (name, kind, ",".join("%s:%s" % v for v in variants)))
    for cp, bits in t["codepages"]:
        out.append("C|%d|%s" % (cp, bits_text(bits)))
    for f in t["fields"]:
        fm = f["format"]
        out.append("F|%s|%s|%d|%s|%d|%s|%s|%d|%d|%d" % (
            f["name"], f["group"], f["index"], bits_text(f["bits"]), fm["vtype"], fm["alt"],
            ";".join(("@" if m[2] else "") + ("=" if m[3] else "") + m[0][0] for m in fm["matches"]),
            len(fm["select"]), len(fm["sections"]), len(fm["entries"])))
        for kind, text, sel in fm["entries"]:
            out.append("E|%d|%s|%d" % (kind, text.replace("\r\n", "\\n"), sel))
    for fields, name, name2, bits in t["groups"]:
        out.append("G|%s|%s|%s" % (name, name2, bits_text(bits)))
    out.append("S|%s|%s|%s" % (t["summary"][0], t["summary"][1], bits_text(t["summary"][2])))
    out.append("U|%s|%s|%s" % (t["custom"][0], t["custom"][1], bits_text(t["custom"][2])))
    for s in t["rules"]:
        out.append("R|%s|%s|%d|%d|%d" % (s["name"], bits_text(s["bits"]), s["number"], s["byoptions"],
                                          len(s["rules"])))
        for strings, precision, computed, reduced, words in s["rules"]:
            out.append("r|%d|%s|%d" % (precision, "+".join(m[0][0] for m in reduced), words))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    write_cpp(build(argv[1], argv[2]), argv[3])


if __name__ == "__main__":
    main(sys.argv)

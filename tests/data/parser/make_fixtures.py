#!/usr/bin/env python3
"""Writes the login-file fixtures of tests/parser/FFSettingsFile_test.cpp.

An independent reading of the item file format: the values text, the URL
line, the keyless scramble, the DES block forms (python3-cryptography as the
DES peer), the six-bit text encoding and the cutting into 50-character lines.
Run it from this folder; the output is checked in.
"""
import warnings

warnings.filterwarnings("ignore")
from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, modes  # noqa: E402

CRLF = "\r\n"
HEADER_KEY = "\u4256\u4634\u3458\u5355"
MASK = 0x5A3C


def escape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\r":
            if i + 1 < len(text) and text[i + 1] == "\n":
                i += 1
            out.append("\\n")
        elif c == "\n":
            out.append("\\n")
        elif c == "\\":
            out.append("\\\\")
        elif ord(c) < 0x20:
            out.append("\\c" + chr(ord(c) + 32))
        else:
            out.append(c)
        i += 1
    return "".join(out)


TYPES = {0: "", 1: "txt", 2: "pwd", 3: "chk", 4: "rck", 5: "rad", 6: "are", 7: "sel"}


def name_part(s):
    return s.replace("\\", "\\\\").replace("#", "\\#")


def field_name(name, caption, ident):
    if not caption and not ident:
        return name
    return "_fieldformat$1#" + name_part(name) + "#" + name_part(caption) + "#" + name_part(ident)


def record(name_line, order, value):
    return escape(name_line) + CRLF + "%d\n" % order + escape(value) + CRLF


def icon_text(data):
    out = []
    for i in range(0, len(data), 2):
        w = data[i] * 256 + (data[i + 1] if i + 1 < len(data) else 0)
        w ^= 0xFFFF
        out.append(chr(0x40 + (w >> 12)) + chr(0x40 + ((w >> 6) & 0x3F)) + chr(0x40 + (w & 0x3F)))
    return "".join(out)


def values_text(login, no_values, non_secret):
    out = []
    for (name, caption, ident, order, value, ftype) in login["fields"]:
        suffix = (":" + TYPES[ftype]) if ftype else ""
        out.append(record(field_name(name, caption, ident) + suffix, order, "" if no_values else value))
    if non_secret:
        if login["priority"] >= 2:
            out.append(record("Priority$", 0, "%d" % login["priority"]))
        if login["popular"]:
            out.append(record("MostPopular$", 0, "%d" % login["popular"]))
        if login["prompt"]:
            out.append(record("Prompt$", 0, login["prompt"]))
        if login["hash"]:
            out.append(record("Hash$", 0, login["hash"]))
        if login["icon"]:
            out.append(record("Icon$", 0, icon_text(login["icon"])))
        if login["id"]:
            out.append(record("PasscardUniqueID$", 0, login["id"]))
        if login["after"]:
            out.append(record("PasscardsAfter$", 0, "\n".join(login["after"])))
        if login["before"]:
            out.append(record("PasscardsBefore$", 0, "\n".join(login["before"])))
    for k, v in login["frame_names"]:
        out.append(record("name$" + k + ":txt", 0, "" if no_values else v))
    for k, v in login["frame_urls"]:
        out.append(record("index$" + k + ":txt", 0, "" if no_values else v))
    out.append(CRLF)
    return "".join(out)


def scramble(text):
    out = []
    for c in text:
        x = ord(c) ^ MASK
        out.append(chr(0x40 + ((x >> 12) & 0xF)) + chr(0x40 + ((x >> 6) & 0x3F)) + chr(0x40 + (x & 0x3F)))
    return "".join(out)


def url_line(login):
    s = login["match"]
    if login["scripts"] >= 0:
        s += "&[QvSc=%03d]" % login["scripts"]
    if login["priority"] > 0:
        s += "&[QvDf]"
    s += "\x01" + login["goto"]
    widened = "".join(chr(b) for b in s.encode("utf-8"))
    return "URL3:ver3:" + scramble(widened) + CRLF


def cut(s):
    out, p = [], 0
    while len(s) - p > 50:
        out.append(s[p:p + 50] + CRLF)
        p += 50
    out.append(s[p:] + CRLF)
    return "".join(out)


def six_bit(data):
    out, acc, bits = [], 0, 0
    for b in data:
        acc |= b << bits
        bits += 8
        while bits >= 6:
            out.append(chr(0x20 + (acc & 0x3F)))
            acc >>= 6
            bits -= 6
    if bits:
        out.append(chr(0x20 + (acc & 0x3F)))
    return "".join(out)


def des_key(text):
    key = []
    for j in range(8):
        u = ord(text[j]) if j < len(text) else 0
        # des_setparity keeps the low seven bits of each byte (and sets the
        # parity bit, which DES ignores).
        key.append(((u >> 8) + (u & 0xFF)) & 0x7F)
    return bytes(key)


def byte_form(text):
    data = text.encode("utf-16-le")
    units = len(data) // 2
    return data + b"\0\0" * (4 - units % 4)


def des_block(text, key1, key2=None):
    k = key1 * 3 if key2 is None else key1 + key2 + key1
    enc = Cipher(TripleDES(k), modes.ECB()).encryptor()
    return six_bit(enc.update(byte_form(text)) + enc.finalize())


def des_form(password, plain, verifier, cipher_type):
    text = password + ("\x01\r\n" if verifier else "") + plain
    if cipher_type == 0:
        return des_block(text, des_key(password))
    return des_block(text, des_key(HEADER_KEY), des_key(password))


def protected_file(login, marker, password, cipher_type, verifier=True):
    header = des_form(HEADER_KEY, values_text(login, True, True), verifier, 0)
    secret = des_form(password, values_text(login, False, False), verifier, cipher_type)
    return url_line(login) + cut(marker + CRLF + header) + cut(CRLF + secret)


def write(name, text):
    with open(name, "wb") as f:
        f.write(text.encode("latin-1"))


FULL = {
    "match": "https://b\u00fccher.example.com/login?next=1",
    "goto": "https://b\u00fccher.example.com/",
    "scripts": 7,
    "priority": 2,
    "fields": [
        ("User ID$", "", "", 0, "alice", 1),
        ("Password$", "", "", 0, "pa\\ss\\nw\u00f6rd", 2),
        ("email#1", "E-mail:", "em\\1", 0, "alice@example.com", 1),
        ("remember", "", "", 0, "on", 3),
        ("agree", "", "", 0, "yes", 4),
        ("plan", "Plan", "", 0, "gold", 5),
        ("comments", "", "", 0, "line one\r\nline\ttwo", 6),
        ("country", "", "q", 0, "\u00d6sterreich", 7),
        ("Note$", "", "", 0, "A note\r\nwith two lines", 0),
        ("-NoAutoSave-", "", "", 0, "*", 0),
        ("User ID$", "", "", 1, "second", 1),
    ],
    "popular": 3,
    "prompt": "Pick me",
    "hash": "ab12",
    "icon": [1, 2, 3],
    "id": "id-42",
    "after": ["Bank/Step 2", "Other"],
    "before": ["Start"],
    "frame_names": [("main", "0.1")],
    "frame_urls": [("0.1", "https://frame.example.com/")],
}

SIMPLE = {
    "match": "https://www.example.com/",
    "goto": "https://www.example.com/",
    "scripts": -1,
    "priority": 0,
    # Older programs wrote no field types.
    "fields": [("User ID$", "", "", 0, "bob", 0), ("Password$", "", "", 0, "hunter2", 0)],
    "popular": 0, "prompt": "", "hash": "", "icon": [], "id": "", "after": [], "before": [],
    "frame_names": [], "frame_urls": [],
}

if __name__ == "__main__":
    plain = url_line(FULL) + "@PROTECTED@" + CRLF + cut(scramble(values_text(FULL, False, True)))
    write("login_plain.qvp", plain)
    write("login_plain_lf.qvp", plain.replace(CRLF, "\n"))
    write("login_des.qvp", protected_file(FULL, "+PROTECTED-11+", "secret pw", 0))
    write("login_3des.qvp", protected_file(FULL, "+PROTECTED-13+", "secret pw", 2))
    # The oldest forms: no password verifier, no cipher prefix.
    write("login_old_plus.qvp", protected_file(SIMPLE, "+PROTECTED+", "longpasswd", 0, verifier=False))
    write("login_old_4.qvp", protected_file(SIMPLE, "+PROTECTED4+", "longpasswd", 2, verifier=False))
    write("login_oldest.qvp", url_line(SIMPLE) + "=PROTECTED=" + CRLF +
          cut(des_form("longpasswd", values_text(SIMPLE, False, True), False, 0)))
    write("login_minus.qvp", url_line(SIMPLE) + "-PROTECTED-" + CRLF +
          cut(des_form(HEADER_KEY, values_text(SIMPLE, False, True), False, 0)))
    write("login_nomarker.qvp", "NewURL:ver1:https://old.example.com/\x01https://old.example.com/go" + CRLF +
          values_text(SIMPLE, False, True))

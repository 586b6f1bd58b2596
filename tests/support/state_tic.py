"""Reads a decompressed state file on standard input and prints it as JSON.

With the argument "recycled" it reads a recycled-item database instead:
"[m(", each record after a line break, ")]", printed as a list of records.

An independent reading of the state file layout for the engine's tests: a
"^", the tail record, then the top item record with its children, each
child a line break, a record and its own "<" ... ">" list. Records become
objects keyed by tag; numbers become ints, strings text (UTF-8), records
objects, counted arrays lists.
"""
import json
import sys


class Reader:
    def __init__(self, data):
        self.d = data
        self.i = 0

    def ch(self):
        c = self.d[self.i:self.i + 1]
        if not c:
            raise ValueError("unexpected end at %d" % self.i)
        self.i += 1
        return c

    def expect(self, c):
        got = self.ch()
        if got != c:
            raise ValueError("expected %r, got %r at %d" % (c, got, self.i - 1))

    def until(self, stop):
        j = self.d.index(stop, self.i)
        s = self.d[self.i:j]
        self.i = j + 1
        return s

    def value(self):
        c = self.ch()
        if c == b"=":
            return int(self.until(b"|"))
        if c == b":":
            n = int(self.until(b":"))
            s = self.d[self.i:self.i + n]
            self.i += n
            self.expect(b"|")
            return s.decode("utf-8")
        if c == b"[":
            self.i -= 1
            return self.record()
        if c == b"{":
            self.expect(b"=")
            n = int(self.until(b"|"))
            items = []
            for _ in range(n):
                items.append(self.value())
                self.expect(b"|")
            self.expect(b"}")
            return items
        raise ValueError("bad value start %r at %d" % (c, self.i - 1))

    def record(self):
        self.expect(b"[")
        fields = {}
        while True:
            tag = self.ch()
            if tag == b"]":
                return fields
            fields[tag.decode("ascii")] = self.value()

    def node(self):
        if self.d[self.i:self.i + 1] == b"\n":
            self.i += 1
        rec = self.record()
        self.expect(b"<")
        rec["children"] = []
        while self.d[self.i:self.i + 1] != b">":
            rec["children"].append(self.node())
        self.i += 1
        return rec


def recycled(r):
    for c in (b"[", b"m", b"("):
        r.expect(c)
    records = []
    while r.d[r.i:r.i + 1] != b")":
        if r.d[r.i:r.i + 1] == b"\n":
            r.i += 1
            continue
        records.append(r.record())
    r.expect(b")")
    r.expect(b"]")
    if r.i != len(r.d):
        raise ValueError("trailing bytes at %d" % r.i)
    json.dump(records, sys.stdout, sort_keys=True)


def main():
    r = Reader(sys.stdin.buffer.read())
    if sys.argv[1:] == ["recycled"]:
        recycled(r)
        return
    r.expect(b"^")
    tail = r.record()
    top = r.node()
    if r.i != len(r.d):
        raise ValueError("trailing bytes at %d" % r.i)
    json.dump({"tail": tail, "top": top}, sys.stdout, sort_keys=True)


main()

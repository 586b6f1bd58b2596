#!/usr/bin/env python3
"""Calls the Firefox connector library through ctypes, as a second add-on.

The record below is declared from the connector's published record layout
alone (offsets and widths), not from its header. Records this program writes
must read back on the library's side as written, and records the library
writes must read back here, so a layout fault shows up on either side.

Usage: qv_ctypes.py path/to/libkelvanor-firefox.so
"""
import ctypes
import os
import shutil
import sys
import tempfile

UNDEFINED, INTEGER, BOOLEAN, STRING, OBJECT, CALLBACK = range(6)


class Record(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_uint32),     # offset 0
        ("integer", ctypes.c_int32),   # offset 4
        ("boolean", ctypes.c_uint8),   # offset 8
        ("pad1", ctypes.c_uint8 * 7),
        ("string", ctypes.c_void_p),   # offset 16: NUL-terminated UTF-16
        ("pointer", ctypes.c_void_p),  # offset 24
        ("owned", ctypes.c_uint8),     # offset 32
        ("pad2", ctypes.c_uint8 * 7),
    ]


CALLBACK_TYPE = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_int, ctypes.POINTER(Record), ctypes.POINTER(Record))

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


def utf16(text):
    """A NUL-terminated UTF-16 buffer that this program owns."""
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def read_utf16(address):
    if not address:
        return None
    units = []
    i = 0
    while True:
        unit = ctypes.c_uint16.from_address(address + 2 * i).value
        if unit == 0:
            break
        units.append(unit)
        i += 1
    return b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le")


keep = []


def string_record(text):
    buffer = utf16(text)
    keep.append(buffer)
    return Record(type=STRING, string=ctypes.addressof(buffer))


def call(qv, name, *args, result=None):
    records = (Record * (len(args) + 1))(string_record(name), *args)
    return qv(len(records), records, ctypes.byref(result) if result is not None else None)


def main(argv):
    check(ctypes.sizeof(Record) == 40, "the record is 40 bytes")
    for field, offset in (("type", 0), ("integer", 4), ("boolean", 8), ("string", 16), ("pointer", 24), ("owned", 32)):
        check(getattr(Record, field).offset == offset, "%s at %d" % (field, offset))

    root = tempfile.mkdtemp(prefix="kv-ff-ctypes-")
    try:
        for sub in ("xdg", "config", "run"):
            os.makedirs(os.path.join(root, sub), mode=0o700)
        os.environ.update(HOME=root, XDG_DATA_HOME=os.path.join(root, "xdg"),
                          XDG_CONFIG_HOME=os.path.join(root, "config"),
                          XDG_RUNTIME_DIR=os.path.join(root, "run"), KELVANOR_UI="headless")
        library = ctypes.CDLL(argv[1])
        qv = library.qv
        qv.restype = ctypes.c_bool
        qv.argtypes = [ctypes.c_int, ctypes.POINTER(Record), ctypes.POINTER(Record)]

        # The library's records read here: the handshake's argument.
        seen = []

        def addon(count, args, result):
            seen.append((count, args[0].type, read_utf16(args[0].string), args[0].owned))
            return True

        function = CALLBACK_TYPE(addon)
        hi = Record(type=CALLBACK, pointer=ctypes.cast(function, ctypes.c_void_p).value)
        result = Record()
        check(call(qv, "Hi", hi, string_record("2.1.1"), result=result), "Hi with 2.1.1 answers true")
        check(seen == [(1, STRING, "hi", 1)], "the add-on is called once with an owned \"hi\": %r" % seen)
        check(result.type == BOOLEAN and result.boolean == 1, "Hi leaves true")

        check(call(qv, "Initialize", Record()), "Initialize")
        result = Record()
        check(call(qv, "GetProp", Record(), string_record("filler-rules"), result=result), "GetProp filler-rules")
        check(result.type == STRING and result.owned == 1 and bool(read_utf16(result.string)),
              "a property comes back as an owned string")
        check(qv(0, None, ctypes.byref(result)) and result.type == UNDEFINED and not result.string,
              "qv(0, null, record) releases it")

        # Records written here, read there: an integer and a boolean stand
        # for the ids "-5" and "true" that the JSON text registered.
        for browser_id, record in (("-5", Record(type=INTEGER, integer=-5)),
                                   ("true", Record(type=BOOLEAN, boolean=7)),
                                   ("w\u00e9b", string_record("w\u00e9b"))):
            report = '{"browser_id": "%s", "window_id": "w1"}' % browser_id
            check(call(qv, "AddBrowser", string_record(report), Record(type=CALLBACK, pointer=hi.pointer)),
                  "AddBrowser %s" % browser_id)
            check(call(qv, "RemoveBrowser", record), "the record reads as %s" % browser_id)
            check(not call(qv, "RemoveBrowser", record), "%s is gone" % browser_id)
        check(call(qv, "Uninitialize"), "Uninitialize")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures), file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

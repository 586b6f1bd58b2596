"""Reading of the line-based tables under data/ shared by their generators."""

import re
import sys


def fail(path, lineno, why):
    sys.exit(f"{path}:{lineno}: {why}")


def data_lines(path):
    """Yields (line number, line) for every line that is neither blank nor a
    comment (first non-blank character "#"), without its line feed."""
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            yield lineno, line


NAME_VALUE = re.compile(r"^([A-Za-z]+)\s*=\s*(\S+)\s*$")


def name_values(path, names, check):
    """Reads "Name = value" lines: every name of names exactly once, nothing
    else. check(lineno, name, value) refuses a bad value through fail()."""
    values = {}
    for lineno, line in data_lines(path):
        m = NAME_VALUE.match(line)
        if not m:
            fail(path, lineno, "expected: Name = value")
        name, value = m.group(1), m.group(2)
        if name not in names:
            fail(path, lineno, f"unknown name {name}")
        if name in values:
            fail(path, lineno, f"{name} given twice")
        check(lineno, name, value)
        values[name] = value
    missing = [n for n in names if n not in values]
    if missing:
        sys.exit(f"{path}: missing {', '.join(missing)}")
    return values

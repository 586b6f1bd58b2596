"""Reading of the line-based tables under data/ shared by their generators."""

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

#!/usr/bin/env python3
"""Checks that the connector library exports exactly the add-on's entry points.

Usage: check_exports.py path/to/libkelvanor-firefox.so
"""
import subprocess
import sys

EXPECTED = {"qv", "dumpAllWindows", "initToolbarWithNameAndRect", "resizeToolbarWithNameAndRect",
            "deinitToolbarWithName", "getToolbarHeight", "isToolbarPlaced"}


def main(argv):
    out = subprocess.run(["nm", "-D", "--defined-only", argv[1]], check=True, capture_output=True, text=True,
                         timeout=60).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # Versioned-symbol markers of the version script are not entry points.
        if len(parts) == 3 and parts[1] != "A":
            names.add(parts[2].split("@")[0])
    if names != EXPECTED:
        print("exported: %s; expected: %s" % (sorted(names), sorted(EXPECTED)), file=sys.stderr)
        return 1
    print("ok: " + " ".join(sorted(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

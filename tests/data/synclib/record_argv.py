#!/usr/bin/python3
"""Writes its arguments after the first, as a JSON list, to the file the
first one names: what a job's action handed to the program, exactly."""
import json
import sys

with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(sys.argv[2:], f)

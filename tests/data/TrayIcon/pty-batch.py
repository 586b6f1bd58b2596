#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal as a user at a terminal would: waits
for each prompt, types the answer, and reports what the terminal showed.

usage: pty-batch.py <answer1> <answer2> -- program args...
Prints one line per prompt seen ("prompt: <text>"), then "echoed" when any
answer appeared on the terminal, then "status <n>"."""
import os
import pty
import select
import sys
import time


def read_until(fd, needle, out, deadline):
    while needle not in out[0]:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        r, _, _ = select.select([fd], [], [], left)
        if not r:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:
            return False
        if not data:
            return False
        out[0] += data
    return True


def main():
    sep = sys.argv.index("--")
    answers = sys.argv[1:sep]
    argv = sys.argv[sep + 1:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    out = [b""]
    deadline = time.monotonic() + 60
    for needle, answer in zip([b"Password:", b"One-time code"], answers):
        if read_until(fd, needle, out, deadline):
            print("prompt:", needle.decode())
            # The terminal settles its echo mode before the user types.
            time.sleep(0.2)
            os.write(fd, answer.encode() + b"\n")
    read_until(fd, b"\x00never", out, deadline)
    _, status = os.waitpid(pid, 0)
    text = out[0].decode(errors="replace")
    if any(a and a in text for a in answers):
        print("echoed")
    print("status", os.waitstatus_to_exitcode(status))
    sys.stdout.flush()


main()

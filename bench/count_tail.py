#!/usr/bin/env python3
"""Reads standard input to its end like `wc -c`; prints the byte count and the
last line, so a benchmark can read the run's own timing figure."""
import sys

count = 0
last = b""
read = sys.stdin.buffer.raw.read
while True:
    chunk = read(1 << 17)
    if not chunk:
        break
    count += len(chunk)
    last = (last + chunk)[-200:]
lines = last.rstrip(b"\n").split(b"\n")
print(count, lines[-1].decode("utf-8", "replace"))

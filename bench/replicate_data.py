#!/usr/bin/env python3
"""Writes a data file of exactly N sequences by repeating the sequences of
INPUT in order (for measuring how costs grow with the amount of data).

Usage: replicate_data.py INPUT N > OUTPUT
"""
import sys


def sequences(path):
    current = []
    with open(path, "rb") as source:
        for line in source:
            if line.strip(b"\r\n") == b"":
                if current:
                    yield b"".join(current)
                    current = []
            elif not line.startswith(b"#"):
                current.append(line if line.endswith(b"\n") else line + b"\n")
    if current:
        yield b"".join(current)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pool = list(sequences(sys.argv[1]))
    wanted = int(sys.argv[2])
    if not pool:
        sys.exit("no sequences in " + sys.argv[1])
    out = sys.stdout.buffer
    for i in range(wanted):
        out.write(pool[i % len(pool)])
        out.write(b"\n")


if __name__ == "__main__":
    main()

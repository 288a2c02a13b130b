#!/usr/bin/python3
"""The Python package against the programs, on a real corpus: building the
lists in Python, converting them (a fit refused after the conversion),
CRF.fit against the same Mirel_fit run (alternating, ROUNDS each), predict
on one thread, and predict from 1 and 8 threads on one model.

Usage: /usr/bin/python3 bench/python_package.py TRAIN_FILE TEST_FILE [CYCLES] [ROUNDS]
  Both files in our data format; run from the source tree after scripts/setup.sh.
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "build", "python"))
import mirel  # noqa: E402

FIT = os.path.join(HERE, "..", "build", "Mirel_fit")


def read(path):
    X, y = [[]], [[]]
    for fields in map(str.split, open(path)):
        if not fields:
            X.append([])
            y.append([])
        else:
            y[-1].append(fields[0])
            X[-1].append(fields[1:])
    return [x for x in X if x], [labels for labels in y if labels]


def seconds(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main():
    train_file, test_file = sys.argv[1], sys.argv[2]
    cycles = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    start = time.perf_counter()
    X, y = read(train_file)
    Xt, _ = read(test_file)
    print("building the lists in Python: %.2f s" % (time.perf_counter() - start))

    ragged = [list(labels) for labels in y]
    ragged[-1].pop()

    def refused_fit():
        try:
            mirel.CRF().fit(X, ragged)
        except ValueError:
            pass

    print("converting the lists (fit refused after it): %.2f s" % seconds(refused_fit))
    with tempfile.TemporaryDirectory() as scratch:
        for r in range(rounds):
            program = seconds(lambda: subprocess.run(
                [FIT, "-i", str(cycles), "-x", "4", "-d", os.path.join(scratch, "dict.txt"), train_file,
                 os.path.join(scratch, "model.txt")],
                stdout=subprocess.DEVNULL, check=True))
            crf = mirel.CRF(max_iterations=cycles, threads=4)
            python = seconds(lambda: crf.fit(X, y))
            print("round %d: Mirel_fit -x 4 %.2f s, CRF.fit %.2f s (%.3fx)" % (r + 1, program, python, python / program))
    tokens = sum(map(len, Xt))
    for r in range(3):
        took = seconds(lambda: crf.predict(Xt))
        print("predict, one thread: %.0f tokens/s" % (tokens / took))

    def threads(n):
        done = [None] * n
        workers = [threading.Thread(target=lambda i=i: done.__setitem__(i, crf.predict(Xt))) for i in range(n)]
        took = seconds(lambda: ([w.start() for w in workers], [w.join() for w in workers]))
        return n * tokens / took

    for r in range(rounds):
        one, eight = threads(1), threads(8)
        print("predict from 1 / 8 threads: %.0f / %.0f tokens/s (%.2fx)" % (one, eight, eight / one))


if __name__ == "__main__":
    main()

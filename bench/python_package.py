#!/usr/bin/python3
"""The Python package against the programs, on a real corpus: building the
lists in Python, converting them (a fit refused after the conversion),
CRF.fit against the same Mirel_fit run (alternating, ROUNDS each), then
tagging the test set: predict on one thread, predict from 1 and 8 threads
on one model (alternating, each thread tagging the set PASSES times), and
the machine's ceiling for the same work: 8 processes tagging at once
against one alone (alternating too). Figures are per round, then their
median and range, as the machine may be busy with other work.

Usage: /usr/bin/python3 bench/python_package.py TRAIN_FILE TEST_FILE [CYCLES] [ROUNDS] [MODEL_FILE]
  Both data files in our data format; with MODEL_FILE the fit rounds are
  left out and tagging uses that model. Run from the source tree after
  scripts/setup.sh.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "build", "python"))
import mirel  # noqa: E402

FIT = os.path.join(HERE, "..", "build", "Mirel_fit")
PASSES = 4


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


def summary(values, unit):
    return "median %.*f%s (%.*f-%.*f)" % (
        2 if unit == "x" else 0, statistics.median(values), unit,
        2 if unit == "x" else 0, min(values), 2 if unit == "x" else 0, max(values))


def tokens_per_second(crf, Xt, threads):
    """Tokens per second of `threads` threads each tagging Xt PASSES times."""
    tokens = sum(map(len, Xt))

    def work():
        for _ in range(PASSES):
            crf.predict(Xt)

    workers = [threading.Thread(target=work) for _ in range(threads)]
    took = seconds(lambda: ([w.start() for w in workers], [w.join() for w in workers]))
    return threads * PASSES * tokens / took


def processes_tokens_per_second(model_file, test_file, count):
    """Tokens per second of `count` processes, each loading the model and
    tagging the test set PASSES times on one thread, started together."""
    workers = [subprocess.Popen([sys.executable, __file__, "--tag-worker", model_file, test_file],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) for _ in range(count)]
    for worker in workers:
        worker.stdout.readline()  # loaded
    start = time.perf_counter()
    for worker in workers:
        worker.stdin.write("go\n")
        worker.stdin.flush()
    tokens = sum(int(worker.stdout.readline()) for worker in workers)
    took = time.perf_counter() - start
    for worker in workers:
        worker.wait()
    return tokens / took


def tag_worker(model_file, test_file):
    crf = mirel.CRF.load(model_file)
    Xt, _ = read(test_file)
    crf.predict(Xt)
    print("loaded", flush=True)
    sys.stdin.readline()
    for _ in range(PASSES):
        crf.predict(Xt)
    print(PASSES * sum(map(len, Xt)), flush=True)


def main():
    if sys.argv[1] == "--tag-worker":
        tag_worker(sys.argv[2], sys.argv[3])
        return
    train_file, test_file = sys.argv[1], sys.argv[2]
    cycles = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    model_file = sys.argv[5] if len(sys.argv) > 5 else None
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
        if model_file:
            crf = mirel.CRF.load(model_file)
        else:
            for r in range(rounds):
                program = seconds(lambda: subprocess.run(
                    [FIT, "-i", str(cycles), "-x", "4", "-d", os.path.join(scratch, "dict.txt"), train_file,
                     os.path.join(scratch, "model.txt")],
                    stdout=subprocess.DEVNULL, check=True))
                crf = mirel.CRF(max_iterations=cycles, threads=4)
                python = seconds(lambda: crf.fit(X, y))
                print("round %d: Mirel_fit -x 4 %.2f s, CRF.fit %.2f s (%.3fx)"
                      % (r + 1, program, python, python / program))
            model_file = os.path.join(scratch, "fitted.txt")
            crf.save(model_file)

        tokens = sum(map(len, Xt))
        crf.predict(Xt)
        one_core = [tokens / seconds(lambda: crf.predict(Xt)) for _ in range(5 * rounds)]
        print("predict, one thread: %s tokens/s" % summary(one_core, ""))

        scaling, ceiling = [], []
        for r in range(2 * rounds):
            one, eight = tokens_per_second(crf, Xt, 1), tokens_per_second(crf, Xt, 8)
            alone = processes_tokens_per_second(model_file, test_file, 1)
            together = processes_tokens_per_second(model_file, test_file, 8)
            scaling.append(eight / one)
            ceiling.append(together / alone)
            print("round %d: 1 / 8 threads %.0f / %.0f tokens/s (%.2fx); 1 / 8 processes %.0f / %.0f (%.2fx)"
                  % (r + 1, one, eight, eight / one, alone, together, together / alone))
        print("8 threads over 1: %s; 8 processes over 1: %s" % (summary(scaling, "x"), summary(ceiling, "x")))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Whole Mirel_tag runs, alternating between taggers: wall time and peak memory.

Usage: bench/tagging_runs.py TEST_FILE MODEL_FILE TAGGER [TAGGER...] [--rounds N]
  A TAGGER is a Mirel_tag binary, optionally with options after it in one
  argument ("build/Mirel_tag --threads 4"). Each round runs every tagger once,
  in order, on the same files (predictions to a scratch folder). Printed per
  tagger: the median, lowest and highest wall time, the largest peak resident
  memory, and against the first tagger the median and range of the per-round
  time ratios. Alternating rounds keep the machine's drift out of the ratios.
"""
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command, test, model, prediction):
    start = time.perf_counter()
    process = subprocess.Popen(command + [test, model, prediction], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed")
    return seconds, usage.ru_maxrss / 1024.0


def main():
    arguments = sys.argv[1:]
    rounds = 20
    if "--rounds" in arguments:
        at = arguments.index("--rounds")
        rounds = int(arguments[at + 1])
        del arguments[at:at + 2]
    if len(arguments) < 3:
        sys.exit(__doc__)
    test, model = arguments[0], arguments[1]
    taggers = [shlex.split(tagger) for tagger in arguments[2:]]
    times = [[] for _ in taggers]
    peaks = [0.0 for _ in taggers]
    with tempfile.TemporaryDirectory() as scratch:
        prediction = os.path.join(scratch, "pred.txt")
        for _ in range(rounds):
            for k, tagger in enumerate(taggers):
                seconds, peak = run_once(tagger, test, model, prediction)
                times[k].append(seconds)
                peaks[k] = max(peaks[k], peak)
    print(f"{rounds} rounds; wall seconds (median, lowest, highest), peak MB, time against the first (median, range)")
    for k, tagger in enumerate(taggers):
        ratios = sorted(t / f for t, f in zip(times[k], times[0]))
        print(f"{' '.join(tagger):48s} {statistics.median(times[k]):7.3f} {min(times[k]):7.3f} {max(times[k]):7.3f}"
              f" {peaks[k]:7.1f}   {statistics.median(ratios):6.3f} ({ratios[0]:.3f}-{ratios[-1]:.3f})")


if __name__ == "__main__":
    main()

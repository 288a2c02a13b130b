#!/usr/bin/env python3
"""Progress on standard error: under a pseudo-terminal the trainer shows the
reading bar, a line per cycle and why training stopped; piped, or with
--quiet, standard error stays empty; --progress shows the lines when piped;
standard output is the same in every case, timings aside.
Usage: progress_test.py MIREL_FIT SOURCE_DIR"""
import os
import pty
import re
import subprocess
import sys
import tempfile

fit, source = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what, text=""):
    if not condition:
        failures.append(what + ("\n" + text if text else ""))


def run(arguments, directory, terminal):
    """Runs Mirel_fit; returns its standard output and standard error. With
    `terminal`, standard error is a pseudo-terminal."""
    command = [fit] + arguments
    if not terminal:
        done = subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL, capture_output=True)
        return done.stdout, done.stderr
    master, slave = pty.openpty()
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen(command, cwd=directory, stdin=subprocess.DEVNULL, stdout=out, stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal closes with the child
                break
            if not chunk:
                break
            seen += chunk
        child.wait()
        os.close(master)
        out.seek(0)
        return out.read(), seen


def masked(text):
    return re.sub(rb"[0-9]+ ?(ms|seconds)", rb"N\1", text)


with tempfile.TemporaryDirectory() as work:
    # A small slice of the bundled data keeps the runs short.
    for name, lines in (("train.txt", 1500), ("test.txt", 600)):
        with open(os.path.join(source, "examples", name), "rb") as whole:
            part = whole.readlines()[:lines]
        with open(os.path.join(work, name), "wb") as slice_:
            slice_.writelines(part)
    files = ["train.txt", "model.txt"]

    # Each stop rule, as the terminal shows it.
    cases = [
        (["-i", "3", "-t", "test.txt"], rb"cycle 3 of 3: log-likelihood -[0-9.]+, relative change [0-9.e+-]+, "
                                        rb"[0-9]+\.[0-9]{2} s per evaluation, held-out accuracy [0-9.]+ %\r?\n",
         b"training stopped after 3 cycles in [0-9.]+ s: the cycle limit \\(-i 3\\)"),
        (["-p", "0.5"], rb"cycle 1 of 60: .*, at most [0-9.]+ (s|min) .*left",
         b"training stopped after 1 cycle in [0-9.]+ s: the relative change of the log-likelihood is below -p 0.5"),
    ]
    for arguments, cycle_line, stop_line in cases:
        out, err = run(arguments + files, work, terminal=True)
        text = err.decode("latin-1")
        check(re.search(rb"reading train.txt \[#{20}\] 100%  [0-9,]+ sequences, [0-9,]+ tokens", err),
              f"{arguments}: no reading bar", text)
        check(b"training on " in err and b" features" in err, f"{arguments}: no data size", text)
        check(re.search(cycle_line, err), f"{arguments}: no cycle line {cycle_line!r}", text)
        check(re.search(stop_line, err), f"{arguments}: no stop reason {stop_line!r}", text)
        piped_out, piped_err = run(arguments + files, work, terminal=False)
        check(piped_err == b"", f"{arguments}: piped standard error is not empty", piped_err.decode("latin-1"))
        check(masked(piped_out) == masked(out), f"{arguments}: standard output differs with progress on")
        check(b"cycle " not in out and b"reading train" not in out, f"{arguments}: progress on standard output")

    # An argument after the file names draws a warning, which --quiet leaves out too.
    out, err = run(["--quiet", "-i", "2"] + files + ["extra"], work, terminal=True)
    check(err == b"", "--quiet under a terminal still writes to standard error", err.decode("latin-1"))
    _, err = run(["-i", "2"] + files + ["extra"], work, terminal=False)
    check(b"Warning: arguments after the file names are ignored: extra" in err, "no warning without --quiet",
          err.decode("latin-1"))
    quiet_out = out
    out, err = run(["--progress", "-i", "2"] + files, work, terminal=False)
    check(b"cycle 2 of 2" in err and b"\r" not in err, "--progress piped: no plain cycle lines",
          err.decode("latin-1"))
    check(masked(out) == masked(quiet_out), "--progress and --quiet change standard output")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)

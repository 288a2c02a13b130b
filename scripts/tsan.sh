#!/usr/bin/env bash
# Builds the trainer's tests and Mirel_fit with ThreadSanitizer, runs the
# tests of the worker pool and the objective (1 to 8 workers), then trains on
# part of examples/ with 1 to 8 worker threads and tags with the model on 2,
# 4 and 8 threads. Any report fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREL_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target trainer_tests Mirel_fit Mirel_tag >/dev/null
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"

build-tsan/tests/trainer_tests --gtest_filter='*Worker*:*Shares*:*Objective*:*Penalty*:Thread.*'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -n 3000 examples/train.txt >"$work/train.txt"
head -n 1000 examples/test.txt >"$work/test.txt"
for threads in 1 2 3 4 5 6 7 8; do
  echo "== training with $threads worker threads under ThreadSanitizer"
  status=0
  build-tsan/Mirel_fit -x "$threads" -i 3 -t "$work/test.txt" -d "$work/dict.txt" \
    "$work/train.txt" "$work/model.txt" >"$work/log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "training with $threads threads failed (exit status $status):"
    tail -40 "$work/log"
    exit 1
  fi
done
for threads in 2 4 8; do
  echo "== tagging on $threads threads under ThreadSanitizer"
  status=0
  build-tsan/Mirel_tag --threads "$threads" "$work/test.txt" "$work/model.txt" "$work/pred.txt" >"$work/log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "tagging on $threads threads failed (exit status $status):"
    tail -40 "$work/log"
    exit 1
  fi
done
echo "== ThreadSanitizer found nothing"

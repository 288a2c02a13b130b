#!/usr/bin/env bash
# Measures Mirel on a real corpus and prints one table per concern: the
# model-building steps, one objective evaluation per thread count, the
# ceiling the machine puts on the speed-up of the most threads, whole
# training and tagging runs with their peak memory, tagging with the
# probability options against plain tagging, and how evaluation time and
# memory grow with the number of training sequences.
#
# Usage: bench/run.sh TRAIN_FILE TEST_FILE
#   Both files are in our data format, for example CoNLL-2000 converted with
#   make_features.py --format conll2000 train.txt > train.mirel
# Environment: THREADS (default "1 2 4 8"), SCALES (default "25000 50000
#   100000 200000"; empty to skip), CYCLES (training cycles, default 3),
#   ROUNDS (rounds of the probability tagging runs, default 7).
set -euo pipefail
if [ $# -ne 2 ]; then sed -n '2,14p' "$0"; exit 2; fi
train=$(realpath "$1")
test=$(realpath "$2")
cd "$(dirname "$0")/.."
root=$(pwd)
threads=${THREADS:-1 2 4 8}
scales=${SCALES-25000 50000 100000 200000}
cycles=${CYCLES:-3}

scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMIREL_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak resident memory (MiB: KiB / 1024) and wall seconds of a command, from /usr/bin/time.
measure() {
  /usr/bin/time -f "%M %e" -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || {
    echo "command failed: $*"; tail -5 "$work/out.txt"; exit 1; }
  read -r kilobytes seconds <"$work/time.txt"
  echo "$((kilobytes / 1024)) $seconds"
}

tokens=$(grep -cv -e '^$' -e '^#' "$train")
echo "== data: $(grep -c '^$' "$train") training sequences, $tokens tokens"

echo
echo "== model-building steps (reading, dictionary, extraction, pruning, caches)"
build-bench/bench/pipeline_benchmark "$train" -r 0 -f 0

if [ -x build-bench/bench/engine_benchmark ]; then
  echo
  echo "== one objective evaluation (-r 0 -f 0)"
  build-bench/bench/engine_benchmark "$train" 0 $threads

  # What the machine allows: as many single-thread evaluations at once as
  # the most threads measured, each in a process of its own, sharing
  # nothing. How much each slows down against one alone bounds the speed-up
  # any split of the work into that many threads can reach here.
  most=$(printf '%s\n' $threads | sort -n | tail -1)
  if [ "$most" -gt 1 ]; then
    echo
    echo "== the machine's ceiling for -x $most: $most single-thread evaluations at once, one process each"
    median_of_one() { awk '$1 == 1 {print $2}' "$1"; }
    # One alone just before and just after, as the machine's load drifts.
    MIREL_BENCH_RUNS=9 build-bench/bench/engine_benchmark "$train" 0 1 >"$work/before.txt"
    pids=()
    for i in $(seq "$most"); do
      MIREL_BENCH_RUNS=9 build-bench/bench/engine_benchmark "$train" 0 1 >"$work/copy$i.txt" 2>&1 &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    MIREL_BENCH_RUNS=9 build-bench/bench/engine_benchmark "$train" 0 1 >"$work/after.txt"
    before=$(median_of_one "$work/before.txt")
    after=$(median_of_one "$work/after.txt")
    together=$(for i in $(seq "$most"); do median_of_one "$work/copy$i.txt"; done | awk '{s += $1} END {printf "%.1f", s / NR}')
    awk -v n="$most" -v b="$before" -v a="$after" -v t="$together" 'BEGIN {
      printf "one alone %.1f ms before, %.1f ms after; each of %d at once %.1f ms (mean of their medians)\n", b, a, n, t
      printf "ceiling for -x %d: %.2fx\n", n, n * (a + b) / 2 / t }'
  fi
fi

echo
echo "== whole runs (-r 0 -f 0, $cycles cycles, test file decoded every cycle)"
printf "%-28s %10s %10s %12s\n" run seconds "peak MiB" "ms/eval"
for x in $threads; do
  read -r mb seconds < <(measure build-bench/Mirel_fit -x "$x" -i "$cycles" -r 0 -f 0 -t "$test" \
                           -d "$work/dict.txt" "$train" "$work/model.txt")
  ms=$(grep -o 'compute_logli_gradient: [0-9]*' "$work/out.txt" | awk '{s+=$2; n++} END {printf "%d", s/n}')
  printf "%-28s %10s %10s %12s\n" "Mirel_fit -x $x" "$seconds" "$mb" "$ms"
done
tail -1 < <(grep overall "$work/out.txt") | awk '{printf "final overall F1 on the test file: %s\n", $7}'
read -r mb seconds < <(measure build-bench/Mirel_tag "$test" "$work/model.txt" "$work/pred.txt")
printf "%-28s %10s %10s\n" "Mirel_tag (load+tag+eval)" "$seconds" "$mb"

echo
echo "== full training with default options (-i 60), test file decoded every cycle"
printf "%-16s %10s %12s %10s %10s %10s\n" run seconds "s/cycle" "peak MiB" accuracy "F1"
for x in 1 8; do
  read -r mb seconds < <(measure build-bench/Mirel_fit -x "$x" -t "$test" -d "$work/dict.txt" \
                           "$train" "$work/model.txt")
  cycles_run=$(grep -c 'Iteration elapsed' "$work/out.txt" || true)
  grep overall "$work/out.txt" | tail -1 | awk -v x="$x" -v s="$seconds" -v mb="$mb" -v c="$cycles_run" \
    '{printf "%-16s %10s %12.2f %10s %9.2f%% %10s\n", "Mirel_fit -x " x, s, (c ? s / c : 0), mb, 100 * $2 / $4, $7}'
done

echo
echo "== tagging with probabilities (model of the full training above; the runs alternate, ${ROUNDS:-7} rounds)"
printf "%-28s %12s %12s\n" run "median s" "x plain"
# Wall seconds of one run, to the millisecond.
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/out.txt" 2>&1 || { echo "command failed: $*"; tail -5 "$work/out.txt"; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f\n", e - s}'
}
variants=("" "--marginals" "--nbest 10")
for round in $(seq "${ROUNDS:-7}"); do
  for v in "${!variants[@]}"; do
    # shellcheck disable=SC2086
    seconds_of build-bench/Mirel_tag ${variants[$v]} "$test" "$work/model.txt" "$work/pred.txt" >>"$work/tag$v.txt"
  done
done
median() { sort -n "$1" | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
plain=$(median "$work/tag0.txt")
for v in "${!variants[@]}"; do
  m=$(median "$work/tag$v.txt")
  printf "%-28s %12s %12.2f\n" "Mirel_tag ${variants[$v]:-(plain)}" "$m" "$(awk -v m="$m" -v p="$plain" 'BEGIN {print m / p}')"
done

if [ -n "$scales" ]; then
  echo
  echo "== growth with the number of training sequences (replicated data, -x 1, one evaluation)"
  printf "%-12s %12s %12s %10s\n" sequences tokens "ms/eval" "peak MiB"
  for n in $scales; do
    python3 bench/replicate_data.py "$train" "$n" >"$work/scaled.txt"
    n_tokens=$(grep -cv '^$' "$work/scaled.txt")
    read -r mb seconds < <(measure build-bench/Mirel_fit -x 1 -i 1 -r 0 -f 0 -d "$work/dict.txt" \
                             "$work/scaled.txt" "$work/model.txt")
    ms=$(grep -o 'compute_logli_gradient: [0-9]*' "$work/out.txt" | awk '{print $2}')
    printf "%-12s %12s %12s %10s\n" "$n" "$n_tokens" "$ms" "$mb"
  done
fi
cd "$root"

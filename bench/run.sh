#!/usr/bin/env bash
# Measures Mirel on a real corpus and prints one table per concern: the
# model-building steps, one objective evaluation per thread count, whole
# training and tagging runs with their peak memory, and how evaluation time
# and memory grow with the number of training sequences.
#
# Usage: bench/run.sh TRAIN_FILE TEST_FILE
#   Both files are in our data format, for example CoNLL-2000 converted with
#   make_features.py --format conll2000 train.txt > train.mirel
# Environment: THREADS (default "1 2 4 8"), SCALES (default "25000 50000
#   100000 200000"; empty to skip), CYCLES (training cycles, default 3).
set -euo pipefail
if [ $# -ne 2 ]; then sed -n '2,12p' "$0"; exit 2; fi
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

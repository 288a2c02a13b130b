#!/usr/bin/env bash
# Compares Mirel_fit's memory estimate (the "memory:" line --progress
# prints before training) with the peak resident memory of the same run
# (GNU time), for one training cycle at 2 and 8 threads, on each data file
# given and on a synthetic file of 2,000 labels (3,000 sequences), where the
# edge features dominate. The estimate should be within a factor of 1.5.
# Usage: bench/memory_estimate.sh [DATA_FILE ...]   (after a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
fit=build/Mirel_fit
[ -x "$fit" ] || { echo "build Mirel_fit into build/ first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk 'BEGIN {
  srand(7)
  for (s = 0; s < 3000; ++s) {
    n = 5 + int(rand() * 11)
    for (i = 0; i < n; ++i) {
      label = int(rand() * 2000); word = int(rand() * 5000)
      printf "L%d w=%d s=%d p=%d\n", label, word, word % 100, label % 50
    }
    print ""
  }
}' > "$work/labels2000.txt"

printf "%-28s %8s %10s %10s %6s\n" "data" "threads" "estimate" "peak" "ratio"
for data in "$@" "$work/labels2000.txt"; do
  for threads in 2 8; do
    /usr/bin/time -f "%M" -o "$work/peak" "$fit" --progress -x "$threads" -i 1 -d "$work/dict.txt" \
      "$data" "$work/model.txt" > /dev/null 2> "$work/progress"
    estimate=$(sed -n 's/.*memory: about \([0-9]*\) MB.*/\1/p' "$work/progress")
    peak=$(( $(tail -1 "$work/peak") / 1024 ))
    printf "%-28s %8d %7d MB %7d MB %6.2f\n" "$(basename "$data")" "$threads" "$estimate" "$peak" \
      "$(awk -v e="$estimate" -v p="$peak" 'BEGIN { print e / p }')"
  done
done

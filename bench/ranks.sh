#!/usr/bin/env bash
# Training across ranks on this machine: for R = 1, 2, 4, 8 processes of one
# worker each (mpirun -np R Mirel_fit -x 1), alternating with the one-process
# run Mirel_fit -x R it must equal, the milliseconds of an objective
# evaluation (median of the cycles), the peak resident memory of the ranks
# (least and most), their resident memory late in the run, and the bytes
# sent per evaluation, with an estimate for 100 machines on 10 Gb/s.
#
# Usage: bench/ranks.sh TRAIN_FILE
# Environment: RANKS (default "1 2 4 8"), CYCLES (default 5), ROUNDS (pairs
#   per R, default 3), OPTIONS (training options, default "-r 0 -f 0").
set -euo pipefail
if [ $# -ne 1 ]; then sed -n '2,12p' "$0"; exit 2; fi
train=$(realpath "$1")
cd "$(dirname "$0")/.."
ranks=${RANKS:-1 2 4 8}
cycles=${CYCLES:-5}
rounds=${ROUNDS:-3}
options=${OPTIONS:--r 0 -f 0}
mpirun=(mpirun --oversubscribe --allow-run-as-root)

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMIREL_BENCH=ON >/dev/null
cmake --build build-bench -j 8 --target Mirel_fit >/dev/null
fit=$(pwd)/build-bench/Mirel_fit
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median of the evaluation times of a console.
median_ms() {
  sed -n 's/^compute_logli_gradient: \([0-9]*\) ms.*/\1/p' "$1" | sort -n |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# Each rank under /usr/bin/time (peak), its resident memory sampled every
# 0.2 s: "late" is the most of the last 30% of the samples but the last two
# (training's end, and on rank 0 the model's writing, before the exit).
cat >"$work/rank.sh" <<'RANK'
#!/bin/sh
dir=$1; shift
rank=${OMPI_COMM_WORLD_RANK:-0}
/usr/bin/time -f "%M" -o "$dir/peak.$rank" "$@" &
pid=$!
: >"$dir/rss.$rank"
while kill -0 "$pid" 2>/dev/null; do
  child=$(cat /proc/$pid/task/$pid/children 2>/dev/null | awk '{print $1}')
  [ -n "$child" ] && awk '/^VmRSS/ {print $2}' "/proc/$child/status" >>"$dir/rss.$rank" 2>/dev/null
  sleep 0.2
done
wait "$pid"
RANK
chmod +x "$work/rank.sh"

echo "== $(grep -c '^$' "$train") training sequences; options $options, $cycles cycles, one worker per rank"
printf "%-6s %-12s %10s %10s %12s %12s %9s\n" R run "ms/eval" "(range)" "peak MiB" "late MiB" identical
for r in $ranks; do
  across=()
  alone=()
  for round in $(seq "$rounds"); do
    rm -rf "$work/m" "$work/o" && mkdir -p "$work/m" "$work/o"
    "${mpirun[@]}" -np "$r" "$work/rank.sh" "$work/m" "$fit" -x 1 -i "$cycles" $options -d "$work/m/dict.txt" \
      "$train" "$work/m/model.txt" >"$work/m/console.txt" 2>&1
    "$work/rank.sh" "$work/o" "$fit" -x "$r" -i "$cycles" $options -d "$work/o/dict.txt" \
      "$train" "$work/o/model.txt" >"$work/o/console.txt" 2>&1
    across+=("$(median_ms "$work/m/console.txt")")
    alone+=("$(median_ms "$work/o/console.txt")")
    same=no
    cmp -s "$work/m/model.txt" "$work/o/model.txt" && cmp -s "$work/m/dict.txt" "$work/o/dict.txt" && same=yes
  done
  stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {printf "%s %s-%s", v[int((NR + 1) / 2)], v[1], v[NR]}'; }
  memory() {
    local peaks trains
    peaks=$(cat "$1"/peak.* | sort -n | awk '{v[NR] = int($1 / 1024)} END {print (NR > 1) ? v[1] "-" v[NR] : v[1]}')
    trains=$(for f in "$1"/rss.*; do
      awk '{v[NR] = $1} END {n = NR - 2; f = int(n * 0.7) + 1; if (f > n) f = n
        m = 0; for (i = f; i <= n; i++) if (v[i] > m) m = v[i]; print int(m / 1024)}' "$f"
    done | sort -n | awk '{v[NR] = $1} END {print (NR > 1) ? v[1] "-" v[NR] : v[1]}')
    echo "$peaks $trains"
  }
  read -r median range <<<"$(stats "${across[@]}")"
  read -r peak trained <<<"$(memory "$work/m")"
  printf "%-6s %-12s %10s %10s %12s %12s %9s\n" "$r" "mpirun -np" "$median" "$range" "$peak" "$trained" "$same"
  read -r median range <<<"$(stats "${alone[@]}")"
  read -r peak trained <<<"$(memory "$work/o")"
  printf "%-6s %-12s %10s %10s %12s %12s\n" "$r" "-x (alone)" "$median" "$range" "$peak" "$trained"
done

features=$(sed -n 's/.*Total \([0-9]*\) features generated.*/\1/p' "$work/m/console.txt")
echo
echo "== bytes sent per evaluation (F = $features weights)"
echo "every rank but the last sends the running sum on (8F + 16 bytes), and the"
echo "last rank's sums reach every other rank (8F + 16 bytes each):"
for r in $ranks 100; do
  awk -v r="$r" -v f="$features" 'BEGIN {printf "R = %-4d %14.0f bytes\n", r, 2 * (r - 1) * (8 * f + 16)}'
done
echo
echo "== estimate for 100 machines on 10 Gb/s (1.25 GB/s per link, 20 us per message)"
awk -v f="$features" 'BEGIN {
  b = 1.25e9; lat = 20e-6; v = 8 * f; r = 100; tree = log(r) / log(2)
  printf "vector %.1f MB; one link carries it in %.1f ms\n", v / 1e6, 1e3 * v / b
  n = split("65536 524288", sizes, " ")
  for (i = 1; i <= n; i++) {
    chunk = sizes[i] > v ? v : sizes[i]
    # (chunks + hops - 1) message times along the chain of r - 1 hops.
    chain = (v / chunk + r - 2) * (chunk / b + lat)
    printf "chain in %d KB chunks: %.1f ms; then a pipelined broadcast %.1f ms\n", sizes[i] / 1024, 1e3 * chain,
      1e3 * (v / chunk + tree - 1) * (chunk / b + lat)
  }
  printf "binomial tree of whole vectors: %.1f ms for the broadcast; as a reduction the same, but it would add\n", 1e3 * tree * (v / b + lat)
  printf "the shares in another order than one machine does (other bits)\n"
}'

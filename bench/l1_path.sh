#!/usr/bin/env bash
# The path of the L1 weight C1 in sparse training: for the L2 model and each
# C1, the non-zero weights, the features of the compact model file, the
# held-out token accuracy and the sizes of the compact and full model files;
# and whether the compact model labels the test file exactly as the full one
# (prediction files compared byte for byte).
#
# Usage: bench/l1_path.sh TRAIN_FILE TEST_FILE
#   Both files in our data format (CoNLL-2000 converted with
#   make_features.py --format conll2000).
# Environment: C1S (default "0.1 0.3 1 3 10"), CYCLES (default 500), THREADS
#   (default 4), PENALTY (-o with --l1, default 2: elastic net with -v 100).
#
# Measured on CoNLL-2000 (8,936 training sentences, 211,727 tokens; 47,377
# test tokens; 155,965 weights), 500 cycles, -x 4, defaults otherwise:
#   C1    non-zero  compact-features  accuracy  compact-bytes  full-bytes
#   L2      155965                 -     95.62              -     6465269
#   --l1 with -o 2 (elastic net, -v 100):
#   0.1      25311             25264     95.72        1012063     6437791
#   0.3      18600             18575     95.72         736615     6435561
#   1        10105             10096     95.90         393449     6432880
#   3         3721              3719     95.64         137697     6431081
#   10        1403              1403     95.03          48108     6430382
#   --l1 with -o 0 (C1 alone):
#   0.3      17435             17405     95.67         689117     6435203
#   1         9939              9919     95.89         386358     6432820
#   3         3730              3727     95.64         138233     6431080
# Every compact model labelled the test file exactly as its full model.
set -euo pipefail
if [ $# -ne 2 ]; then sed -n '2,12p' "$0"; exit 2; fi
train=$(realpath "$1")
test=$(realpath "$2")
cd "$(dirname "$0")/.."
c1s=${C1S:-0.1 0.3 1 3 10}
cycles=${CYCLES:-500}
threads=${THREADS:-4}
penalty=${PENALTY:-2}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j 8 --target Mirel_fit Mirel_tag >/dev/null
fit=$(pwd)/build-bench/Mirel_fit
tag=$(pwd)/build-bench/Mirel_tag
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Token accuracy (%) of the "overall" line: correct / labelled.
accuracy() { awk '$1 == "overall" { printf "%.2f", 100 * $2 / $3 }' "$1"; }
# Feature lines of a model file: lines of three fields.
featureLines() { awk 'NF == 3' "$1" | wc -l; }

common=(-x "$threads" -i "$cycles" -p 0)
echo "== C1 path: $cycles cycles (-p 0), -x $threads, --l1 with -o $penalty"
printf '%-6s %12s %16s %9s %14s %13s %s\n' C1 non-zero compact-features accuracy compact-bytes full-bytes compact-tags-as-full
"$fit" "${common[@]}" -d l2_dict.txt "$train" l2.txt >l2.out
"$tag" "$test" l2.txt l2_pred.txt >l2_tag.out
total=$(featureLines l2.txt)
printf '%-6s %12s %16s %9s %14s %13s %s\n' "L2" "$total" - "$(accuracy l2_tag.out)" - "$(stat -c %s l2.txt)" -
for c1 in $c1s; do
  "$fit" "${common[@]}" -o "$penalty" --l1 "$c1" --compact -d c_dict.txt "$train" compact.txt >compact.out
  "$fit" "${common[@]}" -o "$penalty" --l1 "$c1" -d f_dict.txt "$train" full.txt >full.out
  "$tag" "$test" compact.txt compact_pred.txt >compact_tag.out
  "$tag" "$test" full.txt full_pred.txt >full_tag.out
  nonzero=$(grep -a 'Non-zero weights' compact.out | tail -1 | awk '{print $3}')
  same=$(cmp -s compact_pred.txt full_pred.txt && echo yes || echo NO)
  printf '%-6s %12s %16s %9s %14s %13s %s\n' "$c1" "$nonzero" "$(featureLines compact.txt)" \
    "$(accuracy compact_tag.out)" "$(stat -c %s compact.txt)" "$(stat -c %s full.txt)" "$same"
done
echo "(of $total features; accuracy = correct / labelled tokens of the test file)"

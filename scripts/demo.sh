#!/usr/bin/env bash
# The main job on the bundled sample of CoNLL-2000 chunking data: train a
# model (decoding the held-out file after every training cycle), then label
# the held-out file with the trained model, show its evaluation and end with
# a summary of the run.
# MIREL_BIN names the folder of the programs to run instead of building them
# into build/ (an installed copy: MIREL_BIN=/usr/bin); MIREL_DEMO_DIR the
# folder of the results (default demo/).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${MIREL_BIN:-}" ]; then
  scripts/setup.sh
  bin=build
else
  bin=$MIREL_BIN
fi
out=${MIREL_DEMO_DIR:-demo}
train=examples/train.txt
test=examples/test.txt
mkdir -p "$out"

start=$(date +%s.%N)
"$bin"/Mirel_fit -x "$(nproc 2>/dev/null || echo 2)" -t "$test" -d "$out"/dict.txt \
  "$train" "$out"/model.txt | tee "$out"/fit.log
seconds=$(echo "$start $(date +%s.%N)" | awk '{ printf "%.1f", $2 - $1 }')
echo
"$bin"/Mirel_tag -x "$out"/debug.txt "$test" "$out"/model.txt "$out"/pred.txt
echo
echo

# Sequences and tokens of a data file: observation lines, and runs of them.
size() {
  awk '/^#/ { next } NF == 0 { if (open) sequences++; open = 0; next }
       { tokens++; open = 1 } END { if (open) sequences++; print sequences + 0, tokens + 0 }' "$1"
}
read -r train_sequences train_tokens < <(size "$train")
read -r test_sequences test_tokens < <(size "$test")
labels=$(sed -n 's/^#num_of_label:\([0-9]*\).*/\1/p' "$out"/model.txt)
features=$(grep -vc -e '^#' -e '^\*\*' "$out"/model.txt || true)
cycles=$(grep -c '^Iteration elapsed' "$out"/fit.log || true)
if grep -q '^training stops because' "$out"/fit.log; then
  reason="the log-likelihood changed by less than -p"
elif grep -q '^LBFGS routine encounters an error' "$out"/fit.log; then
  reason="the minimiser failed"
elif [ "$cycles" -ge 60 ]; then
  reason="the cycle limit (-i 60)"
else
  reason="the minimiser converged"
fi
wrong=$(grep -c '^<wrong>' "$out"/debug.txt || true)
accuracy=$(awk -v w="$wrong" -v n="$test_tokens" 'BEGIN { printf "%.2f", n ? 100 * (n - w) / n : 0 }')

cat <<EOF
==================================== Summary ====================================
Training data   $train: $train_sequences sequences, $train_tokens tokens, $labels labels
Model           $features features; trained in $seconds s, $cycles cycles, stopped by $reason
Held-out data   $test: $test_sequences sequences, $test_tokens tokens
Token accuracy  $accuracy % ($((test_tokens - wrong)) of $test_tokens tokens labelled right)
Files           $out/model.txt      the model
                $out/pred.txt       the predicted labels, one per token
                $out/debug.txt      the held-out file, wrong lines marked <wrong>
                $out/fit.log        the training report above
EOF

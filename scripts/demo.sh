#!/usr/bin/env bash
# The main job on the bundled sample of CoNLL-2000 chunking data, from its
# column files (word, POS tag, chunk label) and the bundled chunking
# template: train a model (decoding the held-out file after every training
# cycle), then label
# the held-out file with the trained model, show its evaluation (labels and
# chunks) and end with a summary of the run.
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
train=examples/train_columns.txt
test=examples/test_columns.txt
template=templates/chunking.txt
mkdir -p "$out"

start=$(date +%s.%N)
# The progress lines join the report in order: a line per cycle after its
# block, and the stop reason.
"$bin"/Mirel_fit --progress --template "$template" -x "$(nproc 2>/dev/null || echo 2)" -t "$test" -d "$out"/dict.txt \
  "$train" "$out"/model.txt 2>&1 | tee "$out"/fit.log
seconds=$(echo "$start $(date +%s.%N)" | awk '{ printf "%.1f", $2 - $1 }')
echo
"$bin"/Mirel_tag --quiet --chunks -x "$out"/debug.txt "$test" "$out"/model.txt "$out"/pred.txt |
  tee "$out"/tag.log
echo
echo

# Sequences and tokens of a column file: token lines, and runs of them.
size() {
  awk 'NF == 0 { if (open) sequences++; open = 0; next }
       { tokens++; open = 1 } END { if (open) sequences++; print sequences + 0, tokens + 0 }' "$1"
}
read -r train_sequences train_tokens < <(size "$train")
read -r test_sequences test_tokens < <(size "$test")
labels=$(sed -n 's/^#num_of_label:\([0-9]*\).*/\1/p' "$out"/model.txt)
features=$(grep -vc -e '^#' -e '^\*\*' "$out"/model.txt || true)
cycles=$(grep -c '^Iteration elapsed' "$out"/fit.log || true)
reason=$(sed -n 's/^training stopped after [^:]*: //p' "$out"/fit.log)
wrong=$(grep -c '^<wrong>' "$out"/debug.txt || true)
accuracy=$(awk -v w="$wrong" -v n="$test_tokens" 'BEGIN { printf "%.2f", n ? 100 * (n - w) / n : 0 }')
# The chunk table's overall line: "accuracy: ..%; precision: ..%; recall: ..%; FB1: ..".
chunks=$(sed -n 's/^accuracy: .*precision: *\([0-9.]*\)%; recall: *\([0-9.]*\)%; FB1: *\([0-9.]*\).*/\3 (precision \1 %, recall \2 %)/p' "$out"/tag.log)

cat <<EOF
==================================== Summary ====================================
Training data   $train: $train_sequences sequences, $train_tokens tokens, $labels labels
Model           $features features from $template
Training        $cycles cycles in $seconds s; stopped: $reason
Held-out data   $test: $test_sequences sequences, $test_tokens tokens
Token accuracy  $accuracy % ($((test_tokens - wrong)) of $test_tokens tokens labelled right)
Chunk F1        $chunks
Files           $out/model.txt      the model
                $out/pred.txt       the held-out file with each token's predicted label added
                $out/debug.txt      the held-out file, wrong lines marked <wrong>
                $out/fit.log        the training report above, with the progress lines
                $out/tag.log        the tagging report above
EOF

#!/usr/bin/env bash
# The main job on the bundled sample of CoNLL-2000 chunking data: train a
# model (decoding the held-out file after every training cycle), then label
# the held-out file with the trained model and show its evaluation.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p demo
build/Mirel_fit -x "$(nproc 2>/dev/null || echo 2)" -t examples/test.txt -d demo/dict.txt \
  examples/train.txt demo/model.txt
echo
build/Mirel_tag -x demo/debug.txt examples/test.txt demo/model.txt demo/pred.txt
echo

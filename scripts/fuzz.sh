#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (default 60 s) on a copy of its seed corpus. Any crash, hang, leak or
# sanitizer report fails the script.
# Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

packages=(clang libclang-rt-14-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREL_FUZZ=ON >/dev/null
targets=$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086
cmake --build build-fuzz -j "$jobs" --target $targets >/dev/null

for target in $targets; do
  name=${target#fuzz_}
  work=build-fuzz/corpus/$name
  rm -rf "$work"
  mkdir -p "$work"
  cp tests/fuzz/corpus/"$name"/* "$work"/
  echo "== fuzzing $name for ${seconds}s"
  log=build-fuzz/$name.log
  status=0
  (cd build-fuzz && ./"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 corpus/"$name") >"$log" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzzing $name found a problem (exit status $status):"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" || tail -20 "$log"
    exit 1
  fi
done
echo "== fuzzing found nothing"

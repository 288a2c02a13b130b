#!/usr/bin/env bash
# Installs what the build needs (Debian packages), then configures and builds
# the programs and the tests in build/. Prints one line per stage (and the
# build's percentage on a terminal); a tool's own output is shown only when
# it fails. Quick when all is there.
# Usage: scripts/setup.sh [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs the command with its output kept aside; shows that output if it fails.
quietly() {
  if ! "$@" >"$log" 2>&1; then
    echo "setup: failed: $*"
    cat "$log"
    exit 1
  fi
}

packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev python3 time dpkg-dev pkg-config
          libopenmpi-dev openmpi-bin
          pybind11-dev python3-pybind11 python3-dev python3-pytest python3-pip python3-setuptools python3-wheel)
echo "setup: checking Debian packages"
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: updating the package lists (apt-get update)"
  quietly $sudo env DEBIAN_FRONTEND=noninteractive apt-get update
  echo "setup: installing ${missing[*]} (apt-get install; this can take minutes)"
  quietly $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
echo "setup: configuring build/ (cmake)"
quietly cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@"

echo "setup: building with $jobs jobs"
status=0
if [ -t 1 ]; then
  # The build tool's "[ NN%]" lines become one line that counts up; with
  # pipefail a failing build fails the pipeline.
  cmake --build build -j "$jobs" 2>&1 | tee "$log" |
    sed -nu 's/^\[ *\([0-9]*%\)\].*/\1/p' |
    while read -r percent; do printf '\rsetup: building %s ' "$percent"; done || status=$?
  printf '\r\033[K'
else
  cmake --build build -j "$jobs" >"$log" 2>&1 || status=$?
fi
if [ "$status" -ne 0 ]; then
  echo "setup: failed: cmake --build build"
  cat "$log"
  exit 1
fi
echo "setup: done; the programs are build/Mirel_fit and build/Mirel_tag"

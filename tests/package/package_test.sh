#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a scratch
# root and runs the demo with the unpacked programs: the package must hold
# the programs, their manual pages and the examples, declare its library
# packages, and its programs must print and write what the build tree's do.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build"/CPackConfig.cmake -G DEB -B "$work"/package >"$work"/cpack.log 2>&1 ||
  { cat "$work"/cpack.log; exit 1; }
deb=$(ls "$work"/package/*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "Depends lacks libc6"; exit 1; }
dpkg-deb -x "$deb" "$work"/root
for file in usr/bin/Mirel_fit usr/bin/Mirel_tag usr/share/man/man1/Mirel_fit.1 \
            usr/share/man/man1/Mirel_tag.1 usr/share/mirel/examples/train.txt; do
  [ -e "$work/root/$file" ] || { echo "package lacks /$file"; exit 1; }
done
# Every bundled example and template.
for file in "$source"/examples/*.txt "$source"/templates/*; do
  [ -e "$file" ] || continue
  folder=$(basename "$(dirname "$file")")
  [ -e "$work/root/usr/share/mirel/$folder/$(basename "$file")" ] || { echo "package lacks $folder/$(basename "$file")"; exit 1; }
done
"$work"/root/usr/bin/Mirel_fit --version | grep -qx 'Mirel_fit 1.0'
# Each manual page lists every long option its program's --help lists.
for program in Mirel_fit Mirel_tag; do
  for option in $("$work"/root/usr/bin/$program --help | sed -n 's/^ *\(--[a-z0-9-]*\) .*/\1/p'); do
    grep -qF -- "${option//-/\\-}" "$work"/root/usr/share/man/man1/$program.1 ||
      { echo "the manual page of $program lacks $option"; exit 1; }
  done
done

# Timings, the memory estimate (it counts what the process holds) and the
# output folder differ from run to run; nothing else may.
mask() { sed -E -e 's/(elapsed: )[0-9]+seconds/\1Nseconds/g' -e 's/^memory: about [0-9]+ MB/memory: about N MB/' -e 's/[0-9.]+ ?(ms|seconds|s|min|h)\b/N\1/g' -e "s#$work/(built|installed)#DIR#g" "$1"; }
MIREL_BIN="$work"/root/usr/bin MIREL_DEMO_DIR="$work"/installed "$source"/scripts/demo.sh \
  >"$work"/installed.out 2>/dev/null
MIREL_BIN="$build" MIREL_DEMO_DIR="$work"/built "$source"/scripts/demo.sh >"$work"/built.out 2>/dev/null
diff <(mask "$work"/built.out) <(mask "$work"/installed.out)
for file in model.txt dict.txt pred.txt debug.txt; do
  cmp "$work"/built/"$file" "$work"/installed/"$file"
done
# A program built from the unpacked headers and archives, with the flags of
# the unpacked pkg-config file, reads the demo's model: its labels are the
# model file's "**label id" lines.
g++ "$source"/tests/package/library_user.cpp \
  $(PKG_CONFIG_PATH="$work"/root/usr/lib/pkgconfig pkg-config --cflags --libs mirel) -o "$work"/library_user
diff <("$work"/library_user "$work"/installed/model.txt) <(sed -n 's/^\*\*\(.*\) [0-9]*$/\1/p' "$work"/installed/model.txt)

grep -q '^Token accuracy  9[0-9]\.' "$work"/installed.out || { tail -12 "$work"/installed.out; exit 1; }
grep -q '^Chunk F1        [89][0-9]\.' "$work"/installed.out || { tail -12 "$work"/installed.out; exit 1; }

#!/usr/bin/env bash
# plakt-cli.exe with PNG pictures, under Wine, against the native program:
# extract --png writes the same PNG bytes, create makes the same MBM file
# (and header) from PNGs with and without alpha, and rebuild puts a file
# back together from its PNGs as the native program does, with the pixels
# of the original.
#
#   bash tests/cli/windows_pictures_check.sh WIN32_BUILD_DIR NATIVE_PLAKT_CLI
#
# WIN32_BUILD_DIR holds cli/plakt-cli.exe (a MinGW build). Prints one line
# per check and ends with "windows-pictures: N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
usage="usage: windows_pictures_check.sh WIN32_BUILD_DIR NATIVE_PLAKT_CLI"
build="$(realpath "${1:?$usage}")"
native="$(realpath "${2:?$usage}")"
passed=0
failed=0
pass() { echo "windows-pictures: ok   - $1"; passed=$((passed + 1)); }
fail() { echo "windows-pictures: FAIL - $1"; failed=$((failed + 1)); }
finish() {
  echo "windows-pictures: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$build/cli/plakt-cli.exe" "$work/" || { fail "no Windows build in $build"; finish; }
cd "$work"
cp "$root/samples/sample.mbm" "$root/samples/sample-rom.mbm" .
# Runs plakt-cli.exe under Wine; its errors go to $work/err.
run() { bash "$root/scripts/win32/run.sh" plakt-cli.exe "$@" 2>"$work/err" | tr -d '\r'; }
errors() { tr -d '\r' <"$work/err" | tr '\n' '|'; }

# Both layouts, and a picture followed by its grey mask (made here by the
# native program) that --masks combines into an RGBA PNG.
"$native" extract --png sample.mbm -o plain -q
"$native" create pair.mbm plain/0.png 8:plain/4.png -q
out="$(run extract --png --masks sample.mbm sample-rom.mbm pair.mbm -o win -q)"
"$native" extract --png --masks sample.mbm sample-rom.mbm pair.mbm -o native -q
count="$(find win -name '*.png' 2>/dev/null | wc -l)"
if [ "$count" -ne 13 ] || [ -s "$work/err" ]; then
  fail "extract --png --masks wrote $count PNGs, not 13 (printed [$out], errors [$(errors)])"
  finish
elif diff -r native win >/dev/null; then
  pass "extract --png --masks: 13 PNGs (one RGBA), byte for byte the native program's"
else
  fail "extract --png --masks: the PNGs differ from the native program's"
fi

# PNG pictures in: with alpha (as a picture and its mask, and as c32a), in a
# palette mode and in grey levels, with the header of bitmap ids.
pictures=(win/pair/0.png c32a:win/pair/0.png c8:win/sample/4.png 2:win/sample/3.png)
mkdir made native-made
out="$(run create made/out.mbm "${pictures[@]}" --mask --header made/out.mbg -q)"
"$native" create native-made/out.mbm "${pictures[@]}" --mask --header native-made/out.mbg -q
if [ ! -f made/out.mbm ] || [ -s "$work/err" ]; then
  fail "create from PNGs wrote nothing (printed [$out], errors [$(errors)])"
elif diff -r native-made made >/dev/null; then
  pass "create from PNGs (alpha, mask, c32a, c8, grey): the MBM file and its header are the native program's"
else
  fail "create from PNGs: the MBM file or its header differs from the native program's"
fi
listing="$("$native" list made/out.mbm 2>&1)"
if grep -qE '^1\.bmp .* 8 grey ' <<<"$listing" && grep -qE '^2\.bmp .* 32 colour .* alpha *$' <<<"$listing"; then
  pass "create from an RGBA PNG: its mask after it, and a 32-bit bitmap with alpha"
else
  fail "create from an RGBA PNG: no mask as bitmap 1 or no alpha in bitmap 2: $(tr '\n' '|' <<<"$listing")"
fi

# The ROM image rebuilt from its PNGs: as the native program rebuilds it, and
# every bitmap decodes to the original's pixels.
rom_pictures=()
for i in 0 1 2 3 4 5; do rom_pictures+=("win/sample-rom/$i.png"); done
out="$(run rebuild sample-rom.mbm "${rom_pictures[@]}" -o rebuilt.mbm -q)"
"$native" rebuild sample-rom.mbm "${rom_pictures[@]}" -o native-rebuilt.mbm -q
"$native" extract --png rebuilt.mbm -o rebuilt-png -q 2>/dev/null
if [ ! -f rebuilt.mbm ] || [ -s "$work/err" ]; then
  fail "rebuild from PNGs wrote nothing (printed [$out], errors [$(errors)])"
elif cmp -s native-rebuilt.mbm rebuilt.mbm && diff -r native/sample-rom rebuilt-png >/dev/null; then
  pass "rebuild of a ROM image from its PNGs: the native program's file, with the original's pixels"
else
  fail "rebuild from PNGs: the file differs from the native program's, or its pixels from the original's"
fi
finish

#!/usr/bin/env bash
# plakt-cli.exe with paths outside the ANSI code page, under Wine: folders and
# files named in Latin, Greek and Japanese letters are searched, listed and
# extracted with four threads, and the library still gets paths it can open.
#
#   bash tests/cli/windows_paths_check.sh WIN32_BUILD_DIR [NATIVE_PLAKT_CLI]
#
# WIN32_BUILD_DIR holds cli/plakt-cli.exe (a MinGW build).
# With NATIVE_PLAKT_CLI the files extracted under Wine must equal, byte for
# byte, what the native program extracts from the same files. Prints one line
# per check and ends with "windows-paths: N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:?usage: windows_paths_check.sh WIN32_BUILD_DIR [NATIVE_PLAKT_CLI]}")"
native="${2:+$(realpath "$2")}"
passed=0
failed=0
pass() { echo "windows-paths: ok   - $1"; passed=$((passed + 1)); }
fail() { echo "windows-paths: FAIL - $1"; failed=$((failed + 1)); }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$build/cli/plakt-cli.exe" "$work/" || { echo "windows-paths: no Windows build in $build"; exit 1; }
cd "$work"
mkdir -p "in 日本/sub ë"
cp "$root/samples/sample.mbm" "Ŝhëll 日本.mbm"
cp "$root/samples/sample-rom.mbm" "in 日本/sub ë/Ωmega.MBM"
run() { bash "$root/scripts/win32/run.sh" plakt-cli.exe "$@" 2>"$work/err" | tr -d '\r'; }

out="$(run extract -r "in 日本" "Ŝhëll 日本.mbm" -o "出力 Ŝ" -j 4)"
if [ "$out" = "2 files: 12 members written, 0 skipped, 0 failed" ] && [ ! -s "$work/err" ]; then
  pass "extract -r -j 4 across Unicode folders and files: $out"
else
  fail "extract printed [$out], errors [$(tr '\n' '|' <"$work/err")]"
fi
missing=""
for i in 0 1 2 3 4 5; do
  for f in "出力 Ŝ/Ŝhëll 日本/$i.bmp" "出力 Ŝ/sub ë/Ωmega/$i.bmp"; do
    [ "$(head -c 2 "$f" 2>/dev/null)" = BM ] || missing="$missing [$f]"
  done
done
if [ -z "$missing" ]; then pass "every member is a BMP under its Unicode folder"; else fail "missing or not BMP:$missing"; fi
if [ -z "$(find "出力 Ŝ" -name '*.plakt-tmp')" ]; then pass "no temporary file left"; else fail "temporary files left"; fi

json="$(run list --json "Ŝhëll 日本.mbm" | tail -n 1)"
if [ "$json" = '{"kind":"file","path":"Ŝhëll 日本.mbm","layout":"file-store","count":6,"errors":[]}' ]; then
  pass "list --json names the file in UTF-8"
else
  fail "list --json ended with [$json]"
fi

if [ -n "$native" ]; then
  "$native" extract -r "in 日本" "Ŝhëll 日本.mbm" -o native -q
  if diff -r native "出力 Ŝ" >/dev/null; then
    pass "the files equal the native program's, byte for byte"
  else
    fail "the files differ from the native program's"
  fi
fi
echo "windows-paths: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

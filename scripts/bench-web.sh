#!/usr/bin/env bash
# The page's decoding against the native library's, in the same run: for
# each file, every member's full picture as the gallery shows it (the glue's
# readEveryPicture: the library's RGBA rows, masks as `plakt-cli
# extract --png --masks` makes them), timed natively (plakt-web-bench, a
# release build) and in the page's worker in Debian's chromium; medians of
# ROUNDS rounds (default 7), native and page taking turns per file. Files:
# the arguments, or the page's test files (672 icons, eight photo-like
# bitmaps of 1024 x 1024) and, where ../shared/corpus is beside the
# checkout, its largest file. Prints a table and the ratio page / native.
#
#   PLAKT_BUILD_ROOT   folder of the build folders (default build/)
#   PLAKT_BENCH_ROUNDS rounds per file (default 7)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${PLAKT_BUILD_ROOT:-$root/build}"
native="$build_root/web-native"
rounds="${PLAKT_BENCH_ROUNDS:-7}"

bash "$root/scripts/build-web.sh" >/dev/null
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLAKT_TESTS=OFF >/dev/null
cmake --build "$native" -j4 --target plakt-web-bench plakt-web-fixtures >/dev/null
[ -d "$root/web/test/node_modules" ] || (cd "$root/web/test" && npm ci --no-audit --no-fund --silent)

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  fixtures="$build_root/web-bench-files"
  mkdir -p "$fixtures"
  "$native/web/plakt-web-fixtures" "$fixtures" --photos
  files=("$fixtures/icons.mbm" "$fixtures/photos.mbm")
  corpus="$root/../shared/corpus"
  [ -f "$corpus/os1/multi_clock_frame.mbm" ] && files+=("$corpus/os1/multi_clock_frame.mbm")
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-28s %8s %12s %12s %8s %12s\n' file members "native ms" "page ms" "page/nat" "gallery ms"
for file in "${files[@]}"; do
  native_ms="$("$native/web/plakt-web-bench" "$file" "$rounds" | awk '{ print $3 }' | median)"
  read -r _ page_ms members gallery_ms < <(node "$root/web/test/bench.mjs" "$build_root/web/plakt.html" "$rounds" "$file")
  ratio="$(awk -v p="$page_ms" -v n="$native_ms" 'BEGIN { printf "%.2f", p / n }')"
  printf '%-28s %8s %12.1f %12.1f %8s %12s\n' "$(basename "$file")" "$members" "$native_ms" "$page_ms" "$ratio" "$gallery_ms"
done
echo "(load average: $(cut -d' ' -f1-3 /proc/loadavg))"

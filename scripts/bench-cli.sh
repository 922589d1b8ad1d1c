#!/usr/bin/env bash
# Times `plakt-cli extract` of one 2048 x 2048 bitmap, whole process, for
# 8-, 12-, 16-, 24- and 32-bit bitmaps, plain and coded (photo-like content,
# made by the project's MBM writer): the median wall time of the runs after
# one unmeasured run, and the peak resident set of the process as
# /usr/bin/time reports it; beside it, in the same turns, `cp` of the BMP
# file the extraction wrote to another name in the same folder (the floor:
# the file has to be written anyway) and the extraction's time against it.
# Then `plakt-cli create` of a 2048 x 2048 picture (the 24-bit BMP extract
# gave of the photo-like bitmap) in each colour mode, beside `extract` of what
# it wrote, with the first build only: the target is create within 2x that
# extract.
#
#   bash scripts/bench-cli.sh                  builds and measures build/release
#   bash scripts/bench-cli.sh CLI [CLI ...]    measures those plakt-cli builds
#
# Given several builds (e.g. an older commit's and this one), their runs take
# turns on each fixture so that they share whatever load the machine has, and
# each row gives its time against the first build's. PLAKT_BENCH_CLI_RUNS
# sets the measured runs (default 10); PLAKT_BENCH_CLI_PARTS=extract or
# create runs one of the two tables (default both).
# The fixtures and outputs go to a temporary folder under TMPDIR: the CLI
# flushes every file it writes to the disk, so TMPDIR=/dev/shm leaves the
# disk out of the figures. The fixtures come from extract_once of the
# benchmark build (PLAKT_BENCH_BUILD, default build/bench), built here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench_build="${PLAKT_BENCH_BUILD:-$root/build/bench}"
runs="${PLAKT_BENCH_CLI_RUNS:-10}"
parts="${PLAKT_BENCH_CLI_PARTS:-extract create}"

if [ ! -x /usr/bin/time ]; then
  echo "bench-cli: /usr/bin/time is missing (Debian package: time)" >&2
  exit 1
fi
clis=()
for cli in "$@"; do
  clis+=("$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")")
done
if [ ${#clis[@]} -eq 0 ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target plakt-cli -j4
  clis=("$build/cli/plakt-cli")
fi
# A benchmark build that exists already (scripts/bench.sh's, whatever its module) is used as it is.
if [ ! -f "$bench_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DPLAKT_BENCH=ON -DPLAKT_TESTS=OFF -DPLAKT_SANITIZE=OFF >/dev/null
fi
cmake --build "$bench_build" --target extract_once -j4 >/dev/null
writer="$bench_build/bench/extract_once"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of build $1 on file $2; appends its milliseconds and KiB to $3.ms and $3.kib.
run_once() {
  rm -rf "$work/out"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$1" extract "$2" -o "$work/out" >/dev/null
  end=$(date +%s%N)
  [ -s "$work/out/0.bmp" ] || { echo "bench-cli: $1 wrote no 0.bmp for $2" >&2; exit 1; }
  if [ -n "$3" ]; then
    awk -v ns=$((end - start)) 'BEGIN { print ns / 1e6 }' >>"$3.ms"
    tail -n 1 "$work/rss" >>"$3.kib"
  fi
}

# One `cp` of the BMP just extracted to another name beside it; appends its
# milliseconds to $1.
cp_once() {
  rm -f "$work/out/copy.bmp"
  local start end
  start=$(date +%s%N)
  cp "$work/out/0.bmp" "$work/out/copy.bmp"
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { print ns / 1e6 }' >>"$1"
}

if [[ " $parts " == *" extract "* ]]; then
echo "plakt-cli extract of one 2048 x 2048 bitmap, whole process, $runs runs each, outputs in $work"
for i in "${!clis[@]}"; do echo "  build $i: ${clis[$i]}"; done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %5s %8s %10s %8s %8s %12s %9s %8s %6s\n' case build "file MiB" "median ms" "min ms" "max ms" "peak RSS MiB" "x build 0" "cp ms" "x cp"
for name in 8c/plain/photo 8c/coding1/photo 12/plain/photo 12/coding2/photo 16/plain/photo 16/coding3/photo \
            24/plain/photo 24/coding4/photo 32/plain/photo 32/coding5/photo 32/coding6/photo; do
  file="$work/${name//\//_}.mbm"
  "$writer" write "$name" 2048 "$file"
  for i in "${!clis[@]}"; do
    : >"$work/$i.ms"
    : >"$work/$i.kib"
    : >"$work/$i.cp"
    run_once "${clis[$i]}" "$file" ""
  done
  for _ in $(seq "$runs"); do
    for i in "${!clis[@]}"; do
      run_once "${clis[$i]}" "$file" "$work/$i"
      cp_once "$work/$i.cp"
    done
  done
  first="$(median <"$work/0.ms")"
  for i in "${!clis[@]}"; do
    ms="$(median <"$work/$i.ms")"
    cpms="$(median <"$work/$i.cp")"
    printf '%-20s %5s %8.1f %10.1f %8.1f %8.1f %12.1f %9.2f %8.1f %6.2f\n' "$name" "$i" \
      "$(stat -c %s "$file" | awk '{ print $1 / 1048576 }')" "$ms" "$(sort -n "$work/$i.ms" | head -n 1)" \
      "$(sort -n "$work/$i.ms" | tail -n 1)" "$(median <"$work/$i.kib" | awk '{ print $1 / 1024 }')" \
      "$(awk -v a="$ms" -v b="$first" 'BEGIN { print a / b }')" "$cpms" \
      "$(awk -v a="$ms" -v b="$cpms" 'BEGIN { print a / b }')"
  done
  rm -f "$file"
done
fi
if [[ " $parts " == *" create "* ]]; then
# create beside extract of its result, first build only, turn by turn.
cli="${clis[0]}"
file="$work/picture.mbm"
"$writer" write 24/plain/photo 2048 "$file"
rm -rf "$work/picture"
"$cli" extract "$file" -o "$work/picture" >/dev/null
picture="$work/picture/0.bmp"
echo
echo "plakt-cli create of a 2048 x 2048 picture ($(stat -c %s "$picture") bytes of BMP), whole process, beside extract of the result"
printf '%-6s %10s %10s %9s %12s %8s  %s\n' mode "create ms" "extract ms" "x extract" "create MiB" "MBM MiB" target
for mode in c8 8 c12 c16 c24 c32 c32a; do
  : >"$work/create.ms"
  : >"$work/create.kib"
  : >"$work/extract.ms"
  for round in $(seq 0 "$runs"); do
    rm -f "$work/made.mbm"
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$cli" create "$work/made.mbm" "$mode:$picture" -q
    end=$(date +%s%N)
    if [ "$round" -gt 0 ]; then
      awk -v ns=$((end - start)) 'BEGIN { print ns / 1e6 }' >>"$work/create.ms"
      tail -n 1 "$work/rss" >>"$work/create.kib"
    fi
    run_once "$cli" "$work/made.mbm" "$([ "$round" -gt 0 ] && echo "$work/extract")"
  done
  create_ms="$(median <"$work/create.ms")"
  extract_ms="$(median <"$work/extract.ms")"
  ratio="$(awk -v a="$create_ms" -v b="$extract_ms" 'BEGIN { printf "%.2f", a / b }')"
  verdict="$(awk -v r="$ratio" 'BEGIN { print (r <= 2.0) ? "<= 2x extract: met" : "<= 2x extract: MISSED" }')"
  printf '%-6s %10.1f %10.1f %9s %12.1f %8.1f  %s\n' "$mode" "$create_ms" "$extract_ms" "$ratio" \
    "$(median <"$work/create.kib" | awk '{ print $1 / 1024 }')" "$(stat -c %s "$work/made.mbm" | awk '{ print $1 / 1048576 }')" "$verdict"
done
fi
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

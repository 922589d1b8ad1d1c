#!/usr/bin/env bash
# Times `plakt-cli extract` of one 2048 x 2048 bitmap, whole process, for
# 8-, 12-, 16-, 24- and 32-bit bitmaps, plain and coded (photo-like content,
# made by the project's MBM writer): the median wall time of RUNS runs after
# one unmeasured run, and the peak resident set of the process as
# /usr/bin/time reports it.
#
#   bash scripts/bench-cli.sh                  builds and measures build/release
#   bash scripts/bench-cli.sh CLI [RUNS]       measures that plakt-cli (default 10 runs)
#
# The CLI loads the module beside it. The fixtures come from extract_once of
# the benchmark build (PLAKT_BENCH_BUILD, default build/bench), built here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench_build="${PLAKT_BENCH_BUILD:-$root/build/bench}"
runs="${2:-10}"

if [ ! -x /usr/bin/time ]; then
  echo "bench-cli: /usr/bin/time is missing (Debian package: time)" >&2
  exit 1
fi
if [ $# -ge 1 ]; then
  cli="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
else
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target plakt-cli
  cli="$build/cli/plakt-cli"
fi
# A benchmark build that exists already (scripts/bench.sh's, whatever its module) is used as it is.
if [ ! -f "$bench_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DPLAKT_BENCH=ON -DPLAKT_TESTS=OFF -DPLAKT_SANITIZE=OFF >/dev/null
fi
cmake --build "$bench_build" --target extract_once >/dev/null
writer="$bench_build/bench/extract_once"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "plakt-cli extract, one 2048 x 2048 bitmap, $runs runs each: $cli"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %10s %10s %10s %10s %12s\n' case "file MiB" "median ms" "min ms" "max ms" "peak RSS MiB"
for name in 8c/plain/photo 8c/coding1/photo 12/plain/photo 12/coding2/photo 16/plain/photo 16/coding3/photo \
            24/plain/photo 24/coding4/photo 32/plain/photo 32/coding5/photo 32/coding6/photo; do
  file="$work/${name//\//_}.mbm"
  "$writer" write "$name" 2048 "$file"
  : >"$work/ms"
  : >"$work/kib"
  for run in $(seq 0 "$runs"); do
    rm -rf "$work/out"
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$cli" extract "$file" -o "$work/out" >/dev/null
    end=$(date +%s%N)
    [ -s "$work/out/0.bmp" ] || { echo "bench-cli: no 0.bmp for $name" >&2; exit 1; }
    if [ "$run" -gt 0 ]; then
      echo $(( (end - start) / 1000 )) >>"$work/ms"
      tail -n 1 "$work/rss" >>"$work/kib"
    fi
  done
  printf '%-22s %10.1f %10.1f %10.1f %10.1f %12.1f\n' "$name" "$(stat -c %s "$file" | awk '{ print $1 / 1048576 }')" \
    "$(median <"$work/ms" | awk '{ print $1 / 1000 }')" "$(sort -n "$work/ms" | head -n 1 | awk '{ print $1 / 1000 }')" \
    "$(sort -n "$work/ms" | tail -n 1 | awk '{ print $1 / 1000 }')" "$(median <"$work/kib" | awk '{ print $1 / 1024 }')"
  rm -f "$file"
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

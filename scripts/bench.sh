#!/usr/bin/env bash
# Builds the benchmarks in release mode (-O2, no sanitizers) and runs them:
# GetFile beside the fresh-block floor and a warm memcpy, listing beside
# validation, each decoder beside memcpy; then the peak memory of one GetFile
# and one GetArchiveInfo per fixture, each in a process of its own.
#
#   bash scripts/bench.sh                                   everything
#   bash scripts/bench.sh --benchmark_filter='^extract/2048/'  one group
#   PLAKT_BENCH_PARTS=timing bash scripts/bench.sh ...     Google Benchmark only
#   PLAKT_BENCH_PARTS=peak bash scripts/bench.sh            peak memory only
#
# Extra arguments go to Google Benchmark. PLAKT_BENCH_BUILD names the build
# folder (default build/bench); the JSON of the run is kept there as
# bench.json. PLAKT_BENCH_CORE=DIR measures the module of another checkout
# (e.g. an older commit's worktree) with these benchmarks: its sources are
# copied into the build folder with this bench/ laid over them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PLAKT_BENCH_BUILD:-$root/build/bench}"
source="$root"

if [ -n "${PLAKT_BENCH_CORE:-}" ]; then
  source="$build/source"
  mkdir -p "$source"
  # Tracked files only, with their times, so that unchanged files do not rebuild.
  (cd "$PLAKT_BENCH_CORE" && git ls-files -z | grep -zv '^bench/' | tar -cf - --null -T -) | tar -xf - -C "$source"
  rm -rf "$source/bench"
  (cd "$root" && tar -cf - bench) | tar -xf - -C "$source"
  echo "bench: the module of $PLAKT_BENCH_CORE ($(git -C "$PLAKT_BENCH_CORE" rev-parse --short HEAD)), the benchmarks of $root"
fi

cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DPLAKT_BENCH=ON -DPLAKT_TESTS=OFF -DPLAKT_SANITIZE=OFF >/dev/null
cmake --build "$build" --target plakt_bench extract_once -j"$(nproc)"

parts="${PLAKT_BENCH_PARTS:-all}"
if [ "$parts" != "peak" ]; then
  "$build/bench/plakt_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.3 --benchmark_out="$build/bench.json" --benchmark_out_format=json "$@"
  [ "$parts" = "timing" ] && exit 0
  echo
fi

echo "Peak memory, each call in a process of its own (growth of the peak resident set during the call):"
fixtures="$(mktemp -d)"
trap 'rm -rf "$fixtures"' EXIT
status=0
while read -r name side; do
  file="$fixtures/${name//\//_}_$side.mbm"
  "$build/bench/extract_once" write "$name" "$side" "$file"
  "$build/bench/extract_once" getfile "$name" "$side" "$file" || status=1
  "$build/bench/extract_once" list "$name" "$side" "$file" || status=1
  rm -f "$file"
done < <("$build/bench/extract_once" plan)
exit "$status"

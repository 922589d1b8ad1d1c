#!/usr/bin/env bash
# Builds the benchmarks in release mode (build/bench: -O2, no sanitizers) and
# runs them: extraction, each decoder and listing beside memcpy of the same
# size, then the peak memory of one extraction per depth and coding.
# Extra arguments go to Google Benchmark, e.g. --benchmark_filter=extract/24.
# The JSON of the run is kept in build/bench/bench.json.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DPLAKT_BENCH=ON -DPLAKT_TESTS=OFF -DPLAKT_SANITIZE=OFF >/dev/null
cmake --build "$build" --target plakt_bench extract_once -j"$(nproc)"

"$build/bench/plakt_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.3 --benchmark_out="$build/bench.json" --benchmark_out_format=json "$@"

echo
echo "Peak memory of one extraction (growth of the peak resident set during GetFile):"
fixtures="$(mktemp -d)"
trap 'rm -rf "$fixtures"' EXIT
status=0
for file in $("$build/bench/extract_once" write "$fixtures"); do
  "$build/bench/extract_once" "$file" || status=1
  rm -f "$file"
done
exit "$status"

#!/usr/bin/env bash
# The hardening stage: a bounded run of every libFuzzer target, then the
# ThreadSanitizer build of the concurrent-exports test, both through the
# project's own switches (PLAKT_FUZZ, PLAKT_SANITIZE=thread). Each fuzz
# target that finds nothing counts as passed; a crash, leak, timeout, sanitizer report or
# over-large allocation counts as failed and its input is kept under the
# build folder (the path is printed). Ends with "hardening: N passed, N failed".
#
#   PLAKT_FUZZ_SECONDS   seconds per fuzz target (default 60)
#   PLAKT_BUILD_ROOT     folder of the build folders (default build/)
#   PLAKT_HARDENING_DIR  build folder prefix (default $PLAKT_BUILD_ROOT/hardening)
#
# A longer run: PLAKT_FUZZ_SECONDS=3600 bash scripts/test-hardening.sh
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${PLAKT_FUZZ_SECONDS:-60}"
prefix="${PLAKT_HARDENING_DIR:-${PLAKT_BUILD_ROOT:-$root/build}/hardening}"
fuzz_build="$prefix-fuzz"
tsan_build="$prefix-tsan"
mkdir -p "$(dirname "$prefix")"
targets=(host_path run_length image_writer epoc_store pictures)
passed=0
failed=0

# libFuzzer flags: a fixed seed; any single allocation over 256 MB is a
# failure (the inputs are at most 16 KB, so nothing the reader allocates may
# come near it); 10 s per input at most.
fuzz_flags=(-seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=256
            -timeout=10 -max_len=16384 -print_final_stats=1)

fuzz_target() {
  local target="$1"
  local binary="$fuzz_build/fuzz/plakt_fuzz_$target"
  local run="$fuzz_build/runs/$target"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/artifacts"
  # New inputs go to corpus/; the committed seeds are only read.
  (cd "$run" && "$binary" "${fuzz_flags[@]}" -artifact_prefix="$run/artifacts/" \
     corpus "$root/fuzz/seeds/$target") >"$run/log.txt" 2>&1
  local status=$?
  local executions rate corpus_files corpus_bytes
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log.txt" | tail -n 1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$run/log.txt" | tail -n 1)"
  corpus_files="$(find "$run/corpus" "$root/fuzz/seeds/$target" -type f | wc -l)"
  corpus_bytes="$(find "$run/corpus" "$root/fuzz/seeds/$target" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')"
  local artifacts
  artifacts="$(find "$run/artifacts" -type f | head -n 5)"
  if [ "$status" -eq 0 ] && [ -z "$artifacts" ]; then
    echo "fuzz $target: passed: ${executions:-?} executions, ${rate:-?}/s, corpus $corpus_files files ($corpus_bytes bytes)"
    passed=$((passed + 1))
  else
    echo "fuzz $target: FAILED (exit $status) after ${executions:-?} executions"
    grep -E 'ERROR|runtime error|harness check failed|SUMMARY' "$run/log.txt" | head -n 10
    echo "fuzz $target: log $run/log.txt"
    for a in $artifacts; do echo "fuzz $target: input kept at $a"; done
    echo "fuzz $target: once fixed, copy the input into fuzz/regressions/$target/ so the native suite replays it"
    failed=$((failed + 1))
  fi
}

echo "hardening: building the fuzz targets (clang) in $fuzz_build"
if CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DPLAKT_FUZZ=ON -DPLAKT_TESTS=OFF -DPLAKT_WERROR=ON >"$prefix-fuzz-configure.log" 2>&1 &&
   cmake --build "$fuzz_build" -j"$(nproc)" --target "${targets[@]/#/plakt_fuzz_}"; then
  for target in "${targets[@]}"; do fuzz_target "$target"; done
else
  echo "hardening: the fuzz build failed (see $prefix-fuzz-configure.log)"
  failed=$((failed + ${#targets[@]}))
fi

# The whole build with ThreadSanitizer (PLAKT_SANITIZE=thread); only the
# concurrency test is built and run.
echo "hardening: building the ThreadSanitizer test in $tsan_build"
if cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLAKT_TESTS=ON \
     -DPLAKT_SANITIZE=thread -DPLAKT_WERROR=ON >"$prefix-tsan-configure.log" 2>&1 &&
   cmake --build "$tsan_build" -j"$(nproc)" --target plakt_concurrency_tests; then
  if TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan_build/tests/unit/plakt_concurrency_tests" \
       >"$tsan_build/log.txt" 2>&1; then
    echo "threads: passed: 8 threads listing and extracting at once, no race, same results as one thread"
    passed=$((passed + 1))
  else
    echo "threads: FAILED (log $tsan_build/log.txt)"
    grep -E 'WARNING: ThreadSanitizer|Failure|FAILED' "$tsan_build/log.txt" | head -n 10
    failed=$((failed + 1))
  fi
else
  echo "threads: the ThreadSanitizer build failed (see $prefix-tsan-configure.log)"
  failed=$((failed + 1))
fi

echo "hardening: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

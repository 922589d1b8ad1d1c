#!/usr/bin/env bash
# The native builds with AddressSanitizer and UndefinedBehaviorSanitizer, one
# with GCC and one with clang, warnings as errors, and every GoogleTest suite
# registered with ctest in each. Ends with one line for both builds:
# "native: N passed, N failed".
#
#   PLAKT_BUILD_ROOT        folder of the build folders (default build/)
#   PLAKT_NATIVE_GCC_DIR    the GCC build (default $PLAKT_BUILD_ROOT/native-asan)
#   PLAKT_NATIVE_CLANG_DIR  the clang build (default $PLAKT_BUILD_ROOT/native-clang-asan)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${PLAKT_BUILD_ROOT:-$root/build}"
passed=0
failed=0
status=0

# build_and_test NAME FOLDER C-COMPILER C++-COMPILER
build_and_test() {
  local name="$1" build="$2" cc="$3" cxx="$4"
  echo "native ($name): building in $build"
  if ! CC="$cc" CXX="$cxx" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
         -DPLAKT_SANITIZE=address,undefined -DPLAKT_WERROR=ON >/dev/null ||
     ! cmake --build "$build" -j"$(nproc)"; then
    echo "native ($name): the build failed"
    failed=$((failed + 1))
    status=1
    return
  fi
  local log
  log="$(mktemp)"
  (cd "$build" && ctest --output-on-failure -j"$(nproc)") 2>&1 | tee "$log"
  local ctest_status=${PIPESTATUS[0]}
  local summary
  summary="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
  rm -f "$log"
  if [ -z "$summary" ]; then
    echo "native ($name): ctest reported no results"
    failed=$((failed + 1))
    status=1
    return
  fi
  local build_failed build_all
  build_failed="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")"
  build_all="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")"
  echo "native ($name): $((build_all - build_failed)) passed, $build_failed failed"
  passed=$((passed + build_all - build_failed))
  failed=$((failed + build_failed))
  [ "$ctest_status" -eq 0 ] || status=1
}

build_and_test gcc "${PLAKT_NATIVE_GCC_DIR:-$build_root/native-asan}" gcc g++
build_and_test clang "${PLAKT_NATIVE_CLANG_DIR:-$build_root/native-clang-asan}" clang clang++

echo "native: $passed passed, $failed failed"
exit "$status"

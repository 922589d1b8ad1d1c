#!/usr/bin/env bash
# The native build with AddressSanitizer and UndefinedBehaviorSanitizer, and
# every GoogleTest suite registered with ctest.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/native-asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLAKT_SANITIZE=ON >/dev/null || { echo "native: 0 passed, 1 failed"; exit 1; }
cmake --build "$build" -j"$(nproc)" || { echo "native: 0 passed, 1 failed"; exit 1; }
log="$(mktemp)"
(cd "$build" && ctest --output-on-failure -j"$(nproc)") 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
summary="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
rm -f "$log"
failed="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")"
all="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")"
if [ -z "$summary" ]; then echo "native: 0 passed, 1 failed"; exit 1; fi
echo "native: $((all - failed)) passed, $failed failed"
exit "$status"

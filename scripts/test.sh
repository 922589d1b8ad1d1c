#!/usr/bin/env bash
# Runs every test: installs what is missing, then each stage below, and closes
# with the sum of their results as one line "total: N passed, N failed".
#   native   - the sanitized native build and its GoogleTest suites (ctest)
#   windows  - the 32-bit plakt.spi: export and dependency checks, then the
#              host-level suite in a real Windows process under Wine
#   hardening - a short, bounded run of every libFuzzer target, and the
#              ThreadSanitizer build
#   web      - the page (web/) built with emscripten and tested in Debian's
#              chromium against plakt-cli
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

total_passed=0
total_failed=0
# A failed install is one failure; the stages still run, so that what can be
# tested is, and each says what it misses.
if ! bash scripts/install-deps.sh; then
  echo "test: installing dependencies failed (see above); running the stages anyway"
  total_failed=1
fi
for stage in native windows hardening web; do
  script="scripts/test-$stage.sh"
  [ -f "$script" ] || continue
  echo "=== $stage ==="
  log="$(mktemp)"
  bash "$script" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  # Each stage closes with "N passed, N failed"; a stage that does not, or
  # that exits non-zero without reporting a failure, counts as one failure.
  line="$(grep -E '^([A-Za-z-]+: )?[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)"
  rm -f "$log"
  if [ -z "$line" ]; then
    echo "test: stage $stage reported no results"
    total_failed=$((total_failed + 1))
    continue
  fi
  passed="$(sed -E 's/^([A-Za-z-]+: )?([0-9]+) passed.*/\2/' <<<"$line")"
  failed="$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")"
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
done

echo "total: $total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ] && [ "$total_passed" -gt 0 ]

#!/usr/bin/env bash
# The 32-bit Windows module, plakt.spi: cross-built with MinGW-w64, its export
# table and imports checked, then the host-level suite run against it in one
# real Windows process under Wine. Ends with "windows: N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/win32"
runner="$root/../shared/tools/run-win32.sh"
objdump="i686-w64-mingw32-objdump"
passed=0
failed=0

pass() { echo "windows: ok   - $1"; passed=$((passed + 1)); }
fail() { echo "windows: FAIL - $1"; failed=$((failed + 1)); }
finish() {
  echo "windows: $passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
  exit $?
}

# --- build ----------------------------------------------------------------
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
     -DCMAKE_BUILD_TYPE=Release -DPLAKT_TESTS=ON >/dev/null; then
  fail "configuring the Windows build failed"
  finish
fi
if ! cmake --build "$build" -j"$(nproc)" --target plakt plakt_host_tests; then
  fail "building plakt.spi and the host suite failed"
  finish
fi
module="$build/plakt.spi"
suite="$build/plakt_host_tests.exe"

# --- export table and imports ---------------------------------------------
# The names the export table lists, one a line.
exported_names() {
  "$objdump" -p "$1" | awk '
    /\[Ordinal\/Name Pointer\] Table/ { inTable = 1; next }
    inTable && NF == 0 { inTable = 0 }
    inTable && /^\t\[ *[0-9]+\]/ { print $NF }'
}
imported_dlls() { "$objdump" -p "$1" | awk '/DLL Name:/ { print $3 }'; }
# DLLs present on every Windows; anything else (libstdc++-6, libgcc_s_*,
# libwinpthread-1 or any other) would have to be shipped beside the file.
is_system_dll() {
  case "$(tr '[:upper:]' '[:lower:]' <<<"$1")" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | msvcrt.dll | ntdll.dll | shell32.dll | \
    ole32.dll | oleaut32.dll | ws2_32.dll | shlwapi.dll | version.dll | bcrypt.dll | ucrtbase.dll | \
    api-ms-win-*.dll) return 0 ;;
    *) return 1 ;;
  esac
}
check_imports() {  # what, file
  local dlls bad=""
  dlls="$(imported_dlls "$2")"
  if [ -z "$dlls" ]; then fail "$1: no import table found in $2"; return; fi
  for dll in $dlls; do is_system_dll "$dll" || bad="$bad $dll"; done
  if [ -n "$bad" ]; then
    fail "$1 imports non-system DLLs:$bad"
  else
    pass "$1 imports only system DLLs ($(tr '\n' ' ' <<<"$dlls" | sed 's/ $//'))"
  fi
}

expected_exports="GetArchiveInfo GetFile GetFileInfo GetPluginInfo IsSupported"
actual_exports="$(exported_names "$module" | sort | tr '\n' ' ' | sed 's/ $//')"
if [ "$actual_exports" = "$expected_exports" ]; then
  pass "plakt.spi exports exactly, undecorated: $actual_exports"
else
  fail "plakt.spi exports [$actual_exports], expected exactly [$expected_exports]"
fi
check_imports "plakt.spi" "$module"
check_imports "the host suite" "$suite"

# --- the host-level suite in a Windows process ----------------------------
if [ ! -f "$runner" ]; then
  fail "Wine runner missing: $runner not found, so the module was not run in Windows"
  finish
fi
log="$(mktemp)"
# Each start of a 32-bit process under the emulator can take up to a minute;
# the whole suite is one process.
(cd "$build" && RUN_WIN32_TIMEOUT="${RUN_WIN32_TIMEOUT:-900}" bash "$runner" plakt_host_tests.exe \
  --module=plakt.spi) </dev/null 2>&1 | tr -d '\r' | tee "$log"
status=${PIPESTATUS[0]}
ran="$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran\..*/\1/p' "$log" | tail -n 1)"
suite_passed="$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -n 1)"
suite_failed="$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:.*/\1/p' "$log" | tail -n 1)"
rm -f "$log"

if [ -z "$ran" ]; then
  case "$status" in
    124) fail "Wine failure: the suite timed out under Wine after ${RUN_WIN32_TIMEOUT:-900} s (exit code 124) and printed no result" ;;
    125) fail "Wine failure: run-win32.sh could not run the suite (exit code 125: Wine, its prefix or the emulator is not working)" ;;
    *) fail "Wine or suite failure: the suite printed no result line (exit code $status); it crashed or Wine could not start it" ;;
  esac
  finish
fi
if [ "$ran" -eq 0 ]; then
  fail "the host suite ran no test"
  finish
fi
passed=$((passed + ${suite_passed:-0}))
failed=$((failed + ${suite_failed:-0}))
if [ "$status" -ne 0 ] && [ "${suite_failed:-0}" -eq 0 ]; then
  fail "the host suite exited with code $status although no test failed"
fi
echo "windows: host suite under Wine: $ran tests ran, ${suite_passed:-0} passed, ${suite_failed:-0} failed"
finish

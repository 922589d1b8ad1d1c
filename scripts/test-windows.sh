#!/usr/bin/env bash
# The 32-bit Windows module, plakt.spi: cross-built with MinGW-w64, its export
# table and imports checked; the release package unpacked and checked; the
# project's Windows runner (scripts/win32/run.sh) checked on a small program;
# plakt-cli.exe on folders and files named outside the ANSI code page, and
# with PNG out and in, byte for byte as the native program; then the
# host-level suite run against the module in one real Windows process under
# Wine, with and without the SSSE3 kernels. Ends with
# "windows: N passed, N failed".
#   PLAKT_BUILD_ROOT  folder of the build folders (default build/)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${PLAKT_BUILD_ROOT:-$root/build}"
build="$build_root/win32"
runner="$root/scripts/win32/run.sh"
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
# plakt-cli.exe builds zlib and libpng in from their Debian sources.
png_sources="$build_root/png-sources"
if ! bash "$root/scripts/fetch-png-sources.sh" "$png_sources"; then
  fail "fetching the zlib and libpng sources into $png_sources failed"
  finish
fi
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
     -DCMAKE_BUILD_TYPE=Release -DPLAKT_TESTS=ON -DPLAKT_WERROR=ON -DPLAKT_PNG_SOURCES="$png_sources" >/dev/null; then
  fail "configuring the Windows build failed"
  finish
fi
if ! cmake --build "$build" -j"$(nproc)" --target plakt plakt_host_tests plakt-cli; then
  fail "building plakt.spi, plakt-cli.exe and the host suite failed"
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

check_exports() {  # what, file
  local expected="GetArchiveInfo GetFile GetFileInfo GetPluginInfo IsSupported" actual
  actual="$(exported_names "$2" | sort | tr '\n' ' ' | sed 's/ $//')"
  if [ "$actual" = "$expected" ]; then
    pass "$1 exports exactly, undecorated: $actual"
  else
    fail "$1 exports [$actual], expected exactly [$expected]"
  fi
}
check_exports "plakt.spi" "$module"
check_imports "plakt.spi" "$module"
check_imports "the host suite" "$suite"

# --- the release package --------------------------------------------------
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
package="plakt-$version-win32"
unpacked="$build/package-check"
rm -rf "$unpacked" "$build/dist"
mkdir -p "$unpacked"
if ! PLAKT_BUILD_ROOT="$build_root" PLAKT_DIST_DIR="$build/dist" bash "$root/scripts/package.sh" >"$build/package.log" 2>&1; then
  fail "scripts/package.sh failed (log: $build/package.log)"
elif ! (cd "$unpacked" && cmake -E tar xf "$build/dist/$package.zip"); then
  fail "$package.zip cannot be unpacked"
else
  contents="$(cd "$unpacked" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')"
  expected="$package/LICENSE $package/README.md $package/plakt-cli.exe $package/plakt.spi"
  if [ "$contents" = "$expected" ]; then
    pass "$package.zip holds exactly: $contents"
  else
    fail "$package.zip holds [$contents], expected [$expected]"
  fi
  packed="$unpacked/$package"
  if [ -f "$packed/plakt.spi" ]; then
    check_exports "the packaged plakt.spi" "$packed/plakt.spi"
    check_imports "the packaged plakt.spi" "$packed/plakt.spi"
    # Stripped: no symbol table, no debugging sections.
    if "$objdump" -t "$packed/plakt.spi" | grep -q '^no symbols' &&
       ! "$objdump" -h "$packed/plakt.spi" | grep -q ' \.debug'; then
      pass "the packaged plakt.spi is stripped ($(stat -c %s "$packed/plakt.spi") bytes)"
    else
      fail "the packaged plakt.spi carries symbols or debugging sections"
    fi
  fi
  [ ! -f "$packed/plakt-cli.exe" ] || check_imports "the packaged plakt-cli.exe" "$packed/plakt-cli.exe"
  # The version resources, read back from the files as windres sees them.
  for file in plakt.spi plakt-cli.exe; do
    resource="$(i686-w64-mingw32-windres -i "$packed/$file" -O rc 2>/dev/null | tr -d '\r')"
    numeric="${version//./, }, 0"
    missing=""
    for want in "FILEVERSION $numeric" "PRODUCTVERSION $numeric" "VALUE \"FileVersion\", \"$version\"" \
                "VALUE \"ProductVersion\", \"$version\"" "VALUE \"OriginalFilename\", \"$file\"" \
                "VALUE \"ProductName\", \"plakt\""; do
      grep -qF "$want" <<<"$resource" || missing="$missing [$want]"
    done
    if [ -z "$missing" ]; then
      pass "the packaged $file carries version $version in its version resource"
    else
      fail "the version resource of the packaged $file lacks:$missing"
    fi
  done
fi

# --- the Windows runner ---------------------------------------------------
# A small program through scripts/win32/run.sh: arguments, standard input and
# output and the exit code pass through; six threads at once each see their
# own thread block; an access violation is caught as one.
if ! i686-w64-mingw32-gcc -O2 -Wall -static -o "$build/runner_check.exe" "$root/scripts/win32/runner_check.c"; then
  fail "building the runner check program failed"
  finish
fi
output="$(cd "$build" && echo "through the pipe" | bash "$runner" runner_check.exe 7 6 --stdin 2>"$build/runner_check.err")"
status=$?
output="$(tr -d '\r' <<<"$output")"
if [ "$status" -eq 125 ]; then
  fail "the Windows runner could not run a program: $(tail -n 3 "$build/runner_check.err" | tr '\n' ' ')"
  finish
fi
if [ "$status" -eq 7 ] && [ "$(sed -n 1,2p <<<"$output")" = "$(printf 'arguments: 7 6 --stdin\nstdin: through the pipe')" ]; then
  pass "the runner passes arguments, standard input and output and the exit code (7) through"
else
  fail "the runner check exited $status (expected 7) and printed: $(tr '\n' '|' <<<"$output") $(tail -n 3 "$build/runner_check.err" | tr '\n' ' ')"
fi
if grep -qx 'threads: 6 ok' <<<"$output" && grep -qx 'access violation: caught' <<<"$output"; then
  pass "a 32-bit program runs 6 threads at once and catches an access violation under the runner"
else
  fail "threads or exception handling failed under the runner: $(tr '\n' '|' <<<"$output") $(tail -n 3 "$build/runner_check.err" | tr '\n' ' ')"
fi

# The packaged program alone in a folder: it needs no plakt.spi beside it.
if [ -f "$unpacked/$package/plakt-cli.exe" ]; then
  alone="$(mktemp -d)"
  cp "$unpacked/$package/plakt-cli.exe" "$alone/"
  listing="$(cd "$alone" && bash "$runner" plakt-cli.exe list "$root/samples/sample.mbm" </dev/null 2>&1 | tr -d '\r')"
  status=$?
  rm -rf "$alone"
  if [ "$status" -eq 0 ] && grep -q '^5\.bmp ' <<<"$listing"; then
    pass "the packaged plakt-cli.exe, alone in a folder, lists samples/sample.mbm under Wine"
  else
    fail "the packaged plakt-cli.exe did not list samples/sample.mbm (exit $status): $(head -n 3 <<<"$listing" | tr '\n' '|')"
  fi
  shown="$(cd "$unpacked/$package" && bash "$runner" plakt-cli.exe --version </dev/null 2>&1 | tr -d '\r')"
  if grep -qF " $version" <<<"$shown"; then
    pass "the packaged plakt-cli.exe --version shows $version"
  else
    fail "the packaged plakt-cli.exe --version shows [$(head -n 2 <<<"$shown" | tr '\n' '|')], not $version"
  fi
fi

# --- plakt-cli.exe against the native program -----------------------------
# The native plakt-cli (release, its own folder) gives the bytes that
# plakt-cli.exe must write under Wine.
native_build="$build_root/native-cli"
native_cli=""
if cmake -S "$root" -B "$native_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLAKT_TESTS=OFF >/dev/null &&
   cmake --build "$native_build" -j"$(nproc)" --target plakt-cli >"$native_build.log" 2>&1; then
  native_cli="$native_build/cli/plakt-cli"
else
  fail "building the native plakt-cli to compare with failed (log: $native_build.log)"
fi

# run_cli_check NAME SCRIPT ARGS...: a check script that ends with
# "NAME: N passed, N failed", its counts added to the stage's.
run_cli_check() {
  local name="$1" script="$2" log line
  shift 2
  log="$(mktemp)"
  bash "$script" "$@" </dev/null 2>&1 | tee "$log"
  line="$(grep -E "^$name: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n 1)"
  rm -f "$log"
  if [ -z "$line" ]; then
    fail "$(basename "$script") printed no result"
  else
    passed=$((passed + $(sed -E 's/^[a-z-]+: ([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")))
  fi
}
# Folders and files named outside the ANSI code page.
run_cli_check windows-paths "$root/tests/cli/windows_paths_check.sh" "$build" $native_cli
# PNG out and in: extract --png, create and rebuild from PNGs.
if [ -n "$native_cli" ]; then
  run_cli_check windows-pictures "$root/tests/cli/windows_pictures_check.sh" "$build" "$native_cli"
fi

# --- the host-level suite in a Windows process ----------------------------
# Twice: as the module runs on processors with SSSE3 (which the emulator has),
# then with PLAKT_NO_SSSE3 set, so that the module's code for processors
# without it runs in a Windows process too.
run_host_suite() {
  local label="$1" log status ran suite_passed suite_failed
  shift
  log="$(mktemp)"
  (cd "$build" && env "$@" PLAKT_WIN32_TIMEOUT="${PLAKT_WIN32_TIMEOUT:-900}" bash "$runner" plakt_host_tests.exe \
    --module=plakt.spi) </dev/null 2>&1 | tr -d '\r' | tee "$log"
  status=${PIPESTATUS[0]}
  ran="$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran\..*/\1/p' "$log" | tail -n 1)"
  suite_passed="$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -n 1)"
  suite_failed="$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:.*/\1/p' "$log" | tail -n 1)"
  rm -f "$log"

  if [ -z "$ran" ]; then
    case "$status" in
      124) fail "Wine failure: the suite ($label) timed out under Wine after ${PLAKT_WIN32_TIMEOUT:-900} s (exit code 124) and printed no result" ;;
      125) fail "Wine failure: scripts/win32/run.sh could not run the suite ($label; exit code 125: Wine, its prefix or the emulator is not working)" ;;
      *) fail "Wine or suite failure: the suite ($label) printed no result line (exit code $status); it crashed or Wine could not start it" ;;
    esac
    return
  fi
  if [ "$ran" -eq 0 ]; then
    fail "the host suite ($label) ran no test"
    return
  fi
  passed=$((passed + ${suite_passed:-0}))
  failed=$((failed + ${suite_failed:-0}))
  if [ "$status" -ne 0 ] && [ "${suite_failed:-0}" -eq 0 ]; then
    fail "the host suite ($label) exited with code $status although no test failed"
  fi
  echo "windows: host suite under Wine, $label: $ran tests ran, ${suite_passed:-0} passed, ${suite_failed:-0} failed"
}
run_host_suite "as the processor allows"
run_host_suite "without the SSSE3 kernels" PLAKT_NO_SSSE3=1
finish

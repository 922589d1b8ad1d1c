#!/usr/bin/env bash
# Runs a Windows console program (32- or 64-bit) under Wine and passes its
# standard input, output and error and its exit code through:
#
#   bash scripts/win32/run.sh PROGRAM.exe [ARGS...]
#
# The program runs in the current folder. Exit status: the program's (Wine
# reports an unhandled access violation as 5), 124 when it ran longer than
# PLAKT_WIN32_TIMEOUT seconds (default 900), 125 when the runner could not
# run it. Whatever is missing is set up first, as setup.sh does. One program
# runs at a time in the prefix; when this returns, no Wine process of the
# prefix is left, so `run.sh x.exe | tail` never hangs on a pipe that a
# leftover Wine service holds open. Under qemu the program finds
# PLAKT_WIN32_EMULATED=1 in its environment.
set -uo pipefail

# CI may start us with standard streams closed: Wine must not take those
# descriptors for its own files.
{ : <&0; } 2>/dev/null || exec 0</dev/null
{ : >&1; } 2>/dev/null || exec 1>/dev/null
{ : >&2; } 2>/dev/null || exec 2>/dev/null

source "$(dirname "$0")/common.sh"
[ $# -ge 1 ] || win32_fail "usage: run.sh PROGRAM.exe [ARGS...]"
timeout_seconds="${PLAKT_WIN32_TIMEOUT:-900}"
case "$timeout_seconds" in '' | *[!0-9]*) win32_fail "PLAKT_WIN32_TIMEOUT must be a number of seconds" ;; esac

prepare_win32
# Under qemu 7.2 the emulator loads the 32-bit Linux libraries just below
# 1 GB, in the middle of the 2 GB a Windows program sees: no allocation over
# about 500 MiB can succeed there, as it would on Windows. Tests that need
# one learn it from this variable, which Wine passes into the program.
[ "$i386_case" != qemu ] || export PLAKT_WIN32_EMULATED=1
lock_prefix
wine_environment
ensure_prefix

trap 'stop_wine_server; exit 130' INT
trap 'stop_wine_server; exit 143' TERM
trap 'stop_wine_server; exit 129' HUP

# The server and Wine's services start here, on /dev/null, so that none of
# them inherits the caller's output. Should this script be killed, they still
# end 30 s after the last program.
"$wine_server" -p30 </dev/null >/dev/null 2>&1 9>&-
timeout -k 10 300 "$wine_loader" wineboot </dev/null >/dev/null 2>&1 9>&-

program="$1"
shift
[ ! -f "$program" ] || program="$(readlink -f -- "$program")"
timeout -k 10 "$timeout_seconds" "$wine_loader" "$program" "$@" 9>&-
status=$?
[ "$status" -ne 124 ] || win32_say "$program ran longer than $timeout_seconds s and was stopped"
stop_wine_server
exit "$status"

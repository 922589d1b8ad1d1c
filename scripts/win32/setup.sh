#!/usr/bin/env bash
# Sets up the Windows runner (run.sh) on a Debian amd64 machine, as root:
# installs Wine with the i386 architecture, finds out how this machine runs
# 32-bit code (natively, or through qemu-i386 registered with binfmt_misc,
# which it then installs and registers, with the qemu fixes built), and
# creates the runner's Wine prefix. Safe to run again: what is there is kept.
# Exit status 0 when ready, 125 with a one-line reason when not.
set -uo pipefail
source "$(dirname "$0")/common.sh"

prepare_win32
case "$i386_case" in
  native) how="natively" ;;
  qemu) how="under qemu-i386 (binfmt_misc), with the qemu fixes preloaded" ;;
  *) how="through another emulator registered with binfmt_misc" ;;
esac
lock_prefix
wine_environment
ensure_prefix
win32_say "ready: 32-bit programs run $how; Wine prefix $wine_prefix"

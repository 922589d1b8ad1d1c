#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine:
# Debian packages by name, then Wine (through the shared run-win32 helper) for
# running the 32-bit module in a real Windows process.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  libpng-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

if [ "${PLAKT_SKIP_WINE:-0}" != "1" ]; then
  runner="$here/../shared/tools/run-win32.sh"
  if [ -x "$runner" ] || [ -f "$runner" ]; then
    bash "$runner" --setup-only
  else
    echo "install-deps: ../shared/tools/run-win32.sh not found; the Windows tests cannot run" >&2
    exit 1
  fi
fi

#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine:
# Debian packages by name, then the Windows runner (scripts/win32/setup.sh:
# Wine, and qemu where the kernel cannot run 32-bit code) for running the
# 32-bit module in a real Windows process. PLAKT_SKIP_WINE=1 leaves Wine out.
# dpkg-dev unpacks the zlib and libpng sources that plakt-cli.exe and the
# page build from (scripts/fetch-png-sources.sh). The page (web/) needs
# Debian's emscripten and, for its tests, Debian's chromium with node and
# npm; PLAKT_SKIP_WEB=1 leaves them out.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  libpng-dev dpkg-dev
)
if [ "${PLAKT_SKIP_WEB:-0}" != "1" ]; then
  packages+=(emscripten chromium)
  # The machine's own node (with its npm) where it has one; else Debian's.
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" </dev/null
fi

if [ "${PLAKT_SKIP_WINE:-0}" != "1" ]; then
  bash "$here/scripts/win32/setup.sh"
fi

#!/usr/bin/env bash
# Builds the Windows release package, dist/plakt-VERSION-win32.zip: one folder
# plakt-VERSION-win32/ with plakt.spi and plakt-cli.exe (cross-built with
# MinGW-w64, release build, stripped, carrying their version resources;
# plakt-cli.exe with zlib and libpng built in from their Debian sources),
# README.md and LICENSE. VERSION is the project version, set in one place:
# project(plakt VERSION ...) in CMakeLists.txt. Installs what the build needs
# first (not Wine) and prints the path of the zip.
#
#   PLAKT_BUILD_ROOT  folder of the build folders (default build/); the
#                     Windows build is $PLAKT_BUILD_ROOT/win32
#   PLAKT_DIST_DIR    where the zip is written (default dist/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PLAKT_BUILD_ROOT:-$root/build}/win32"
dist="${PLAKT_DIST_DIR:-$root/dist}"

PLAKT_SKIP_WINE=1 bash "$root/scripts/install-deps.sh"
# zlib and libpng, built into plakt-cli.exe from their Debian sources.
png_sources="${PLAKT_BUILD_ROOT:-$root/build}/png-sources"
bash "$root/scripts/fetch-png-sources.sh" "$png_sources"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPLAKT_PNG_SOURCES="$png_sources" >/dev/null
cmake --build "$build" -j"$(nproc)" --target plakt plakt-cli
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package: no project version in $build/CMakeCache.txt" >&2; exit 1; }

name="plakt-$version-win32"
mkdir -p "$dist"
# Made aside and renamed into place: an interrupted run never leaves a
# partial zip under the final name.
stage="$(mktemp -d "$dist/.$name.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$build/plakt.spi" "$build/cli/plakt-cli.exe" "$root/README.md" "$root/LICENSE" "$stage/$name/"
(cd "$stage" && cmake -E tar cf "$name.zip" --format=zip "$name")
mv -f "$stage/$name.zip" "$dist/$name.zip"
echo "package: $dist/$name.zip"

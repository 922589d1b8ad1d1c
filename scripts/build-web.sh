#!/usr/bin/env bash
# Builds the page: build/web/plakt.html, one file holding the page, its
# style, its script, the worker and the library as WebAssembly. It opens
# from disk (file://) or from any static server and reads files offline.
#
# Installs what it needs (scripts/install-deps.sh: Debian's emscripten and
# dpkg-dev among the rest), unpacks the Debian source packages of zlib and
# libpng (the versions plakt-cli links, for the same PNG bytes) into
# build/web-deps once, and builds with emscripten in build/web-wasm (Debian's
# emscripten brings its system libraries built).
#
#   PLAKT_BUILD_ROOT   folder of the build folders (default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${PLAKT_BUILD_ROOT:-$root/build}"
deps="$build_root/web-deps"
wasm_build="$build_root/web-wasm"
out="$build_root/web"

PLAKT_SKIP_WINE=1 bash "$root/scripts/install-deps.sh"

# Debian's emscripten runs its JavaScript tools with the system's node,
# which must find Debian's node modules (acorn).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# fetch_source PACKAGE FOLDER: the Debian source of PACKAGE, unpacked as
# $deps/FOLDER, through an apt state of its own (the machine's sources as
# deb-src), so that the machine's apt configuration stays as it is.
fetch_source() {
  local package="$1" folder="$2"
  [ -d "$deps/$folder" ] && return 0
  local apt="$deps/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources" "$deps/download"
  if [ ! -f "$apt/updated" ]; then
    : > "$apt/sources/debian-src.sources"
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      sed -E 's/^Types:.*/Types: deb-src/' "$f" >> "$apt/sources/debian-src.sources"
      echo >> "$apt/sources/debian-src.sources"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list > "$apt/sources/debian-src.list"
    fi
  fi
  local options=(-o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                 -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/sources"
                 -o "APT::Sandbox::User=root")
  if [ ! -f "$apt/updated" ]; then
    apt-get "${options[@]}" update -qq
    touch "$apt/updated"
  fi
  # The version in the release itself: the source of a security update may
  # not be served; the deflate stream does not differ between them.
  local release
  release="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  (cd "$deps/download" && apt-get "${options[@]}" source -qq --download-only "$package/$release")
  local dsc
  dsc="$(ls "$deps/download/${package}"_*.dsc | head -n 1)"
  rm -rf "$deps/$folder.tmp"
  dpkg-source --no-check -x "$dsc" "$deps/$folder.tmp" >/dev/null
  mv "$deps/$folder.tmp" "$deps/$folder"
}
fetch_source zlib zlib
fetch_source libpng1.6 libpng

emcmake cmake -S "$root" -B "$wasm_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPLAKT_TESTS=OFF -DPLAKT_WERROR=ON -DPLAKT_WEB_DEPS="$deps" >/dev/null
cmake --build "$wasm_build" -j4 --target plakt-web

mkdir -p "$out"
node "$root/web/assemble.mjs" "$root/web" "$wasm_build/web/plakt-web.js" "$out/plakt.html"
echo "web: built $out/plakt.html"

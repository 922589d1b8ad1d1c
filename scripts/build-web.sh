#!/usr/bin/env bash
# Builds the page: build/web/plakt.html, one file holding the page, its
# style, its script, the worker and the library as WebAssembly. It opens
# from disk (file://) or from any static server and reads files offline.
#
# Installs what it needs (scripts/install-deps.sh: Debian's emscripten and
# dpkg-dev among the rest), unpacks the Debian source packages of zlib and
# libpng (the versions plakt-cli links, for the same PNG bytes) into
# build/png-sources once (scripts/fetch-png-sources.sh), and builds with
# emscripten in build/web-wasm (Debian's emscripten brings its system
# libraries built).
#
#   PLAKT_BUILD_ROOT   folder of the build folders (default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${PLAKT_BUILD_ROOT:-$root/build}"
deps="$build_root/png-sources"
wasm_build="$build_root/web-wasm"
out="$build_root/web"

PLAKT_SKIP_WINE=1 bash "$root/scripts/install-deps.sh"

# Debian's emscripten runs its JavaScript tools with the system's node,
# which must find Debian's node modules (acorn).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

bash "$root/scripts/fetch-png-sources.sh" "$deps"

emcmake cmake -S "$root" -B "$wasm_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPLAKT_TESTS=OFF -DPLAKT_WERROR=ON -DPLAKT_PNG_SOURCES="$deps" >/dev/null
cmake --build "$wasm_build" -j4 --target plakt-web

mkdir -p "$out"
node "$root/web/assemble.mjs" "$root/web" "$wasm_build/web/plakt-web.js" "$out/plakt.html"
echo "web: built $out/plakt.html"

#!/usr/bin/env bash
# Unpacks the Debian source packages of zlib and libpng (the release's
# versions, the ones the native plakt-cli links, so that every build writes
# the same PNG bytes) as FOLDER/zlib and FOLDER/libpng, once: a folder that
# holds them already is left as it is. The builds that cannot link Debian's
# libraries (the page with emscripten, plakt-cli.exe with MinGW-w64) compile
# them from here (cmake/png_sources.cmake).
#
#   bash scripts/fetch-png-sources.sh FOLDER
#
# Needs dpkg-dev (scripts/install-deps.sh installs it). The sources come
# through an apt state of its own under FOLDER/apt (the machine's sources as
# deb-src), so that the machine's apt configuration stays as it is.
set -euo pipefail
deps="${1:?usage: fetch-png-sources.sh FOLDER}"
mkdir -p "$deps"
deps="$(cd "$deps" && pwd)"  # apt takes its folders as absolute paths

fetch_source() {  # PACKAGE FOLDER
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

#!/usr/bin/env bash
# The main job: on a fresh Debian machine, installs what the build needs,
# builds plakt-cli with the module (native release build), lists the bundled
# sample files and extracts their bitmaps as PNG and BMP into out/sample/.
#   PLAKT_BUILD_ROOT  folder of the build folders (default build/); the build
#                     is $PLAKT_BUILD_ROOT/release
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# Wine is only for the Windows tests; the main job does not need it.
PLAKT_SKIP_WINE=1 bash scripts/install-deps.sh

build="${PLAKT_BUILD_ROOT:-$root/build}/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target plakt-cli

cli="$build/cli/plakt-cli"
out="$root/out/sample"
for sample in sample sample-rom; do
  echo
  echo "== samples/$sample.mbm =="
  "$cli" list "samples/$sample.mbm"
  # --force: running the job again replaces what the last run wrote.
  "$cli" extract "samples/$sample.mbm" -o "$out/$sample" --force
  "$cli" extract "samples/$sample.mbm" -o "$out/$sample" --force --png
done

echo
echo "Done. The bitmaps of both samples, as PNG and BMP:"
echo "  $out/sample/      (file-store layout: 0.png ... 5.png, 0.bmp ... 5.bmp)"
echo "  $out/sample-rom/  (ROM-image layout:  0.png ... 5.png, 0.bmp ... 5.bmp)"
echo "List or extract any MBM file with: $cli list FILE.mbm / $cli extract FILE.mbm -o DIR [--png]"

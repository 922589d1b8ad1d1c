#!/usr/bin/env bash
# The page's tests in a real browser (Debian's chromium, driven by
# puppeteer-core from web/test/package-lock.json): builds the page
# (scripts/build-web.sh) and a release plakt-cli with the test-file maker
# (build/web-native), makes the test files with the project's MBM writer,
# and runs web/test/run-tests.mjs, which compares what the page shows and
# saves with plakt-cli's listing and extraction of the same files. Tests on
# the real corpus skip, saying so, when ../shared/corpus is not beside the
# checkout. Ends with one line "web: N passed, N failed, N skipped".
#
#   PLAKT_BUILD_ROOT   folder of the build folders (default build/)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${PLAKT_BUILD_ROOT:-$root/build}"
native="$build_root/web-native"

give_up() {
  echo "web: $1"
  echo "web: 0 passed, 1 failed"
  exit 1
}

bash "$root/scripts/build-web.sh" || give_up "building the page failed"
{ cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLAKT_TESTS=OFF -DPLAKT_WERROR=ON >/dev/null &&
  cmake --build "$native" -j4 --target plakt-cli plakt-web-fixtures; } || give_up "building plakt-cli for the tests failed"

# puppeteer-core as the lock file names it, once (and again when the lock changes).
lock="$root/web/test/package-lock.json"
stamp="$root/web/test/node_modules/.plakt-lock"
if [ ! -f "$stamp" ] || ! cmp -s "$lock" "$stamp"; then
  (cd "$root/web/test" && npm ci --no-audit --no-fund --silent) || give_up "installing puppeteer-core failed"
  cp "$lock" "$stamp"
fi

fixtures="$(mktemp -d)"
trap 'rm -rf "$fixtures"' EXIT
"$native/web/plakt-web-fixtures" "$fixtures" --large || give_up "making the test files failed"

node "$root/web/test/run-tests.mjs" --page "$build_root/web/plakt.html" --cli "$native/cli/plakt-cli" \
  --fixtures "$fixtures" --corpus "$root/../shared/corpus"

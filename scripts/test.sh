#!/usr/bin/env bash
# Sets everything up and runs every test: the page's tests, the core tests (also under the
# sanitizers) and the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh dev
scripts/build.sh asan

status=0
if [[ -f ui/package.json ]]; then
  (cd ui && npm test) || status=1
fi
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j2 || status=1
scripts/with-session.sh ctest --preset dev -j2 || status=1
exit $status

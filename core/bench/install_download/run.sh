#!/bin/sh
# Builds the download benchmark optimised and runs it once.
#   core/bench/install_download/run.sh [size in MiB, default 1024] [rounds, default 2]
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
build="$root/build/bench-install-download"
[ -f "$root/build/dev-keys/ca.pem" ] || "$root/scripts/dev-keys.sh"
cmake --preset dev -B "$build" -DCMAKE_BUILD_TYPE=Release -DNB_BUILD_BENCHMARKS=ON \
      -DNB_BUILD_SHELL=OFF >/dev/null
cmake --build "$build" --target install-download-bench -j2
NB_SOURCE_DIR="$root" "$build/core/bench/install_download/install-download-bench" "${1:-1024}" "${2:-2}"

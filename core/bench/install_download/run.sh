#!/bin/sh
# Builds the download benchmark optimised and runs it once: a 1 GiB image downloaded twice from
# the local HTTPS service through the installer's download step, with curl alone and with
# `curl | tee file | sha256sum`, each with its throughput and CPU seconds per GiB.
#   core/bench/install_download/run.sh [size in MiB, default 1024] [rounds, default 2]
# NB_BENCH_BUILD_DIR: an optimised tree that scripts/bench.sh has configured; used as it is.
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
build="${NB_BENCH_BUILD_DIR:-$root/build/bench-install-download}"
[ -f "$root/build/dev-keys/ca.pem" ] || "$root/scripts/dev-keys.sh"
if [ -z "${NB_BENCH_BUILD_DIR:-}" ]; then
  cmake --preset dev -B "$build" -DCMAKE_BUILD_TYPE=Release -DNB_BUILD_BENCHMARKS=ON \
        -DNB_BUILD_SHELL=OFF >/dev/null
fi
cmake --build "$build" --target install-download-bench -j"$(nproc)" >&2
NB_SOURCE_DIR="$root" "$build/core/bench/install_download/install-download-bench" "${1:-1024}" "${2:-2}"

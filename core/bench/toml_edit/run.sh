#!/bin/sh
# Builds the config.toml edit benchmark optimised and runs it once: rewriting config.toml with
# the Nimbara provider next to one toml++ parse of the same file, for 1 to 8 MiB files (Google
# Benchmark). Arguments are passed to the benchmark program (for example
# --benchmark_repetitions=3).
# NB_BENCH_BUILD_DIR: an optimised tree that scripts/bench.sh has configured; used as it is.
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
build="${NB_BENCH_BUILD_DIR:-$root/build/bench-toml-edit}"
[ -f "$root/build/dev-keys/ca.pem" ] || "$root/scripts/dev-keys.sh"
if [ -z "${NB_BENCH_BUILD_DIR:-}" ]; then
  cmake --preset dev -B "$build" -DCMAKE_BUILD_TYPE=Release -DNB_BUILD_BENCHMARKS=ON \
        -DNB_BUILD_SHELL=OFF -DNB_BUILD_TESTS=OFF >/dev/null
fi
# Compile errors stay visible; the progress lines go with them to the diagnostics.
cmake --build "$build" --target bench_toml_edit -j"$(nproc)" >&2
"$build/core/bench/toml_edit/bench_toml_edit" --benchmark_color=false "$@"

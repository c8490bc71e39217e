#!/bin/sh
# Builds the config.toml edit benchmark optimised and runs it once. Arguments are passed to the
# benchmark program (for example --benchmark_repetitions=3).
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
build="$root/build/bench-toml-edit"
[ -f "$root/build/dev-keys/ca.pem" ] || "$root/scripts/dev-keys.sh"
cmake --preset dev -B "$build" -DCMAKE_BUILD_TYPE=Release -DNB_BUILD_BENCHMARKS=ON \
      -DNB_BUILD_SHELL=OFF -DNB_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_toml_edit -j2 >/dev/null
"$build/core/bench/toml_edit/bench_toml_edit" --benchmark_color=false "$@"

#!/usr/bin/env bash
# Builds the page and the core for one preset (default: dev), or only the named targets:
#
#   scripts/build.sh [preset] [target...]
#
# Before anything is built it checks what a fresh clone lacks, and names the command that adds
# it. The page is rebuilt only when one of its sources is newer than dist/, and the preset is
# configured only when its build tree is missing or older than the presets file; otherwise the
# build tool itself notices changed CMake files.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
preset=${1:-dev}
shift || true

missing() { echo "build: $1; run $2 first" >&2; exit 1; }

for tool in cmake ninja pkg-config c++ node npm; do
  command -v "$tool" >/dev/null || missing "'$tool' is not installed" scripts/setup.sh
done
if [[ -f ui/package.json ]]; then
  [[ -x ui/node_modules/.bin/tsc && -x ui/node_modules/.bin/vite ]] ||
    missing "the page's tools are not installed (ui/node_modules)" scripts/setup.sh
  node ui/scripts/ensure-build.mjs
fi
if [[ $preset != release ]]; then
  [[ -f build/dev-keys/update.pub && -f build/dev-keys/ca.pem ]] ||
    missing "the development keys are missing (build/dev-keys)" scripts/dev-keys.sh
fi

tree=build/$preset
if [[ ! -f $tree/build.ninja || CMakePresets.json -nt $tree/CMakeCache.txt ]]; then
  cmake --preset "$preset" >/dev/null ||
    missing "CMake could not configure build/$preset (a library or tool it names may be missing)" \
      scripts/setup.sh
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"

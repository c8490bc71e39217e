#!/usr/bin/env bash
# Builds the page and the core for one preset (default: dev).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
preset=${1:-dev}
if [[ -f ui/package.json ]]; then
  (cd ui && npm run --silent build)
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

#!/usr/bin/env bash
# Page development: serves ui/ from the Vite dev server on 127.0.0.1:1420 and opens a launcher
# built to load its page from there (hot reload), against the local development service.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
scripts/setup.sh
(cd ui && npm run build >/dev/null)
cmake --preset dev -B build/dev-ui -DNB_DEV_SERVER_URL=http://127.0.0.1:1420/ >/dev/null
cmake --build build/dev-ui --target nb-agent nb_dev_service
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
(cd ui && npm run dev >/dev/null 2>&1) &
pids+=($!)
build/dev-ui/core/tests/dev_service/nb_dev_service --port 47801 --certs build/dev-keys >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -s -o /dev/null http://127.0.0.1:1420/ && break; sleep 0.1; done
build/dev-ui/core/launcher/nb-agent

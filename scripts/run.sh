#!/usr/bin/env bash
# Sets everything up, starts the local development service and opens the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
scripts/setup.sh
scripts/build.sh dev
service=build/dev/core/tests/dev_service/nb_dev_service
service_pid=
if [[ -x $service ]]; then
  "$service" --port 47801 --certs build/dev-keys >/dev/null 2>&1 &
  service_pid=$!
  trap 'kill $service_pid 2>/dev/null || true' EXIT
fi
build/dev/core/launcher/nb-agent

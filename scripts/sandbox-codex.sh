#!/usr/bin/env bash
# Runs the real Codex CLI (the newest release scripts/codex pins) on what a launch in the development
# sandbox wrote, against the development service, and shows its answer:
#
#   scripts/sandbox-codex.sh [prompt]
#
# Run it after a launch with scripts/run.sh ("启动GPT"). Codex reads the sandbox's config.toml
# and model catalog (HOME and CODEX_HOME are the sandbox's, never yours), sends its request with
# the saved key to the service on https://localhost:47801 and prints the streamed answer, which
# names the model the configuration chose. While scripts/run.sh still runs, its service answers;
# otherwise this script starts one for the run and stops it afterwards. Any request of Codex's
# to another host goes to a proxy address where nothing listens, so nothing leaves the machine.
# The first run installs the pinned releases (scripts/setup.sh codex, about 800 MB unpacked).
#
# Settings (environment):
#   NB_DEV_SANDBOX   the sandbox folder (default build/dev/sandbox)
set -euo pipefail
cd "$(dirname "$0")/.."

port=47801
tree=build/dev
service=$tree/core/tests/dev_service/nb_dev_service
log=$tree/sandbox-codex-service.log
sandbox=$(realpath -m "${NB_DEV_SANDBOX:-$tree/sandbox}")
home=$sandbox/home
# The pins are the dependencies codex-<version> of scripts/codex/package.json.
newest=$(grep -o '"codex-[0-9][^"]*"' scripts/codex/package.json | tr -d '"' | sort -V | tail -n 1)
codex=scripts/codex/node_modules/$newest/bin/codex.js
prompt=${1:-Say hello to the NB Agent sandbox.}

say() { echo "sandbox-codex: $*" >&2; }
die() { say "$*"; exit 1; }

if ! grep -qs '^model_provider = "custom"' "$home/.codex/config.toml"; then
  die "no launch in the sandbox $sandbox yet: run scripts/run.sh, paste a key and press 启动GPT first"
fi
[[ -x $codex ]] || { say "installing the pinned Codex CLI releases (once)"; scripts/setup.sh codex >&2; }
[[ -f build/dev-keys/ca.pem ]] || scripts/dev-keys.sh >&2

answers() {
  [[ $(curl -s -o /dev/null -w '%{http_code}' --max-time 2 --cacert build/dev-keys/ca.pem \
    "https://localhost:$port/v1/usage" || true) == 401 ]]
}
if answers; then
  say "using the development service that answers on https://localhost:$port"
else
  if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" ||
     curl -s -o /dev/null --max-time 2 -k "https://127.0.0.1:$port/"; then
    die "port $port is taken by another program; the development service needs it"
  fi
  [[ -x $service ]] || scripts/build.sh dev nb_dev_service >&2
  mkdir -p "$(dirname "$log")"
  "$service" --port "$port" --certs build/dev-keys >"$log" 2>&1 &
  service_pid=$!
  trap 'kill $service_pid 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    answers && break
    kill -0 "$service_pid" 2>/dev/null || die "the development service stopped: $(tail -n 3 "$log")"
    sleep 0.1
  done
  answers || die "the development service does not answer on port $port (see $log)"
  say "started the development service on https://localhost:$port (log: $log)"
fi

say "real Codex $("$codex" --version 2>/dev/null | awk '{print $NF}') in $home"
dead_proxy=http://127.0.0.1:9
mkdir -p "$sandbox/work"
cd "$sandbox/work"
env HOME="$home" CODEX_HOME="$home/.codex" \
  CODEX_CA_CERTIFICATE="$OLDPWD/build/dev-keys/ca.pem" \
  HTTPS_PROXY=$dead_proxy HTTP_PROXY=$dead_proxy ALL_PROXY=$dead_proxy \
  NO_PROXY=localhost,127.0.0.1 \
  "$OLDPWD/$codex" exec --strict-config --skip-git-repo-check "$prompt" </dev/null

#!/usr/bin/env bash
# Makes or refreshes the development sandbox that scripts/run.sh starts the launcher in, and
# prints the environment the launcher needs there, one NAME=value a line:
#
#   scripts/sandbox.sh [build tree] [sandbox folder]      (default build/dev, <tree>/sandbox)
#
# The sandbox is a throwaway home (HOME, CODEX_HOME, the XDG folders, the keyring's data), a
# machine-wide Applications folder, a temporary folder, the stand-in Codex program and a copy of
# the launcher in its installed layout, which the sandbox's update replaces. Each call copies
# the current build in again; everything else stays until the folder is removed.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/dev}
sandbox=$(realpath -m "${2:-$tree/sandbox}")

launcher=$tree/core/launcher/nb-agent
stand_in=$tree/core/dev/nb-dev-codex
for built in "$launcher" "$stand_in"; do
  [[ -x $built ]] || { echo "sandbox: $built is not built (scripts/build.sh dev nb_dev_sandbox)" >&2; exit 1; }
done

home=$sandbox/home
app=$sandbox/app/nimbara-ai-assistant
mkdir -p "$home/.codex" "$home/.config" "$home/.cache" "$home/.local/share" \
  "$sandbox/Applications" "$sandbox/tmp" "$sandbox/bin" "$sandbox/run" "$app"
chmod 700 "$home" "$home/.codex"
install -m 0755 "$stand_in" "$sandbox/bin/nb-dev-codex"
version=$(sed -n 's/^project(nb_agent VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
install -m 0755 "$launcher" "$app/nimbara-ai-assistant.new"
mv -f "$app/nimbara-ai-assistant.new" "$app/nimbara-ai-assistant"
sed -e "s|@IDENTIFIER@|com.nimbara.ai-assistant|g" -e "s|@VERSION@|$version|g" \
  packaging/linux/identity.json.in >"$app/identity.json"

cat <<ENV
NB_DEV_SANDBOX=$sandbox
NB_SANDBOX_LAUNCHER=$app/nimbara-ai-assistant
HOME=$home
CODEX_HOME=$home/.codex
XDG_CONFIG_HOME=$home/.config
XDG_CACHE_HOME=$home/.cache
XDG_DATA_HOME=$home/.local/share
NB_SESSION_DATA=$home/.local/share
TMPDIR=$sandbox/tmp
ENV

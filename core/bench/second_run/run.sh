#!/usr/bin/env bash
# How long scripts/run.sh takes, with nothing changed since its last run, from its start until
# the launcher's window shows its page (target: under 15 s). It runs the script once to bring
# everything up to date, then NB_BENCH_RUNS more times (default 3), each in a private display
# session so that the moment the page shows is the script's own "screenshot" line, and ends
# each run there. Needs port 47801 free, like scripts/run.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$root"
runs=${NB_BENCH_RUNS:-3}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Prints the seconds until the page showed, or fails.
one_run() {
  local start pid status=1
  start=$(date +%s.%N)
  env -u DISPLAY -u WAYLAND_DISPLAY NB_RUN_SCREENSHOT="$log.png" setsid scripts/run.sh >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1200); do
    if grep -q "^run: screenshot of the window" "$log"; then
      awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f\n", b - a }'
      status=0
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$log.png"
  [[ $status == 0 ]] || { echo "scripts/run.sh did not show the window:" >&2; tail -n 20 "$log" >&2; }
  return $status
}

first=$(one_run)
echo "first run (brings the build up to date): $first s"
times=()
for ((i = 0; i < runs; i++)); do times+=("$(one_run)"); done
printf '%s\n' "${times[@]}" | sort -g | awk -v all="${times[*]}" '{ v[NR] = $1 } END {
  printf "second run, nothing changed: median %.1f s until the page shows (runs: %s; target: under 15 s)\n",
    (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), all }'

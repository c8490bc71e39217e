# Sourced by scripts/test.sh: runs its phases, each into a log of its own, and prints each log
# whole when its phase ends, so that phases running side by side never mix their lines. At the
# end a table gives every phase's wall time, processor time (user and system, of all its
# processes) and result, so that anyone can see what a change to the test command costs: phases
# run side by side, so the processor time is what a phase takes from the others.
#
#   phase NAME CMD...        runs CMD and waits for it; returns its exit status
#   phase_start NAME CMD...  runs CMD in the background
#   phase_wait NAME...       waits for those background phases; fails when any of them failed
#   phase_skip NAME WHY      records a phase that could not run (it counts as failed)
#   phase_table              prints the table; fails when any phase failed or was skipped
#
# PHASE_LOGS names the folder for the logs (emptied first by phase_init).

phase_init() {
  rm -rf "$PHASE_LOGS"
  mkdir -p "$PHASE_LOGS"
  phase_names=()
  declare -gA phase_pids=()
  phase_began=$EPOCHREALTIME
}

phase_file() { echo "$PHASE_LOGS/$(printf '%s' "$1" | tr -c 'A-Za-z0-9._-' '_')"; }

# Seconds since $1 (an EPOCHREALTIME), to a tenth.
phase_since() {
  local now=$EPOCHREALTIME
  awk -v a="$1" -v b="$now" 'BEGIN { printf "%.1f", b - a }'
}

# The seconds of processor time in the output of `times` ("1m2.500s 0m0.250s" a line: user and
# system, the shell's own on the first line, its children's on the second), to a tenth.
phase_cpu() {
  tr 'ms' '  ' | awk '{ s += $1 * 60 + $2 + $3 * 60 + $4 } END { if (NR) printf "%.1f", s; else exit 1 }'
}

phase_run() {
  local name=$1 file status=0 start=$EPOCHREALTIME seconds word
  shift
  file=$(phase_file "$name")
  # Its own process, so that `set -e` inside a phase's function stops that phase at its first
  # failing command (bash ignores it in a function whose status is tested).
  # On its way out, however it ends, it notes the processor time of the processes it waited for.
  (
    trap 'times >"$file.times"' EXIT
    "$@"
  ) </dev/null >"$file.log" 2>&1 &
  wait $! || status=$?
  seconds=$(phase_since "$start")
  echo "$status $seconds $(phase_cpu <"$file.times" 2>/dev/null || echo -)" >"$file.result"
  word=ok
  ((status == 0)) || word="FAILED (exit status $status)"
  {
    flock 9
    printf '\n=== %s: %s after %ss ===\n' "$name" "$word" "$seconds"
    cat "$file.log"
  } 9>"$PHASE_LOGS/.print-lock"
  return "$status"
}

phase_announce() {
  phase_names+=("$1")
  { flock 9; printf -- '--- %s: started at %ss\n' "$1" "$(phase_since "$phase_began")"; } 9>"$PHASE_LOGS/.print-lock"
}

phase() {
  phase_announce "$1"
  phase_run "$@"
}

phase_start() {
  phase_announce "$1"
  phase_run "$@" &
  phase_pids[$1]=$!
}

phase_wait() {
  local name failed=0
  for name in "$@"; do
    wait "${phase_pids[$name]}" || failed=1
  done
  return "$failed"
}

phase_skip() {
  phase_names+=("$1")
  echo "skipped $2" >"$(phase_file "$1").result"
  { flock 9; printf '\n=== %s: not run, %s ===\n' "$1" "$2"; } 9>"$PHASE_LOGS/.print-lock"
}

phase_table() {
  local name result status seconds cpu failed=0 width=13 total
  for name in "${phase_names[@]}"; do ((${#name} > width)) && width=${#name}; done
  printf '\n%-*s  %8s  %8s  %s\n' "$width" phase seconds "cpu s" result
  for name in "${phase_names[@]}"; do
    result=$(cat "$(phase_file "$name").result" 2>/dev/null || echo "unfinished - -")
    if [[ $result == skipped* ]]; then
      printf '%-*s  %8s  %8s  %s\n' "$width" "$name" - - "not run: ${result#skipped }"
      failed=1
      continue
    fi
    read -r status seconds cpu <<<"$result"
    if [[ $status == 0 ]]; then
      printf '%-*s  %8s  %8s  %s\n' "$width" "$name" "$seconds" "$cpu" ok
    else
      printf '%-*s  %8s  %8s  %s\n' "$width" "$name" "$seconds" "$cpu" "FAILED ($status)"
      failed=1
    fi
  done
  # The whole command's processor time: every phase's and the shell's own.
  times >"$PHASE_LOGS/.times"  # in this shell: a pipe would ask a new process
  total=$(phase_cpu <"$PHASE_LOGS/.times")
  printf '%-*s  %8s  %8s  %s\n' "$width" "whole command" "$(phase_since "$phase_began")" "$total" \
    "$( ((failed)) && echo FAILED || echo ok)"
  return "$failed"
}

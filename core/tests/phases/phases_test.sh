#!/usr/bin/env bash
# Runs small made-up test commands through the phase runner and checks what a reader of the
# real one relies on: a failing phase, even one in the background, fails the command; each log
# is printed whole, not mixed with the lines of phases running beside it; a phase stops at its
# first failing command; the table names every phase with its wall time, processor time and
# result.
#
#   phases_test.sh <path of scripts/phases.sh>
set -uo pipefail
runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Writes a test command that runs the phases given as shell code and ends with the table.
command_with() {
  cat >"$work/command.sh" <<SCRIPT
set -euo pipefail
source "$runner"
PHASE_LOGS="$work/logs"
phase_init
lines() { for i in 1 2 3 4; do echo "\$1 line \$i"; sleep 0.1; done; }
stops() { echo "stops before"; false; echo "stops after"; }
status=0
$1
phase_table || status=1
exit \$status
SCRIPT
  bash "$work/command.sh" >"$work/out" 2>&1
}

# 1. Phases side by side, one of them failing in the background.
command_with '
phase_start "slow one" lines slow
phase_start "bad one" bash -c "echo bad output; exit 3"
phase_start "stopping one" stops
phase "fast one" lines fast
phase_wait "slow one" "bad one" "stopping one" || status=1'
status=$?
out=$(cat "$work/out")
((status != 0)) || fail "a failing background phase did not fail the command"
for who in slow fast; do
  # The header, then the phase's four lines with nothing between them.
  grep -A4 "^=== $who one: ok after [0-9.]*s ===\$" <<<"$out" | tail -n4 |
    diff - <(printf '%s line %s\n' "$who" 1 "$who" 2 "$who" 3 "$who" 4) >/dev/null ||
    fail "the log of '$who one' is not printed whole after its header"
done
grep -qx "=== bad one: FAILED (exit status 3) after [0-9.]*s ===" <<<"$out" ||
  fail "the failing phase's header does not give its exit status"
grep -q "stops before" <<<"$out" || fail "the stopping phase's output is missing"
! grep -q "stops after" <<<"$out" || fail "a phase went on past its failing command"
# Each row: the wall time, then the processor time, then the result.
for row in "slow one +[0-9.]+ +[0-9.]+ +ok" "bad one +[0-9.]+ +[0-9.]+ +FAILED \\(3\\)" \
  "stopping one +[0-9.]+ +[0-9.]+ +FAILED \\(1\\)" "fast one +[0-9.]+ +[0-9.]+ +ok" \
  "whole command +[0-9.]+ +[0-9.]+ +FAILED"; do
  grep -qE "^$row\$" <<<"$out" || fail "the table has no row matching '$row'"
done
[[ $(grep -cE '^(slow|bad|stopping|fast) one ' <<<"$out") == 4 ]] || fail "the table does not list each phase once"

# 2. Every phase passing: the command passes; a phase that could not run fails it.
command_with 'phase "only one" lines only'
status=$?
((status == 0)) || fail "a run whose phases all passed failed: $(cat "$work/out")"
grep -qE '^whole command +[0-9.]+ +[0-9.]+ +ok$' "$work/out" || fail "the passing run's table does not end with ok"
command_with 'phase "only one" lines only
phase_skip "later one" "what it needs did not build"'
status=$?
((status != 0)) || fail "a phase that could not run did not fail the command"
grep -qE '^later one +- +- +not run: what it needs did not build$' "$work/out" ||
  fail "the table does not say why a phase did not run"

# 3. The processor time is the phase's own work, not its wall time: a phase that computes
# shows it, one that only waits shows next to none.
command_with 'phase "busy one" awk "BEGIN { for (i = 0; i < 4e7; i++) s += i }"
phase "idle one" sleep 1'
busy=$(sed -nE 's/^busy one +[0-9.]+ +([0-9.]+) +ok$/\1/p' "$work/out")
idle=$(sed -nE 's/^idle one +([0-9.]+) +([0-9.]+) +ok$/\1 \2/p' "$work/out")
awk -v c="$busy" 'BEGIN { exit !(c >= 0.3) }' ||
  fail "a phase that computed shows '$busy' seconds of processor time: $(cat "$work/out")"
awk -v w="${idle% *}" -v c="${idle#* }" 'BEGIN { exit !(w >= 1 && c < 0.2) }' ||
  fail "a phase that waited shows '$idle' (wall, processor): $(cat "$work/out")"

((failures == 0)) && echo "phases: all checks passed"
exit $((failures != 0))

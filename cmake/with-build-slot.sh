#!/usr/bin/env bash
# Runs a compile (its arguments) once it holds one of the build slots that NB_BUILD_SLOTS
# names: a named pipe holding one byte per slot, as scripts/test.sh makes it. Every tree that
# the test command builds side by side draws from the same slots, so the machine runs as many
# compiles at once as it has cores, not one per core for each tree: a compiler sharing a core
# with others uses more processor time for the same work (a sixth more, measured with three
# per core). Without NB_BUILD_SLOTS the compile runs at once, as in any other build.
[[ -n ${NB_BUILD_SLOTS:-} && -p $NB_BUILD_SLOTS ]] || exec "$@"
exec 3<>"$NB_BUILD_SLOTS"
IFS= read -r -N 1 -u 3 slot || exec 3>&- "$@"
"$@" 3>&-
status=$?
printf '%s' "$slot" >&3
exit $status

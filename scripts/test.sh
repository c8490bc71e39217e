#!/usr/bin/env bash
# Sets everything up and runs every test: the page's tests, the core tests under
# AddressSanitizer/UndefinedBehaviorSanitizer (with the real Codex CLI reading what a launch
# writes), the concurrency tests under ThreadSanitizer, the
# real window under Xvfb and the crash tests in the development build, the layout check of the
# core's sources, the macOS check and actionlint on the GitHub workflows.
#
# The development and sanitizer trees are built one after the other, each with one compile job
# per core, and the ThreadSanitizer tree beside the page's set-up from the start; the checks and
# test suites run beside them as soon as what they need is built, and the builds and the macOS
# check run at a lower priority so that the tests are not starved of the processor. Every
# compile of every tree takes one of the run's build slots, one per core. Each phase
# writes to its own log under build/test-logs and is printed whole when it ends; a table of the
# phases and their times closes the run. A phase that fails fails the command, after everything
# that could still run has run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
source scripts/phases.sh
PHASE_LOGS=build/test-logs
phase_init
# Interrupted: stop the phases still running, show how far the run got and stop.
trap 'kill $(jobs -p) 2>/dev/null; phase_table >&2 || true; exit 130' INT TERM

# Builds one tree: configures it when it is missing or older than the presets file (otherwise
# ninja notices changed CMake files itself), then builds the named targets, or all.
build_tree() {
  local preset=$1 tree=build/$1 targets=()
  shift
  if [[ ! -f $tree/build.ninja || CMakePresets.json -nt $tree/CMakeCache.txt ]]; then
    cmake --preset "$preset" >/dev/null
  fi
  for target in "$@"; do targets+=(--target "$target"); done
  nice -n 10 cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
}

# One build slot per core, shared by every tree built side by side (cmake/with-build-slot.sh):
# a named pipe with a byte per slot, which each compile takes and gives back. The run holds it
# open, so the bytes outlive every compile.
export NB_BUILD_SLOTS=$PWD/$PHASE_LOGS/build-slots
mkfifo "$NB_BUILD_SLOTS"
exec 7<>"$NB_BUILD_SLOTS"
printf '%*s' "$(nproc)" '' >&7

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1

status=0
if ! phase "package set-up" scripts/setup.sh system; then
  phase_table || true
  exit 1
fi
# The pinned Codex CLI releases for the real-Codex rows, beside everything else (npm ci only when
# their lock file changed).
phase_start "codex set-up" scripts/setup.sh codex
# The ThreadSanitizer tree needs nothing of the page's: it builds while npm installs the page's
# packages and the page is built, when the processor would otherwise be half idle.
phase_start "tsan tree" build_tree tsan test_optional_models test_updates
phase_start "layout check" scripts/check-format.sh

page=ok
if ! phase "page packages" scripts/setup.sh page; then
  page=
  status=1
  phase_skip "workflow lint" "the page's packages (and actionlint) did not install"
  phase_skip "page build" "the page's packages did not install"
  phase_skip "page tests" "the page's packages did not install"
else
  # The Node.js 20 that the page's packages bring where the system's is older.
  source scripts/node-env.sh
  phase_start "workflow lint" node scripts/actionlint/lint.cjs .github/workflows/*.yml
  if [[ -f ui/package.json ]]; then
    if phase "page build" node ui/scripts/ensure-build.mjs; then
      phase_start "page tests" bash -c 'cd ui && npm test'
    else
      page=
      status=1
      phase_skip "page tests" "the page did not build"
    fi
  fi
fi

# Each test runs once, in the tree that suits it. The sanitizer tree runs every core test but
# the crash tests; the development tree runs what needs the real program or no compiler at all
# (the window, the build settings, the phase runner) and the crash tests, so it builds the
# launcher, the development sandbox and the crash tests' program, and no other test program.
#
# The development tree first: its tests hold the longest serial run (the real window, one
# launcher at a time). It compiles the page in, so it needs the page. Its page packer, which the
# macOS check runs too, comes first, so that the check (the longest phase) runs beside the rest
# of the builds from the start.
if [[ -z $page ]]; then
  phase_skip "page packer" "the page did not build"
  phase_skip "macOS check" "the page did not build"
  phase_skip "dev tree" "the page did not build"
elif phase "page packer" build_tree dev nb_embed; then
  phase_start "macOS check" nice -n 15 scripts/check-macos.sh
else
  status=1
  phase_skip "macOS check" "the page packer did not build"
fi
if [[ -n $page ]] && phase "dev tree" build_tree dev nb_dev_sandbox nb_unsanitized_test_programs; then
  # The sandbox's window test runs the real Codex on what its launch wrote.
  phase_wait "codex set-up" || status=1
  phase_start "dev tests" scripts/with-session.sh ctest --preset dev -j2 \
    -R '^(window|build_settings|phases|unsanitized)[.]'
else
  status=1
  phase_skip "dev tests" "the development tree did not build"
fi

# The real Codex reading what the apply writes runs apart (label real_codex), beside the other
# sanitizer tests, once its package is in, so that its cost shows in the table. Its program runs
# directly: a second ctest in the same tree would rewrite the test lists that the first one
# reads.
if phase "asan tree" build_tree asan nb_test_programs; then
  phase_start "asan tests" scripts/with-session.sh ctest --preset asan -j2 -LE real_codex
  if phase_wait "codex set-up"; then
    phase_start "real Codex tests" env NB_SOURCE_DIR="$PWD" NB_BINARY_DIR="$PWD/build/asan" \
      build/asan/core/tests/real_codex/test_real_codex
  else
    status=1
    phase_skip "real Codex tests" "the pinned Codex CLI did not install"
  fi
else
  status=1
  phase_skip "asan tests" "the AddressSanitizer tree did not build"
  phase_skip "real Codex tests" "the AddressSanitizer tree did not build"
fi

if phase_wait "tsan tree"; then
  phase_start "tsan tests" ctest --preset tsan -j2 -L 'optional_models|updates'
else
  status=1
  phase_skip "tsan tests" "the ThreadSanitizer tree did not build"
fi

for name in "${!phase_pids[@]}"; do
  phase_wait "$name" || status=1
done
trap - INT TERM
phase_table || status=1
exit $status

#!/usr/bin/env bash
# Tries a Codex release that scripts/codex does not pin, the day Codex ships one: installs it
# into a scratch folder, runs the real-Codex rows and the catalog agreement table on it, and
# prints every row and catalog where it parts from the newest pin:
#
#   scripts/codex-next.sh [VERSION]
#
# Without VERSION it takes the newest stable release (npm's `latest`). A version that npm has as
# a package of its own installs with its launcher; one that ships only as processor builds (the
# alphas) installs as this machine's build and runs directly. Nothing here touches the pins or
# their lock file: the release lands in build/codex-next/<version>/ (about 400 MB, kept for the
# next run; the script ends by saying how to remove it), and the tests run it beside nothing
# else (the row suffix `next`), held to the newest pin's marks.
#
# The table has a line for each row that fails on the release (Codex does not start, or answers
# other than the pins do) and one for each catalog of the agreement table where the release
# reads what the newest pin refuses or the other way round, or refuses what the check accepts.
# It exits 0 when the table is empty, 1 when it is not, and 2 when the release cannot be tried.
# Run it before every release and whenever Codex ships (docs/releasing.md says what follows).
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "codex-next: $*" >&2; }
die() { say "$*"; exit 2; }

# Asks npm about a package: its answer in npm_out, its status in npm_status, what it said on
# stderr in npm_said. npm gives up on an unreachable registry after 15 s instead of retrying for
# minutes.
npm_out='' npm_status=0 npm_said=''
ask_npm() {
  local said
  said=$(mktemp)
  npm_status=0
  npm_out=$(npm view --fetch-retries=0 --fetch-timeout=15000 "$@" 2>"$said") || npm_status=$?
  npm_said=$(<"$said")
  rm -f "$said"
}
no_codex() { die "npm has no Codex $1 (try: npm view @openai/codex versions --json)"; }
# Stops on a question npm could not answer: the registry has no such package (E404), or it could
# not be asked at all.
unless_answered() {
  [[ $npm_status -eq 0 ]] && return 0
  [[ $npm_said == *E404* ]] && no_codex "$1"
  say "cannot reach the npm registry (npm view exited $npm_status):"
  printf '%s\n' "$npm_said" | grep -v '^npm error *$' | head -n 5 >&2
  exit 2
}

version=${1:-}
if [[ -z $version ]]; then
  ask_npm @openai/codex dist-tags.latest
  unless_answered "tagged latest"
  version=$npm_out
  [[ -n $version ]] || no_codex "tagged latest"
fi
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.]+)?$ ]] || die "not a Codex version: $version"

case $(uname -s)-$(uname -m) in
  Linux-x86_64) build=linux-x64 ;;
  Linux-aarch64) build=linux-arm64 ;;
  Darwin-x86_64) build=darwin-x64 ;;
  Darwin-arm64) build=darwin-arm64 ;;
  *) die "no Codex build for $(uname -s) $(uname -m)" ;;
esac

scratch=build/codex-next/$version
if [[ ! -f $scratch/.installed ]]; then
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # The package itself when npm has it, else this processor's build alone. For a version it
  # does not have of a package it has, npm answers E404, or (older npm) nothing with status 0.
  ask_npm "@openai/codex@$version" version
  [[ $npm_said == *E404* ]] || unless_answered "$version"
  package=@openai/codex@$version
  if [[ $npm_status -ne 0 || -z $npm_out ]]; then
    ask_npm "@openai/codex@$version-$build" version
    unless_answered "$version"
    [[ -n $npm_out ]] || no_codex "$version"
    package=@openai/codex@$version-$build
  fi
  say "installing $package into $scratch"
  (cd "$scratch" && echo '{"private": true}' >package.json &&
    npm install --no-audit --no-fund --no-package-lock "$package" >&2)
  touch "$scratch/.installed"
fi
# This processor's build itself, as the pinned rows run theirs (npm's bin/codex.js only finds it
# and starts it, at Node's start-up cost on every one of the rows' runs); else the launcher.
codex=$(find "$scratch/node_modules" -path '*/vendor/*/bin/codex' -type f | head -n 1)
[[ -n $codex && -x $codex ]] || codex=$scratch/node_modules/@openai/codex/bin/codex.js
[[ -n $codex && -x $codex ]] || die "the installed Codex $version has no executable in $scratch"
codex=$(realpath "$codex")
say "Codex $version: $("$codex" --version 2>/dev/null || echo 'does not start')"

[[ -f build/dev-keys/ca.pem ]] || scripts/dev-keys.sh >&2
# The sanitizer tree, as the test command builds it; only the real-Codex program is needed.
[[ -f build/asan/build.ninja ]] || cmake --preset asan >&2
cmake --build --preset asan --target test_real_codex >&2
report=$PWD/$scratch/report.json
rm -f "$report"
set +e
env NB_SOURCE_DIR="$PWD" NB_BINARY_DIR="$PWD/build/asan" NB_CODEX_NEXT="$codex" \
  NB_CODEX_NEXT_VERSION="$version" build/asan/core/tests/real_codex/test_real_codex \
  --gtest_filter='*/next' --gtest_output="json:$report" >"$scratch/tests.log" 2>&1
tests=$?
set -e
[[ -f $report ]] || die "the real-Codex tests did not run (see $scratch/tests.log)"

set +e
python3 - "$report" "$version" "$tests" <<'EOF'
import json, re, sys

report, version, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = []
for suite in json.load(open(report))["testsuites"]:
    for test in suite["testsuite"]:
        row = test["name"].split("/")[0]
        for failure in test.get("failures", []):
            # Each failure: "file:line", then the message; the agreement table's begin with the
            # catalog's name in quotes.
            message = "\n".join(line for line in failure["failure"].split("\n")[1:]
                                if line.strip() != "Failed").strip()
            first = message.splitlines()[0] if message else "failed"
            quoted = re.match(r'^"([^"]*)" (.*)$', first)
            if quoted:
                lines.append((row, quoted.group(1), quoted.group(2)))
            else:
                lines.append((row, "", " ".join(message.split())[:200]))

print(f"Codex {version} against the check and the newest pin's marks:")
if not lines and status == 0:
    print("  every row passes and every catalog agrees: nothing to change")
    sys.exit(0)
width_row = max([len("row")] + [len(r) for r, _, _ in lines])
width_cat = max([len("catalog")] + [len(c) for _, c, _ in lines])
print(f"  {'row':<{width_row}}  {'catalog':<{width_cat}}  what differs")
for row, catalog, what in lines:
    print(f"  {row:<{width_row}}  {catalog:<{width_cat}}  {what}")
if not lines:
    print("  (the tests failed without a failure message: see tests.log beside report.json)")
sys.exit(1)
EOF
table=$?
set -e
# The release stays installed for the next run; it takes some hundreds of megabytes.
say "Codex $version stays in $scratch ($(du -sh "$scratch" | cut -f1)); remove it with: rm -rf $scratch"
exit "$table"

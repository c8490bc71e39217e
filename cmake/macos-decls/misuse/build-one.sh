#!/usr/bin/env bash
# Builds one misuse for one slice, as scripts/check-macos.sh has ninja run it:
#
#   build-one.sh FILE clean|misuse ARCH LOG  (COMPILER, FLAGS_FILE, SYSROOT and BIN in the environment)
#
# Compiles FILE with the flags in FLAGS_FILE (and -DNB_MISUSE for the misuse variant) and, given
# a "// link:" line, links it. The diagnostics, and the exit status when it failed, go to LOG;
# the headers it read go to LOG.d, so that ninja builds it again only when one of them changes.
# The result is in the log, so this script itself only fails when it cannot write the log.
set -uo pipefail
file=$1 variant=$2 arch=$3 log=$4
object=$(mktemp "$log.XXXXXX") || exit 1
extra=()
[[ $variant == misuse ]] && extra=(-DNB_MISUSE)
{
  "$COMPILER" "@$FLAGS_FILE" --target="$arch-apple-macos11" -isysroot "$SYSROOT" "${extra[@]}" \
    -MD -MF "$log.d" -MT "$log" -c "$file" -o "$object" &&
    if grep -q '^// link:' "$file"; then
      # shellcheck disable=SC2046 # the link line is words
      "$COMPILER" --target="$arch-apple-macos11" -isysroot "$SYSROOT" -B"$BIN" -fuse-ld=lld \
        "$object" "$SYSROOT/usr/lib/libclang_rt.osx.a" $(sed -n 's|^// link:||p' "$file") -o "$object.out"
    fi
} >"$log" 2>&1 || echo "exit status $?" >>"$log"
rm -f "$object" "$object.out"
# A compile stopped before it read its includes leaves no list of them: the file itself is all
# there is to watch.
[[ -f $log.d ]] || printf '%s: %s\n' "$log" "$file" >"$log.d"

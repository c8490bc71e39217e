#!/usr/bin/env bash
# Checks that every C, C++ and Objective-C++ source under core/ is laid out as .clang-format
# says, with the clang-format that scripts/setup.sh installs (Debian 12's). Layout differs
# between clang-format versions, so use this script rather than another version's editor
# integration to settle a difference.
#
#   scripts/check-format.sh          lists the files that differ and fails if there are any
#   scripts/check-format.sh --fix    formats those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is missing; run scripts/setup.sh first" >&2; exit 1; }

mapfile -d '' files < <(find core -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \
  -o -name '*.hpp' -o -name '*.mm' \) -print0 | sort -z)
# One run over every file; each difference is reported as "file:line:column: error: ...".
mapfile -t differ < <(clang-format --dry-run "${files[@]}" 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' | sort -u)

if [[ ${1:-} == --fix ]]; then
  ((${#differ[@]})) && clang-format -i "${differ[@]}"
  echo "format: ${#differ[@]} of ${#files[@]} files formatted"
  exit 0
fi
if ((${#differ[@]})); then
  printf 'format: not laid out as .clang-format says: %s\n' "${differ[@]}" >&2
  echo "format: ${#differ[@]} of ${#files[@]} files differ; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "format: ${#files[@]} files, all laid out as .clang-format says"

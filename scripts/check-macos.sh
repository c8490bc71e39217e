#!/usr/bin/env bash
# Type-checks, on Linux, every file a macOS build compiles: the portable sources with their
# Apple branches, the macOS backends, the launcher's entry point and the tests a Mac builds.
# clang compiles for each Apple target of the universal build (Intel and Apple silicon)
# against libc++ with Apple's availability markup, the GNUstep Foundation/AppKit headers and
# the declarations in cmake/macos-decls/ (see its README for what they cover and what is
# borrowed from the Linux headers). Then it runs the misuses in cmake/macos-decls/misuse/,
# each of which must be rejected for every target.
#
#   scripts/check-macos.sh [--target TRIPLE]... [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

targets=()
files=()
while (($#)); do
  case $1 in
    --target) targets+=("$2"); shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
((${#targets[@]})) || targets=(x86_64-apple-macos11 arm64-apple-macos11)

cxx=${NB_MACOS_CLANG:-clang++-16}
command -v "$cxx" >/dev/null || { echo "check-macos: $cxx is missing (scripts/setup.sh installs it)" >&2; exit 1; }
llvm_dir=$("$cxx" -print-resource-dir | sed 's|/lib/clang/.*||')
libcxx=$llvm_dir/include/c++/v1
resource=$("$cxx" -print-resource-dir)/include
multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
decls=$root/cmake/macos-decls
work=$root/build/macos-check
mkdir -p "$work/libcxx-config" "$work/generated"

# The borrowed C library headers must be those of the target's processor: glibc's headers for
# one processor take any other for a 32-bit one. The host's own come with its C library; the
# other processor's come from Debian's cross package (scripts/setup.sh installs it). The host's
# folder stays on the path after them for the third-party configuration headers kept there.
libc_include() {
  local want
  case $1 in
    x86_64-*) want=x86_64-linux-gnu ;;
    arm64-*) want=aarch64-linux-gnu ;;
    *) echo "check-macos: unknown target $1 (x86_64-apple-macos11 or arm64-apple-macos11)" >&2; return 1 ;;
  esac
  if [[ $want == "$multiarch" ]]; then
    echo "/usr/include/$multiarch"
  elif [[ -d /usr/$want/include ]]; then
    echo "/usr/$want/include"
  else
    echo "check-macos: the C library headers for $want are missing (scripts/setup.sh installs them)" >&2
    return 1
  fi
}

# Apple ships libc++ with availability markup switched on; Debian's build switches it off.
# Turning it back on makes a library feature newer than the deployment target an error here
# as it is on a Mac.
grep -v '_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS' "$libcxx/__config_site" \
  >"$work/libcxx-config/__config_site"

# The build-settings header, from the same template and checks as a real configure.
cmake -DPROJECT_SOURCE_DIR="$root" -DPROJECT_BINARY_DIR="$work" -DPROJECT_VERSION=0.6.2 \
  -P "$decls/settings.cmake" >/dev/null

declare -A libc_dirs
for target in "${targets[@]}"; do
  libc_dirs[$target]=$(libc_include "$target")
done
common=(
  -fsyntax-only -nostdinc
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror
  -isystem "$work/libcxx-config" -isystem "$libcxx" -isystem "$resource"
  -isystem "$decls/include"
  -isystem /usr/include/GNUstep
  -DTOML_HEADER_ONLY=0 -DTOML_SHARED_LIB=1 -DGTEST_HAS_PTHREAD=1
  -DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT
  # The macOS tests' fixture program, whose path CMake passes in.
  -DNB_MACOS_UNIVERSAL_PROGRAM='"nb_macos_universal_program"'
)
# Each file sees the headers its own target sees, so that including a module the target does not
# link fails here as it would on a Mac: the include directories come from the development
# build's compilation database (the module graph is the same on both systems). A file that
# build does not compile (the macOS backends) takes those of the nearest folder, up to its
# module's, that it does compile; the macOS-only test folder has none and sees the whole tree.
# The build-settings header is always this check's own.
dev_build=${NB_MACOS_CHECK_BUILD:-$root/build/dev}
database=$dev_build/compile_commands.json
[[ -f $database ]] || { echo "check-macos: $database is missing; build the development preset first (scripts/build.sh dev)" >&2; exit 1; }
broad_includes=(core/src core core/tests core/tests/dev_service)
include_dirs() {
  python3 - "$database" "$root" "$dev_build/generated" "$work/generated" "$@" <<'EOF'
import json, os, shlex, sys
database, root, dev_generated, generated, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
by_file = {}
for entry in json.load(open(database)):
    args = entry.get("arguments") or shlex.split(entry["command"])
    dirs = []
    for i, arg in enumerate(args):
        if arg == "-I" and i + 1 < len(args):
            dirs.append(args[i + 1])
        elif arg.startswith("-I") and len(arg) > 2:
            dirs.append(arg[2:])
    dirs = [generated if os.path.normpath(d) == os.path.normpath(dev_generated) else d for d in dirs]
    name = os.path.relpath(os.path.normpath(os.path.join(entry["directory"], entry["file"])), root)
    # A file that two targets compile (the launcher's entry point) takes the plainer target.
    if name not in by_file or len(dirs) < len(by_file[name]):
        by_file[name] = dirs
by_folder = {}
for name, dirs in sorted(by_file.items()):
    by_folder.setdefault(os.path.dirname(name), dirs)
for given in files:
    name = os.path.relpath(os.path.abspath(given), root)
    dirs = by_file.get(name)
    folder = os.path.dirname(name)
    parts = folder.split("/")
    stop = "/".join(parts[:3]) if parts[:2] == ["core", "src"] else folder
    while dirs is None:
        dirs = by_folder.get(folder)
        if folder == stop or not folder:
            break
        folder = os.path.dirname(folder)
    print("\t".join([given] + (dirs or [])))
EOF
}
declare -A includes
load_includes() {
  local line
  while IFS= read -r line; do
    if [[ $line == *$'\t'* ]]; then includes[${line%%$'\t'*}]=${line#*$'\t'}; fi
  done < <(include_dirs "$@")
}

cxx_flags=(-x c++ -std=c++2b)
# The GNUstep headers are told that they sit on Apple's Objective-C runtime.
objcxx_flags=(-x objective-c++ -std=c++2b -fobjc-arc -DNeXT_RUNTIME=1)

# Compiles one file for one target; its diagnostics, and the exit status when it failed, go to
# the log.
compile() {
  local target=$1 file=$2 log=$3
  shift 3
  local language=("${cxx_flags[@]}")
  [[ $file == *.mm ]] && language=("${objcxx_flags[@]}")
  local libc=${libc_dirs[$target]} dir dirs=() project=()
  IFS=$'\t' read -ra dirs <<<"${includes[$file]:-}"
  ((${#dirs[@]})) || dirs=("${broad_includes[@]}" "$work/generated")
  for dir in "${dirs[@]}"; do project+=(-I "$dir"); done
  "$cxx" -target "$target" "${common[@]}" "${project[@]}" -isystem "$libc" -isystem "/usr/include/$multiarch" \
    -isystem /usr/include "${language[@]}" "$@" "$file" >"$log" 2>&1 || echo "exit status $?" >>"$log"
}

# Runs compile for each "target|file|log|extra flag" job, two at a time (the machines this runs
# on have two cores), all targets in one pool.
run_all() {
  local jobs=${NB_MACOS_CHECK_JOBS:-2} running=0 job target file log flag
  for job in "$@"; do
    IFS='|' read -r target file log flag <<<"$job"
    compile "$target" "$file" "$log" ${flag:+"$flag"} &
    running=$((running + 1))
    if ((running >= jobs)); then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait || true
}

log_of() { echo "$logs/$1/$(echo "$2" | tr '/' '_')${3:-}.log"; }

# What a Mac compiles: everything but the Linux backends, the GTK shell and the GTK stand-in
# Codex window of the development sandbox.
misuse_only=0
if ((${#files[@]} == 1)) && [[ ${files[0]} == --misuse-only ]]; then
  misuse_only=1
  files=()
elif ((${#files[@]} == 0)); then
  mapfile -t files < <(find core/src core/launcher core/tests core/dev -name '*.cpp' -o -name '*.mm' |
    grep -v -e '/linux/' -e '/gtk/' -e 'core/dev/stand_in_codex.cpp' | sort)
fi

((${#files[@]} == 0)) || load_includes "${files[@]}"

logs=$(mktemp -d "$work/logs.XXXXXX")
trap 'rm -rf "$logs"' EXIT
# Each misuse file compiles as it stands and must be rejected, with the message its first
# line names, once NB_MISUSE switches the misuse on: the declarations here catch that mistake.
mapfile -t misuses < <(find "$decls/misuse" -name '*.cpp' -o -name '*.mm' | sort)
jobs=()
for target in "${targets[@]}"; do
  mkdir -p "$logs/$target"
  for file in "${files[@]}"; do jobs+=("$target|$file|$(log_of "$target" "$file")|"); done
  for file in "${misuses[@]}"; do
    jobs+=("$target|$file|$(log_of "$target" "$file" .clean)|"
      "$target|$file|$(log_of "$target" "$file" .misuse)|-DNB_MISUSE")
  done
done
run_all "${jobs[@]}"

failed=0
for target in "${targets[@]}"; do
  target_failed=0
  for file in "${files[@]}"; do
    log=$(log_of "$target" "$file")
    if [[ ! -f $log || -s $log ]]; then
      echo "check-macos: $file does not compile for $target" >&2
      cat "$log" >&2
      target_failed=$((target_failed + 1))
    fi
  done
  ((misuse_only)) || echo "check-macos: ${#files[@]} files for $target, $target_failed failed"

  caught=0
  for file in "${misuses[@]}"; do
    name=${file#"$root"/}
    expect=$(sed -n '1s|^// expect: ||p' "$file")
    clean=$(log_of "$target" "$file" .clean)
    misuse=$(log_of "$target" "$file" .misuse)
    if [[ ! -f $clean || -s $clean ]]; then
      echo "check-macos: $name does not compile for $target without its misuse" >&2
      cat "$clean" >&2
    elif [[ -z $expect ]] || ! grep -qF -- "$expect" "$misuse"; then
      echo "check-macos: the misuse in $name was not rejected for $target with \"$expect\"" >&2
      cat "$misuse" >&2
    else
      caught=$((caught + 1))
      continue
    fi
    target_failed=$((target_failed + 1))
  done
  echo "check-macos: ${#misuses[@]} misuses for $target, $caught rejected"
  failed=$((failed + target_failed))
done
((failed == 0))

#!/usr/bin/env bash
# Checks, on Linux, what a Mac's build sees and makes. Each preset a Mac uses (dev, asan, tsan,
# release) configures as on a Mac: CMake for Darwin (cmake/macos-decls/toolchain.cmake), against
# a system root that holds only what a Mac has (cmake/macos-decls/make-sysroot.py): Darwin's C
# library as declared in cmake/macos-decls/, the system libraries at macOS 11 with text stubs of
# what each exports, no GTK. Then the Mac's development build is built for each slice of the
# universal launcher (Intel and Apple silicon): every file compiled to a Mach-O object, the
# launcher and every test program linked with LLVM's Mach-O linker against those stubs, so an
# undefined symbol fails here. The two launchers are joined into one universal program whose
# slices, minimum macOS and loaded libraries are printed and checked as a release checks them,
# with the Info.plist its bundle carries. Then the misuses in cmake/macos-decls/misuse/ run,
# each of which must be rejected for every slice. See cmake/macos-decls/README.md.
#
#   scripts/check-macos.sh [--arch x86_64|arm64]... [--misuse-only]
#
# The build trees stay in build/macos-check, so a second run compiles only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

archs=()
misuse_only=0
while (($#)); do
  case $1 in
    --arch) archs+=("$2"); shift 2 ;;
    --misuse-only) misuse_only=1; shift ;;
    *) echo "usage: scripts/check-macos.sh [--arch x86_64|arm64]... [--misuse-only]" >&2; exit 2 ;;
  esac
done
((${#archs[@]})) || archs=(x86_64 arm64)
for arch in "${archs[@]}"; do
  [[ $arch == x86_64 || $arch == arm64 ]] || { echo "check-macos: unknown slice $arch" >&2; exit 2; }
done

cxx=${NB_MACOS_CLANG:-clang++-16}
command -v "$cxx" >/dev/null || { echo "check-macos: $cxx is missing (scripts/setup.sh installs it)" >&2; exit 1; }
tool() {  # the LLVM tool $1, versioned as the compiler is
  command -v "$1-16" || command -v "$1" ||
    { echo "check-macos: $1 is missing (scripts/setup.sh installs llvm-16 and lld-16)" >&2; return 1; }
}
decls=$root/cmake/macos-decls
work=$root/build/macos-check
mkdir -p "$work/libcxx-config" "$work/bin"
# clang finds lipo (to join a universal program's slices) and ld64.lld (its Mach-O linker)
# in the check's bin/.
ln -sf "$(tool llvm-lipo)" "$work/bin/lipo"
ln -sf "$(tool ld64.lld)" "$work/bin/ld64.lld"
lipo=$work/bin/lipo
otool=$(tool llvm-otool)

# Apple ships libc++ with availability markup switched on; Debian's build switches it off.
# Turning it back on makes a library feature newer than the deployment target an error here
# as it is on a Mac.
libcxx=$("$cxx" -print-resource-dir | sed 's|/lib/clang/.*||')/include/c++/v1
grep -v '_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS' "$libcxx/__config_site" \
  >"$work/libcxx-config/__config_site.new"
cmp -s "$work/libcxx-config/__config_site.new" "$work/libcxx-config/__config_site" ||
  mv "$work/libcxx-config/__config_site.new" "$work/libcxx-config/__config_site"
rm -f "$work/libcxx-config/__config_site.new"

logs=$(mktemp -d "$work/logs.XXXXXX")
trap 'rm -rf "$logs"' EXIT

# One system root per slice, made again whenever anything it is made from changes; the build
# trees and configured presets remember what they found there, so they start afresh too.
export PYTHONDONTWRITEBYTECODE=1
stamp=$( (cd "$decls" && find . -type f ! -path './misuse/*' ! -name '*.md' ! -name '*.pyc' | LC_ALL=C sort | xargs cat) |
  sha256sum | cut -c1-16)
if [[ $(cat "$work/stamp" 2>/dev/null) != "$stamp" ]]; then
  rm -rf "$work"/sysroot-* "$work"/{x86_64,arm64,asan,tsan,release} "$work/stamp"
  for arch in x86_64 arm64; do
    python3 "$decls/make-sysroot.py" "$work/sysroot-$arch" "$arch" "$work/libcxx-config" \
      >"$logs/sysroot-$arch.log" 2>&1 &
  done
  for arch in x86_64 arm64; do
    if ! wait -n; then
      echo "check-macos: the system root could not be made" >&2
      cat "$logs"/sysroot-*.log >&2
      exit 1
    fi
  done
  echo "$stamp" >"$work/stamp"
fi

# The page packer runs while the build runs, so it is the host's: the development tree's.
embed=$root/build/dev/core/launcher/nb_embed
if [[ ! -x $embed ]]; then
  [[ -f build/dev/build.ninja ]] || cmake --preset dev >/dev/null
  cmake --build --preset dev --target nb_embed >/dev/null
fi

# Configures one preset as a Mac would, into $work/<dir>; the output goes to the log. A tree
# configured before with the same settings and presets is only brought up to date: its ninja
# runs CMake again when one of the files CMake read has changed since.
configure() {
  local preset=$1 dir=$2 arch=$3 log=$4 settings
  shift 4
  settings="$(sha256sum CMakePresets.json | cut -c1-16) $*"
  if [[ -f $work/$dir/build.ninja && $(cat "$work/$dir/nb-check-settings" 2>/dev/null) == "$settings" ]]; then
    ninja -C "$work/$dir" build.ninja >"$log" 2>&1 || echo "exit status $?" >>"$log"
  elif cmake --preset "$preset" -B "$work/$dir" --toolchain "$decls/toolchain.cmake" \
    -DNB_MACOS_SYSROOT="$work/sysroot-$arch" -DNB_MACOS_WORK="$work" "$@" >"$log" 2>&1; then
    echo "$settings" >"$work/$dir/nb-check-settings"
    return
  else
    echo "exit status $?" >>"$log"
  fi
  rm -f "$work/$dir/nb-check-settings"
}
configure_failed() {
  local log=$logs/configure-$1.log
  if grep -q '^exit status' "$log"; then
    echo "check-macos: the $2 preset does not configure for macOS" >&2
    grep -v -e '^  NB_' -e '^  CMAKE_' -e '^Preset CMake variables' -e '^$' -e '^-- [^ ]' "$log" >&2
    return 0
  fi
  return 1
}
release_settings=(
  -DNB_SERVICE_ADDRESS=https://api.example.com -DNB_UPDATE_HOST=https://updates.example.com
  -DNB_SWITCH_IMAGE_SHA256=2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881
  -DNB_CODEX_IMAGE_URL_ARM64=https://downloads.example.com/Codex-arm64.dmg
  -DNB_UPDATE_PUBLIC_KEY_FILE="$root/build/dev-keys/update.pub"
)
# The presets that are only configured here, beside the builds.
(
  configure asan asan x86_64 "$logs/configure-asan.log"
  configure tsan tsan x86_64 "$logs/configure-tsan.log"
  configure release release x86_64 "$logs/configure-release.log" "${release_settings[@]}"
) &
configuring=$!

# The development build, one tree per slice (a Mac's development build holds its own slice
# only). It keeps line tables only (-g1): full debugging information changes no declaration and
# no symbol and costs more, while line tables, which cost a few percent of a compile, are enough
# for the dSYM made of the universal launcher below to show that debugging information comes
# through the Mach-O link and dsymutil, as a release's must. The Intel tree compiles what ships file by file, as a Mac does, so
# that a file that needs an include of its own fails here (the Linux trees are unity builds),
# and the test programs as unity builds, as a Mac does too. The Apple silicon tree, which only
# has to show what differs by processor, is a unity build; the macOS-only files stay out of its
# batches.
#
# The two slices build side by side, each configuring, compiling, making its stand-in and
# linking in turn, so that one slice's steps that run one process at a time leave the processor
# to the other. Each writes its report to a file of its own, printed in order afterwards.
build_slice() {
  local arch=$1 tree=$work/$1 report=$logs/slice-$1.report settings built programs objects httplib
  settings=(-DCMAKE_OSX_ARCHITECTURES="$arch" -DNB_AUTOMATION=OFF -DNB_HOST_EMBED="$embed"
    -DCMAKE_UNITY_BUILD="$([[ $arch == arm64 ]] && echo ON || echo OFF)"
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_OBJCXX_FLAGS_DEBUG=-g1)
  configure dev "$arch" "$arch" "$logs/configure-$arch.log" "${settings[@]}"
  if configure_failed "$arch" dev 2>"$report"; then
    return 1
  fi
  ((misuse_only)) && return 0
  # First every object and library, then cpp-httplib's stand-in for what they call, then every
  # program (ninja -k 0 goes on after a failure, so that one run reports every file).
  mapfile -t built < <(ninja -C "$tree" -t targets all |
    sed -n 's/^\([^:]*\.\(o\|a\)\): .*/\1/p')
  mapfile -t programs < <(ninja -C "$tree" -t targets all |
    sed -n 's/^\([^:]*\): \(C\|CXX\|OBJCXX\)_EXECUTABLE_LINKER.*/\1/p')
  mapfile -t objects < <(printf "$tree/%s\n" "${built[@]}" | grep '\.o$')
  httplib=$work/sysroot-$arch/usr/lib/libcpp-httplib.c
  if ninja -C "$tree" -j "$(nproc)" -k 0 "${built[@]}" >"$logs/build-$arch.log" 2>&1 &&
    { [[ -f $httplib && -z $(find "${objects[@]}" -newer "$httplib" -print -quit) ]] ||
      python3 "$decls/stubs.py" httplib "$work/sysroot-$arch" "$arch" "${objects[@]}" \
        >>"$logs/build-$arch.log" 2>&1; } &&
    ninja -C "$tree" -j "$(nproc)" -k 0 "${programs[@]}" >>"$logs/build-$arch.log" 2>&1; then
    echo "check-macos: $arch: $(printf '%s\n' "${built[@]}" | grep -c '\.o$') objects compiled, ${#programs[@]} programs linked" >"$report"
  else
    {
      echo "check-macos: the Mac's development build does not compile or link for $arch"
      grep -v -e '^\[[0-9]*/[0-9]*\] ' -e '^ninja: ' "$logs/build-$arch.log" || true
    } >"$report"
    return 1
  fi
}
failed=0
declare -A slice_pids=()
for arch in "${archs[@]}"; do
  build_slice "$arch" &
  slice_pids[$arch]=$!
done
for arch in "${archs[@]}"; do
  if wait "${slice_pids[$arch]}"; then
    cat "$logs/slice-$arch.report" 2>/dev/null || true
  else
    cat "$logs/slice-$arch.report" >&2
    failed=$((failed + 1))
  fi
done

# The universal launcher, checked as a release checks its own: both slices, each for macOS
# 11.0, loading nothing but the system's libraries; and the Info.plist its bundle carries.
if ((!misuse_only && failed == 0 && ${#archs[@]} == 2)); then
  launcher=$work/nb-agent
  "$lipo" -create "$work/x86_64/core/launcher/nb-agent" "$work/arm64/core/launcher/nb-agent" \
    -output "$launcher"
  echo "check-macos: the universal launcher: $("$lipo" -info "$launcher")"
  slices=$("$lipo" -archs "$launcher" | tr ' ' '\n' | sort | xargs)
  [[ $slices == "arm64 x86_64" ]] || { echo "check-macos: the launcher's slices are $slices" >&2; failed=$((failed + 1)); }
  for arch in x86_64 arm64; do
    minos=$("$otool" -arch "$arch" -l "$launcher" | grep -A4 LC_BUILD_VERSION | awk '$1 == "minos" { print $2 }')
    echo "check-macos:   $arch slice: minos $minos"
    [[ $minos == 11.0 ]] || { echo "check-macos: the $arch slice says minos $minos, not 11.0" >&2; failed=$((failed + 1)); }
  done
  echo "check-macos:   loads:"
  "$otool" -L "$launcher" | sed -n 's/^[[:space:]]\+\([^ ]*\).*/\1/p' | sort -u | sed 's/^/check-macos:     /'
  foreign=$("$otool" -L "$launcher" | sed -n 's/^[[:space:]]\+\([^ ]*\).*/\1/p' |
    grep -v -e '^/usr/lib/' -e '^/System/Library/' | sort -u || true)
  if [[ -n $foreign ]]; then
    echo "check-macos: the launcher loads libraries that macOS does not have: $foreign" >&2
    failed=$((failed + 1))
  fi
  # Its symbols as the release keeps them: a universal dSYM, both of whose slices must hold
  # debugging information (scripts/check-symbols.sh, which the release runs on its own).
  # dsymutil joins the slices' halves with the lipo it finds on the PATH.
  rm -rf "$launcher.dSYM"
  if ! PATH=$work/bin:$PATH "$(tool dsymutil)" "$launcher" -o "$launcher.dSYM" >"$logs/dsymutil.log" 2>&1; then
    echo "check-macos: dsymutil cannot make the launcher's dSYM" >&2
    cat "$logs/dsymutil.log" >&2
    failed=$((failed + 1))
  elif ! NB_DWARFDUMP=$(tool llvm-dwarfdump) scripts/check-symbols.sh "$launcher.dSYM" x86_64 arm64 |
    sed 's/^check-symbols:/check-macos:  /'; then
    failed=$((failed + 1))
  fi
  # The bundle holds the launcher under the name scripts/release.sh gives it.
  executable=$(sed -n 's/^executable="\(.*\)"$/\1/p' scripts/release.sh)
  if ! python3 - "$work/x86_64/packaging/Info.plist" "$executable" <<'EOF'; then
import plistlib, sys
info = plistlib.load(open(sys.argv[1], "rb"))
wrong = []
if not sys.argv[2] or info.get("CFBundleExecutable") != sys.argv[2]:
    wrong.append(f"CFBundleExecutable is {info.get('CFBundleExecutable')!r}, not {sys.argv[2]!r}, "
                 "the name the release gives the launcher")
if info.get("LSMinimumSystemVersion") != "11.0":
    wrong.append(f"LSMinimumSystemVersion is {info.get('LSMinimumSystemVersion')!r}, not 11.0")
for key in ("LSArchitecturePriority", "LSRequiresNativeExecution"):
    if key in info:
        wrong.append(f"{key} would tie the universal launcher to one slice")
# macOS 15 and later ask the user before the launcher reaches a proxy on the local network, with
# this purpose in the dialog.
purpose = info.get("NSLocalNetworkUsageDescription")
if not isinstance(purpose, str) or not purpose.strip():
    wrong.append("NSLocalNetworkUsageDescription, the purpose macOS 15 shows before a proxy on "
                 "the local network is reached, is missing or empty")
for line in wrong:
    print("check-macos: Info.plist: " + line, file=sys.stderr)
print(f"check-macos:   Info.plist: {info.get('CFBundleIdentifier')} {info.get('CFBundleShortVersionString')}, "
      f"runs {info.get('CFBundleExecutable')} on macOS {info.get('LSMinimumSystemVersion')} and later")
print(f"check-macos:   Info.plist: the local network's purpose: {purpose}")
sys.exit(1 if wrong else 0)
EOF
    failed=$((failed + 1))
  fi
fi

# The misuses. Each file in misuse/ compiles (and, with a "// link:" line, links) as it
# stands, and must be rejected with the message its first line names once NB_MISUSE switches
# the misuse on. A file takes the compile flags of the project file its "// flags-of:" line
# names, or by default those of the launcher's window (Objective-C++) or of its network module
# (C++), which see every header a misuse includes. Ninja builds each misuse for each slice
# (misuse/build-one.sh) and keeps its result, so a second run builds again only the misuses
# whose file, flags, headers or system root changed.
flags_tree=$work/${archs[0]}
if [[ ! -f $flags_tree/compile_commands.json ]]; then
  ((failed)) || echo "check-macos: no configured tree to take the misuses' flags from" >&2
  exit 1
fi
mapfile -t misuses < <(find "$decls/misuse" -name '*.cpp' -o -name '*.mm' | sort)
python3 - "$flags_tree" "$root" "$work" "$cxx" "${archs[*]}" "${misuses[@]}" <<'EOF'
import json, os, shlex, sys
tree, root, work, cxx, archs, misuses = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5].split(), sys.argv[6:]

def write_if_changed(path, text):
    # An unchanged file keeps its time, so ninja does not build its misuses again.
    try:
        if open(path).read() == text:
            return
    except FileNotFoundError:
        pass
    with open(path, "w") as f:
        f.write(text)

by_file = {}
for entry in json.load(open(os.path.join(tree, "compile_commands.json"))):
    args = entry.get("arguments") or shlex.split(entry["command"])
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    while not os.path.basename(args[0]).startswith("clang"):
        args = args[1:]  # a compiler launcher (ccache)
    flags, skip = [], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ", "-arch", "-isysroot"):
            skip = True  # the slice is the misuse's own, given with its system root
        elif (arg not in ("-c", "-MD", "-MMD") and not arg.startswith("--target=")
              and os.path.normpath(os.path.join(entry["directory"], arg)) != path):
            flags.append(arg)
    by_file[os.path.relpath(path, root)] = flags
    # A unity tree (the Apple silicon slice's, when it is the only slice checked) compiles its
    # sources inside generated files: each source there takes the flags of the file holding it.
    if "/Unity/" in path:
        for line in open(path):
            if line.startswith('#include "'):
                by_file.setdefault(os.path.relpath(line.split('"')[1], root), flags)

def ninja_path(path):
    return path.replace("$", "$$").replace(" ", "$ ").replace(":", "$:")

flags_dir = os.path.join(work, "misuse-flags")
os.makedirs(flags_dir, exist_ok=True)
script = os.path.join(root, "cmake/macos-decls/misuse/build-one.sh")
manifest = [
    "builddir = " + ninja_path(os.path.join(work, "misuse")),
    "rule misuse",
    "  command = COMPILER=$cxx FLAGS_FILE=$flags SYSROOT=$sysroot BIN=$bin bash $script $in $variant $arch $out",
    "  depfile = $out.d",
    "  deps = gcc",
    "  description = misuse $out",
]
for misuse in misuses:
    source = "core/src/shell/cocoa/cocoa_shell.mm" if misuse.endswith(".mm") else "core/src/net/http.cpp"
    for line in open(misuse):
        if line.startswith("// flags-of: "):
            source = line.split(":", 1)[1].strip()
    name = os.path.basename(misuse)
    rsp = os.path.join(flags_dir, name + ".rsp")
    write_if_changed(rsp, "".join('"' + flag.replace("\\", "\\\\").replace('"', '\\"') + '"\n'
                                  for flag in by_file[source]))
    for arch in archs:
        for variant in ("clean", "misuse"):
            out = os.path.join(work, "misuse", arch, name + "." + variant)
            manifest += [
                f"build {ninja_path(out)}: misuse {ninja_path(misuse)} | {ninja_path(rsp)} "
                f"{ninja_path(script)} {ninja_path(os.path.join(work, 'stamp'))}",
                f"  cxx = {shlex.quote(cxx)}",
                f"  flags = {shlex.quote(rsp)}",
                f"  sysroot = {shlex.quote(os.path.join(work, 'sysroot-' + arch))}",
                f"  bin = {shlex.quote(os.path.join(work, 'bin'))}",
                f"  script = {shlex.quote(script)}",
                f"  variant = {variant}",
                f"  arch = {arch}",
            ]
write_if_changed(os.path.join(work, "misuse.ninja"), "\n".join(manifest) + "\n")
EOF
if ! ninja -f "$work/misuse.ninja" -j "$(nproc)" >"$logs/misuse.log" 2>&1; then
  echo "check-macos: the misuses could not be built" >&2
  cat "$logs/misuse.log" >&2
  failed=$((failed + 1))
fi
for arch in "${archs[@]}"; do
  caught=0
  for file in "${misuses[@]}"; do
    name=$(basename "$file")
    expect=$(sed -n '1s|^// expect: ||p' "$file")
    clean=$work/misuse/$arch/$name.clean
    misuse=$work/misuse/$arch/$name.misuse
    if [[ ! -f $clean || ! -f $misuse ]]; then
      echo "check-macos: misuse/$name was not built for $arch" >&2
    elif [[ -s $clean ]]; then
      echo "check-macos: misuse/$name does not build for $arch without its misuse" >&2
      cat "$clean" >&2
    elif [[ -z $expect ]] || ! grep -qF -- "$expect" "$misuse"; then
      echo "check-macos: the misuse in misuse/$name was not rejected for $arch with \"$expect\"" >&2
      cat "$misuse" >&2
    else
      caught=$((caught + 1))
      continue
    fi
    failed=$((failed + 1))
  done
  echo "check-macos: ${#misuses[@]} misuses for $arch, $caught rejected"
done

wait "$configuring" 2>/dev/null || true
for preset in asan tsan release; do
  if configure_failed "$preset" "$preset"; then
    failed=$((failed + 1))
  else
    echo "check-macos: the $preset preset configures for macOS"
  fi
done
# The release compiles every file optimised and with full debugging information, which its
# dSYM keeps for crash reports (scripts/release.sh checks that dSYM on the Mac).
if [[ -f $work/release/compile_commands.json ]] && ! python3 - "$work/release/compile_commands.json" <<'EOF'; then
import json, shlex, sys
entries = json.load(open(sys.argv[1]))
lacking = []
for entry in entries:
    args = entry.get("arguments") or shlex.split(entry["command"])
    if "-g" not in args or not any(a.startswith("-O") and a != "-O0" for a in args):
        lacking.append(entry["file"])
if lacking:
    print(f"check-macos: the release compiles {len(lacking)} of {len(entries)} files without -g or "
          "optimisation: " + ", ".join(lacking[:3]) + (", ..." if len(lacking) > 3 else ""),
          file=sys.stderr)
if entries and not lacking:
    print(f"check-macos:   release: all {len(entries)} compiles optimised, with debugging information")
sys.exit(1 if lacking or not entries else 0)
EOF
  failed=$((failed + 1))
fi
((failed == 0))

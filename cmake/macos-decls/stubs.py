"""The libraries a Mac build links against, for make-sysroot.py, for one processor.

A Mac links against text stubs of its system libraries and frameworks (.tbd files: the
library's install name and the symbols it exports). The root gets one for each library and
framework the build links, listing only what that library offers at macOS 11:

- written from Apple's documentation and man pages, in libraries/*.txt: libSystem, the
  Objective-C runtime and the frameworks;
- generated from the library's own symbol list where the library is one whose version on
  macOS 11 is known (libcurl 7.64.1, SQLite 3.32.3, zlib 1.2.11): Debian's newer library,
  less the names that the floor headers in include/ mark as newer;
- generated from Debian's libc++ for the C++ library (Apple's availability markup in the
  headers keeps calls into a newer libc++ out, see the README), and from Debian's OpenSSL for
  the Homebrew OpenSSL that only the tests load.

The libraries a Mac build links statically are archives here, so that the linked program
names no library of theirs: libsodium and libarchive as archives of empty definitions of
every symbol Debian's library exports, and googletest compiled for the slice from Debian's
sources (its C++ symbols depend on the C++ library, so no list can stand in for it).
"""
import glob
import os
import re
import shutil
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def tbd_path(root, install_name):
    """Where ld64.lld looks for the stub of `install_name` under the system root."""
    base, ext = os.path.splitext(install_name)
    return root + (base if ext == ".dylib" else install_name) + ".tbd"


def quoted(names):
    return "[ " + ", ".join("'" + n.replace("'", "''") + "'" for n in names) + " ]"


def write_tbd(root, install_name, symbols=(), classes=(), reexports=(), aliases=()):
    # A stub serves both slices, as Apple's do: a universal program (the tests build one) links
    # both against the one root.
    target = "x86_64-macos, arm64-macos"
    path = tbd_path(root, install_name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    lines = ["--- !tapi-tbd", "tbd-version: 4", f"targets: [ {target} ]",
             f"install-name: '{install_name}'"]
    if reexports:
        lines += ["reexported-libraries:", f"  - targets: [ {target} ]",
                  f"    libraries: {quoted(sorted(reexports))}"]
    if symbols or classes:
        lines += ["exports:", f"  - targets: [ {target} ]"]
        if symbols:
            lines.append(f"    symbols: {quoted(sorted(set(symbols)))}")
        if classes:
            lines.append(f"    objc-classes: {quoted(sorted(set(classes)))}")
    lines.append("...")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    # The names -l and -framework look for, beside the stub itself.
    for alias in aliases:
        alias = root + alias
        os.makedirs(os.path.dirname(alias), exist_ok=True)
        if not os.path.lexists(alias):
            os.symlink(os.path.relpath(path, os.path.dirname(alias)), alias)
    return path


def read_list(path):
    """A list in libraries/: `install-name PATH`, `reexport PATH`, `class NAME`, a C name, or
    `symbol NAME` for a Mach-O name that no C source spells.

    Everything after a '#' is a comment. C names are written as the C source names them; the
    stub gets Mach-O's leading underscore."""
    entry = {"install_name": None, "reexports": [], "classes": [], "symbols": []}
    for number, line in enumerate(open(path), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "install-name" and len(words) == 2:
            entry["install_name"] = words[1]
        elif words[0] == "reexport" and len(words) == 2:
            entry["reexports"].append(words[1])
        elif words[0] == "class" and len(words) == 2:
            entry["classes"].append(words[1])
        elif words[0] == "symbol" and len(words) == 2:
            entry["symbols"].append(words[1])  # a Mach-O name as it stands
        elif len(words) == 1 and re.fullmatch(r"[A-Za-z_$][\w$.]*", words[0]):
            entry["symbols"].append("_" + words[0])
        else:
            raise SystemExit(f"{path}:{number}: not a stub line: {line.strip()}")
    if not entry["install_name"]:
        raise SystemExit(f"{path}: no install-name line")
    return entry


def aliases_of(install_name):
    """The -l or -framework name a build uses for the library."""
    m = re.fullmatch(r"/System/Library/Frameworks/(\w+)\.framework/Versions/\w+/\1", install_name)
    if m:
        return [f"/System/Library/Frameworks/{m[1]}.framework/{m[1]}.tbd"]
    m = re.fullmatch(r"(/usr/lib/lib[\w+]+?)(\.[\w.]+)?\.dylib", install_name)
    if m and m[2]:
        return [m[1] + ".tbd"]
    return []


def exported(library, kinds="TDBRWVi"):
    """The names a Debian shared library defines, without their symbol versions."""
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in kinds:
            names.append(parts[2].split("@")[0])
    return names


def newer_than_floor(header):
    """The functions a floor header in include/ marks as newer than macOS 11's library."""
    text = open(os.path.join(here, "include", header)).read()
    return set(re.findall(r"\b(\w+)_is_newer_than_macos_11\(", text))


def archive(root, arch, name, sources, cxx_flags=None):
    """Compiles `sources` ({file name: text or path}) for the slice into usr/lib/lib<name>.a."""
    clang = os.environ.get("NB_MACOS_CLANG", "clang++-16")
    with tempfile.TemporaryDirectory() as work:
        objects = []
        for index, (source, text) in enumerate(sources.items()):
            path = source
            if text is not None:
                path = os.path.join(work, source)
                with open(path, "w") as f:
                    f.write(text)
            obj = os.path.join(work, f"{index}.o")
            compiler = clang if cxx_flags else clang.replace("++", "")
            command = [compiler, f"--target={arch}-apple-macos11", "-isysroot", root, "-O0",
                       "-c", path, "-o", obj] + (cxx_flags or ["-x", "c"])
            subprocess.run(command, check=True)
            objects.append(obj)
        target = os.path.join(root, "usr", "lib", f"lib{name}.a")
        if os.path.exists(target):
            os.remove(target)
        ar = shutil.which("llvm-ar-16") or shutil.which("llvm-ar")
        subprocess.run([ar, "rcs", target] + objects, check=True)


def stand_in_archive(root, arch, name, library):
    """An archive that defines every symbol `library` exports, each as an empty definition."""
    functions = exported(library, "TWi")
    data = exported(library, "DBRV")
    text = "".join(f"void {n}(void) {{}}\n" for n in sorted(set(functions)))
    text += "".join(f"char {n}[1];\n" for n in sorted(set(data) - set(functions)))
    archive(root, arch, name, {f"{name}.c": text})


def googletest(root, arch, cxx_flags):
    source = "/usr/src/googletest"
    if not os.path.isdir(source):
        raise SystemExit("check-macos: googletest's sources are missing (scripts/setup.sh installs them)")
    flags = cxx_flags + ["-std=c++17", "-w", f"-I{source}/googletest", f"-I{source}/googlemock",
                         f"-I{source}/googletest/include", f"-I{source}/googlemock/include"]
    for name, file in (("gtest", "googletest/src/gtest-all.cc"),
                       ("gtest_main", "googletest/src/gtest_main.cc"),
                       ("gmock", "googlemock/src/gmock-all.cc"),
                       ("gmock_main", "googlemock/src/gmock_main.cc")):
        archive(root, arch, name, {os.path.join(source, file): None}, flags)


def write_all(root, arch, multiarch, cxx_flags):
    debian = "/usr/lib/" + multiarch
    for path in sorted(glob.glob(os.path.join(here, "libraries", "*.txt"))):
        entry = read_list(path)
        write_tbd(root, entry["install_name"], entry["symbols"], entry["classes"],
                  entry["reexports"], aliases_of(entry["install_name"]))

    for name, install_name, library, header in (
            ("curl", "/usr/lib/libcurl.4.dylib", "libcurl.so.4", "curl/curl.h"),
            ("sqlite3", "/usr/lib/libsqlite3.dylib", "libsqlite3.so.0", "sqlite3.h"),
            ("z", "/usr/lib/libz.1.dylib", "libz.so.1", "zlib.h")):
        newer = newer_than_floor(header)
        names = ["_" + n for n in exported(os.path.join(debian, library)) if n not in newer]
        write_tbd(root, install_name, names,
                  aliases=[f"/usr/lib/lib{name}.tbd"] if name != "sqlite3" else [])

    libcxx = "/usr/lib/llvm-16/lib"
    names = exported(os.path.join(libcxx, "libc++.so.1")) + exported(os.path.join(libcxx, "libc++abi.so.1"))
    write_tbd(root, "/usr/lib/libc++.1.dylib", ["_" + n for n in names],
              aliases=["/usr/lib/libc++.tbd"])

    # Homebrew's OpenSSL, which the tests' HTTPS service links; no program a user runs loads it.
    for name in ("ssl", "crypto"):
        names = exported(os.path.join(debian, f"lib{name}.so.3"))
        write_tbd(root, f"/usr/local/opt/openssl@3/lib/lib{name}.3.dylib",
                  ["_" + n for n in names], aliases=[f"/usr/lib/lib{name}.tbd"])

    stand_in_archive(root, arch, "sodium", os.path.join(debian, "libsodium.so"))
    stand_in_archive(root, arch, "archive", os.path.join(debian, "libarchive.so"))
    googletest(root, arch, cxx_flags)
    # The compiler's own run-time library, which Apple's clang links into every program: the
    # check for `@available`, whose answer does not matter for a link.
    archive(root, arch, "clang_rt.osx", {"os_version_check.c":
        "int __isPlatformVersionAtLeast(unsigned platform, unsigned major, unsigned minor,\n"
        "                               unsigned subminor) { return 0; }\n"
        "int __isOSVersionAtLeast(int major, int minor, int subminor) { return 0; }\n"})
    # Configure finds the test libraries' httplib here; the check fills it once the objects that
    # call it are compiled (httplib_stand_in).
    archive(root, arch, "cpp-httplib", {"httplib.c": "typedef int nb_empty;\n"})


def plain(name):
    """A demangled C++ name with the C++ libraries' inline namespaces and ABI tags left out, so
    that libc++'s std::__1:: and libstdc++'s std::__cxx11:: spellings compare equal."""
    return re.sub(r"\[abi:\w+\]", "", name.replace("std::__1::", "std::").replace("std::__cxx11::", "std::"))


def demangle(names):
    out = subprocess.run(["llvm-cxxfilt-16"], input="\n".join(names), check=True,
                         capture_output=True, text=True).stdout
    return out.splitlines()


def httplib_stand_in(root, arch, objects):
    """cpp-httplib, which a Mac build compiles in from its single header, for the test programs.

    Debian ships it split into a header of declarations and a library built against libstdc++,
    which a Mach-O program cannot link; the Mac's header-only copy is not here. So the archive
    defines, as empty stand-ins, exactly the httplib functions the compiled objects call, each
    after checking that Debian's library (the same release) has it: a call to something httplib
    does not have still fails."""
    defined = subprocess.run(["llvm-nm-16", "--defined-only", "-j"] + objects, check=True,
                             capture_output=True, text=True).stdout.split()
    undefined = subprocess.run(["llvm-nm-16", "-u", "-j"] + objects, check=True,
                               capture_output=True, text=True).stdout.split()
    # Mach-O's leading underscore off; only names inside httplib's own namespace.
    candidates = sorted({n[1:] for n in set(undefined) - set(defined) if n.startswith("__Z")})
    wanted = [n for n, d in zip(candidates, demangle(candidates))
              if re.match(r"(vtable for |typeinfo for |typeinfo name for )?httplib::", d)]
    library = glob.glob("/usr/lib/*/libcpp-httplib.so")[0]
    offered = {plain(n) for n in demangle(exported(library))}
    missing = [n for n, d in zip(wanted, demangle(wanted)) if plain(d) not in offered]
    if missing:
        raise SystemExit("check-macos: httplib has no " + ", ".join(demangle(missing)))
    data = [n for n in wanted if n.startswith(("_ZTV", "_ZTI", "_ZTS"))]
    text = "".join(f"void {n}(void) {{}}\n" for n in wanted if n not in data)
    text += "".join(f"char {n}[1];\n" for n in data)
    # The archive is made again only when what it must define changed, so that an unchanged one
    # keeps its time and the programs are not linked again; the source beside it is touched
    # either way, to say which objects it has seen.
    source = os.path.join(root, "usr", "lib", "libcpp-httplib.c")
    if not os.path.exists(source) or open(source).read() != text:
        archive(root, arch, "cpp-httplib", {"httplib.c": text})
    with open(source, "w") as f:
        f.write(text)


if __name__ == "__main__":
    import sys
    # stubs.py httplib ROOT ARCH OBJECT...
    if len(sys.argv) > 3 and sys.argv[1] == "httplib":
        httplib_stand_in(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        raise SystemExit("usage: stubs.py httplib ROOT ARCH OBJECT...")

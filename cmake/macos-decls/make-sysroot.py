#!/usr/bin/env python3
"""Assembles the system root that the macOS check compiles against, for one processor.

    make-sysroot.py OUT ARCH LIBCXX_CONFIG

OUT/usr/include holds only what borrowed.txt lists: the C library headers Darwin declares the
same way as glibc, and the libraries' headers. A borrowed glibc header is a copy whose includes
of anything unlisted (glibc's bits/ and gnu/, the kernel's linux/ and asm/, other glibc headers)
name a private copy by its full path, so those stay reachable from inside glibc only: a project
file that includes <linux/sockios.h> or <sys/sysmacros.h> finds nothing, as on a Mac.
OUT/usr/lib, OUT/usr/lib/pkgconfig and OUT/System/Library/Frameworks hold what the configure
looks for: the libraries and frameworks a Mac has, and the packages a Mac build installs.
"""
import os
import platform
import re
import shutil
import subprocess
import sys

import stubs

out, arch, libcxx_config = sys.argv[1], sys.argv[2], sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))
decls = os.path.join(here, "include")
# The C++ flags of toolchain.cmake, for what is compiled into the root (googletest).
clang = os.environ.get("NB_MACOS_CLANG", "clang++-16")
resource = subprocess.run([clang, "-print-resource-dir"], check=True, capture_output=True,
                          text=True).stdout.strip()
libcxx = re.sub(r"/lib/clang/.*", "/include/c++/v1", resource)
cxx_flags = ["-nostdinc++", "-isystem", libcxx_config, "-isystem", libcxx, "-isystem", decls,
             "-isystem", "/usr/include/GNUstep"]

# Where each processor's glibc and kernel headers are: the host's own, or Debian's cross
# package for the other processor. The libraries' headers are the host's, whatever the target.
host = "arm64" if platform.machine() in ("aarch64", "arm64") else "x86_64"
multiarch = {"x86_64": "x86_64-linux-gnu", "arm64": "aarch64-linux-gnu"}
host_multiarch = multiarch[host]
if arch == host:
    libc_dirs = ["/usr/include/" + host_multiarch, "/usr/include"]
else:
    libc_dirs = [f"/usr/{multiarch[arch]}/include"]
library_dirs = ["/usr/include/" + host_multiarch, "/usr/include"]
for d in libc_dirs:
    if not os.path.isdir(d):
        sys.exit(f"check-macos: the C library headers {d} are missing (scripts/setup.sh installs them)")

borrowed, library_names = set(), []
section = "libc"
for line in open(os.path.join(here, "borrowed.txt")):
    line = line.split("#", 1)[0].strip()
    if not line:
        continue
    if line == "[libraries]":
        section = "libraries"
    elif section == "libc":
        borrowed.add(line)
    else:
        library_names.append(line)
# glibc's <features.h> is reached through include/features.h only, which sets what it shows.
borrowed.add("features.h")
# The headers written in include/ stand in front of the borrowed ones; those that adjust a
# borrowed header reach it with #include_next, so glibc's includes of them go through the
# search path too.
through_search_path = set(borrowed)
for root, _, files in os.walk(decls):
    for f in files:
        through_search_path.add(os.path.relpath(os.path.join(root, f), decls))

include = os.path.join(out, "usr", "include")
private = os.path.join(out, "glibc-private")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(include)

include_line = re.compile(r'^(\s*#\s*include(?:_next)?\s*)<([^>]+)>', re.M)


def find(name, dirs):
    for d in dirs:
        path = os.path.join(d, name)
        if os.path.isfile(path):
            return path
    return None


copied = {}


def copy(name, into):
    """Writes glibc's `name` under `into`, its unlisted includes turned into full paths."""
    target = os.path.join(into, name)
    if target in copied:
        return target
    copied[target] = True
    source = find(name, libc_dirs)
    text = open(source, encoding="latin-1").read()

    def rewrite(match):
        inner = match.group(2)
        if inner in through_search_path or find(inner, libc_dirs) is None:
            return match.group(0)  # through the search path: listed, or the compiler's own
        return f'{match.group(1)}"{copy(inner, private)}"'

    text = include_line.sub(rewrite, text)
    # In C++, glibc declares strchr, strstr, wcsstr and the like as const-correct overloads
    # bound to the C symbol by an assembler name ("strchr", which on Mach-O lacks the leading
    # underscore every C symbol has), when its own header or libc++'s wrapper asks for them
    # with __CORRECT_ISO_CPP_*_H_PROTO. Darwin's headers declare the C functions only, whatever
    # is asked, so the borrowed copies answer to a name nobody defines.
    text = re.sub(r"\b__CORRECT_ISO_CPP_(STRING|STRINGS|WCHAR)_H_PROTO\b",
                  r"__NB_GLIBC_ONLY_CPP_\1_H_PROTO", text)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="latin-1") as f:
        f.write(text)
    return target


for name in sorted(borrowed):
    if not find(name, libc_dirs):
        sys.exit(f"check-macos: borrowed.txt lists {name}, which glibc does not have")
    copy(name, include)


def link(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    os.symlink(source, target)


for name in library_names:
    found = [os.path.join(d, name) for d in library_dirs if os.path.exists(os.path.join(d, name))]
    if not found:
        sys.exit(f"check-macos: the headers {name} are missing (scripts/setup.sh installs them)")
    if os.path.isdir(found[0]):
        # A folder split between the processor's and the shared directory (OpenSSL) is merged.
        for d in found:
            for root, _, files in os.walk(d):
                for f in files:
                    rel = os.path.relpath(os.path.join(root, f), d)
                    target = os.path.join(include, name, rel)
                    if not os.path.exists(target):
                        link(os.path.join(root, f), target)
    else:
        link(found[0], os.path.join(include, name))

# What configure finds and what the programs link against: text stubs (.tbd, read by ld64.lld)
# of the libraries in a Mac's /usr/lib and of its frameworks, each listing the symbols it offers
# at macOS 11, and the packages a Mac build brings (pkg-config and CMake package files).
lib = os.path.join(out, "usr", "lib")
os.makedirs(os.path.join(lib, "pkgconfig"))
stubs.write_all(out, arch, host_multiarch, cxx_flags)

# name: (version, libraries, compile flags). toml++ is compiled in from its headers, as
# scripts/macos-deps.sh has it for a release, since a Linux toml++ library cannot be linked here.
packages = {
    "libcurl": ("7.64.1", "-lcurl", ""),
    "libsodium": ("1.0.18", "-lsodium", ""),
    "libarchive": ("3.6.2", "-larchive", ""),
    "tomlplusplus": ("3.3.0", "", "-DTOML_HEADER_ONLY=1"),
    "cpp-httplib": ("0.11.4", "-lcpp-httplib", "-DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT"),
}
for name, (version, libs, cflags) in packages.items():
    with open(os.path.join(lib, "pkgconfig", f"{name}.pc"), "w") as f:
        f.write(f"prefix={out}/usr\nincludedir=${{prefix}}/include\nlibdir=${{prefix}}/lib\n"
                f"Name: {name}\nDescription: {name}\nVersion: {version}\n"
                f"Cflags: -I${{includedir}} {cflags}\nLibs: -L${{libdir}} {libs}\n")
cmake_packages = os.path.join(lib, "cmake")
for name, text in {
    "nlohmann_json": "add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n",
    # The archives are googletest compiled for the slice (stubs.py).
    "GTest": "foreach(t gtest gtest_main gmock gmock_main)\n"
             "  add_library(GTest::${t} STATIC IMPORTED)\n"
             "  set_target_properties(GTest::${t} PROPERTIES IMPORTED_LOCATION\n"
             "                        ${CMAKE_CURRENT_LIST_DIR}/../../lib${t}.a)\n"
             "endforeach()\n"
             "foreach(t gtest_main gmock)\n"
             "  set_target_properties(GTest::${t} PROPERTIES INTERFACE_LINK_LIBRARIES GTest::gtest)\n"
             "endforeach()\n"
             "set_target_properties(GTest::gmock_main PROPERTIES INTERFACE_LINK_LIBRARIES GTest::gmock)\n",
    "benchmark": "add_library(benchmark::benchmark INTERFACE IMPORTED)\n"
                 "add_library(benchmark::benchmark_main INTERFACE IMPORTED)\n",
}.items():
    folder = os.path.join(cmake_packages, name)
    os.makedirs(folder)
    with open(os.path.join(folder, f"{name}Config.cmake"), "w") as f:
        f.write(text)
    with open(os.path.join(folder, f"{name}ConfigVersion.cmake"), "w") as f:
        f.write("set(PACKAGE_VERSION 3.11.2)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")

#!/usr/bin/env bash
# Makes the libraries a macOS release uses that macOS does not ship universal for the release:
# libsodium and libarchive as universal (x86_64 and arm64) static libraries for macOS 11.0, and
# toml++ as headers only, all in one folder that scripts/release.sh puts first on the
# pkg-config path.
#
#   scripts/macos-deps.sh [PREFIX]        (default build/macos-deps)
#
# Homebrew's own builds carry only the building Mac's slice, so a universal executable cannot
# link them; and a release linked against them would load them from the Homebrew folder, which
# users do not have (toml++ included, which Homebrew may build as a library). Linked statically, the release needs nothing but macOS itself. The sources
# are the ones Homebrew's formulae name, fetched and checked against the formulae's SHA-256 by
# `brew fetch`.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(uname -s) == Darwin ]] || { echo "macos-deps: this runs on a Mac" >&2; exit 1; }
prefix=${1:-build/macos-deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archs=(x86_64 arm64)
min=11.0
jobs=$(sysctl -n hw.ncpu)

source_of() {  # formula -> unpacked source folder
  local formula=$1 tarball
  brew fetch --quiet --build-from-source "$formula" >/dev/null
  tarball=$(brew --cache --build-from-source "$formula")
  mkdir -p "$work/src/$formula"
  tar -xf "$tarball" -C "$work/src/$formula" --strip-components 1
  echo "$work/src/$formula"
}

# A static-only prefix: what a shared library would pull in by itself has to be on Libs.
write_pc() {  # name, version, libs[, extra compile flags]
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1, universal and static, for the macOS release
Version: $2
Libs: -L\${libdir} $3
Cflags: -I\${includedir}${4:+ $4}
EOF
}

# libsodium picks processor-specific code when it is configured, so each slice is configured
# and built on its own and the two archives are joined.
src=$(source_of libsodium)
slices=()
for arch in "${archs[@]}"; do
  host=$arch-apple-darwin
  [[ $arch == arm64 ]] && host=aarch64-apple-darwin
  build=$work/sodium-$arch
  mkdir -p "$build"
  (cd "$build" && "$src/configure" --quiet --host="$host" --prefix="$build/out" \
    --disable-shared --enable-static --disable-dependency-tracking \
    CFLAGS="-arch $arch -mmacosx-version-min=$min -O2" LDFLAGS="-arch $arch" >/dev/null &&
    make --quiet -j"$jobs" install >/dev/null)
  slices+=("$build/out/lib/libsodium.a")
done
rm -rf "$prefix/include/sodium" "$prefix/include/sodium.h"
mkdir -p "$prefix/include" "$prefix/lib"
cp -R "$work/sodium-${archs[0]}/out/include/." "$prefix/include/"
lipo -create "${slices[@]}" -output "$prefix/lib/libsodium.a"
version=$(sed -n 's/^#define SODIUM_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/sodium/version.h")
write_pc libsodium "$version" "-lsodium"

# libarchive builds both slices in one pass. Only gzip is needed (update archives are
# .tar.gz), through macOS's own zlib; every other codec and the command-line tools are off.
src=$(source_of libarchive)
cmake -S "$src" -B "$work/archive" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_OSX_ARCHITECTURES="x86_64;arm64" -DCMAKE_OSX_DEPLOYMENT_TARGET=$min \
  -DCMAKE_INSTALL_PREFIX="$work/archive/out" \
  -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_UNZIP=OFF \
  -DENABLE_ZLIB=ON -DENABLE_BZip2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF \
  -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_PCREPOSIX=OFF \
  -DENABLE_PCRE2POSIX=OFF -DENABLE_ICONV=OFF -DENABLE_CNG=OFF >/dev/null
cmake --build "$work/archive" --target install >/dev/null
cp "$work/archive/out/include/archive.h" "$work/archive/out/include/archive_entry.h" "$prefix/include/"
cp "$work/archive/out/lib/libarchive.a" "$prefix/lib/"
version=$(sed -n 's/^#define ARCHIVE_VERSION_ONLY_STRING "\(.*\)"/\1/p' "$prefix/include/archive.h")
write_pc libarchive "$version" "-larchive -lz"

# toml++ needs no library at all when its headers carry the implementation.
src=$(source_of tomlplusplus)
rm -rf "$prefix/include/toml++"
cp -R "$src/include/toml++" "$prefix/include/"
version=$(cat "$prefix"/include/toml++/impl/version.h* |
  sed -En 's/^#define TOML_LIB_(MAJOR|MINOR|PATCH)[[:space:]]+([0-9]+).*/\2/p' | paste -sd. -)
write_pc tomlplusplus "$version" "" "-DTOML_HEADER_ONLY=1"

for lib in libsodium libarchive; do
  lipo "$prefix/lib/$lib.a" -verify_arch "${archs[@]}"
done
echo "macos-deps: universal static libsodium and libarchive, and toml++'s headers, in $prefix"

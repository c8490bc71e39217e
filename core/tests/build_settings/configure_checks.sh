#!/bin/sh
# Configures throw-away build trees with chosen settings and checks that CMake accepts or
# refuses each, with the reason it gives. Only configuration runs; nothing is built.
set -u
source_dir=$1
cmake=${CMAKE:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
real_key=$(base64 <"$source_dir/build/dev-keys/update.pub" | tr -d '\n')
digest=2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881
real="-DNB_SERVICE_ADDRESS=https://api.example.com -DNB_UPDATE_HOST=https://updates.example.com \
-DNB_UPDATE_PUBLIC_KEY=$real_key -DNB_SWITCH_IMAGE_SHA256=$digest \
-DNB_CODEX_IMAGE_URL_ARM64=https://downloads.example.com/Codex-arm64.dmg"

check() {  # expectation, expected text, arguments...
  expect=$1 text=$2
  shift 2
  n=$((n + 1))
  out=$("$cmake" -S "$source_dir" -B "$work/b$n" -G Ninja -DNB_BUILD_TESTS=OFF -DNB_BUILD_SHELL=OFF "$@" 2>&1)
  rc=$?
  if [ "$expect" = ok ] && [ $rc -ne 0 ]; then
    echo "FAIL: expected success for: $*"; echo "$out" | tail -5; failures=$((failures + 1))
  elif [ "$expect" = refused ] && { [ $rc -eq 0 ] || ! printf "%s" "$out" | tr -s " \n" " " | grep -q "$text"; }; then
    echo "FAIL: expected refusal ($text) for: $*"; echo "$out" | tail -5; failures=$((failures + 1))
  else
    echo "ok: $expect $text"
  fi
}
n=0
check refused "placeholder" -DNB_RELEASE=ON
check refused "placeholder" -DNB_RELEASE=ON $real -DNB_SWITCH_IMAGE_SHA256=0000000000000000000000000000000000000000000000000000000000000000
check refused "NB_CODEX_IMAGE_URL_ARM64; the placeholder" -DNB_RELEASE=ON $real -UNB_CODEX_IMAGE_URL_ARM64
check ok "" -DNB_RELEASE=ON $real
check ok "" -DNB_RELEASE=ON $real "-DCMAKE_OSX_ARCHITECTURES=x86_64;arm64"
check refused "NB_DEV_BUILD, NB_DEV_CA_FILE" -DNB_RELEASE=ON $real -DNB_AUTOMATION=ON
check refused "NB_DEV_BUILD, NB_DEV_CA_FILE" -DNB_RELEASE=ON $real -DNB_DEV_BUILD=ON
for archs in x86_64 arm64 "arm64;x86_64" "x86_64;arm64;arm64e" ""; do
  check refused "macOS 11.0, universal" -DNB_RELEASE=ON $real "-DCMAKE_OSX_ARCHITECTURES=$archs"
done
check refused "macOS 11.0, universal" -DNB_RELEASE=ON $real -DCMAKE_OSX_DEPLOYMENT_TARGET=14.0
check refused "only accepted" -DNB_DEV_CA_FILE=/etc/hosts
check refused "HTTPS origin" -DNB_SERVICE_ADDRESS=https://api.example.com/
check refused "HTTPS origin" -DNB_SERVICE_ADDRESS=http://api.example.com
check refused "lower-case hex" -DNB_SWITCH_IMAGE_SHA256=ABCDEF
check refused "152" -DNB_UPDATE_PUBLIC_KEY=abc
check refused "https:// URL" -DNB_CODEX_IMAGE_URL=http://example.com/x.dmg
check refused "NB_CODEX_IMAGE_URL_ARM64 must be an https:// URL" -DNB_CODEX_IMAGE_URL_ARM64=https://example.com
echo "$((n - failures)) passed, $failures failed"
[ $failures -eq 0 ]

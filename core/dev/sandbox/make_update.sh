#!/usr/bin/env bash
# Packs, signs and announces an update for the development sandbox, as scripts/release.sh does
# for a Linux release: the program folder (executable, identity file, icons) as a tar.gz under
# <data>/releases, its minisign signature with the same trusted comment, and the feed document
# <data>/updates/linux-x86_64.json pointing at it.
#
#   make_update.sh <executable> <version> <data dir> <update host> <secret key> <public key>
set -euo pipefail
[[ $# -eq 6 ]] || { echo "usage: make_update.sh <executable> <version> <data> <host> <key> <pub>" >&2; exit 2; }
built=$1 version=$2 out=$3 host=$4 secret_key=$5 public_key=$6

name="Nimbara AI Assistant"
identifier="com.nimbara.ai-assistant"
executable="nimbara-ai-assistant"
target=linux
arch=$(uname -m)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top=$executable
mkdir -p "$stage/$top"
install -m 0755 "$built" "$stage/$top/$executable"
sed -e "s|@NAME@|$name|g" -e "s|@IDENTIFIER@|$identifier|g" -e "s|@VERSION@|$version|g" \
  -e "s|@EXECUTABLE@|$executable|g" packaging/linux/identity.json.in >"$stage/$top/identity.json"
install -m 0644 core/icons/128x128.png core/icons/128x128@2x.png "$stage/$top/"
archive="${executable}_${version}_${target}-${arch}.tar.gz"

mkdir -p "$out/releases" "$out/updates"
rm -f "$out/releases/$archive" "$out/releases/$archive.minisig"
tar -czf "$out/releases/$archive" -C "$stage" "$top"
comment="$executable $version $target-$arch"
minisign -S -s "$secret_key" -m "$out/releases/$archive" -t "$comment" >/dev/null
[[ $(sed -n 3p "$out/releases/$archive.minisig") == "trusted comment: $comment" ]]
minisign -V -q -p "$public_key" -m "$out/releases/$archive"

signature=$(base64 -w0 <"$out/releases/$archive.minisig")
cat >"$out/updates/$target-$arch.json" <<JSON
{
  "version": "$version",
  "notes": "The next version, built from this checkout for the development sandbox.",
  "pub_date": "$(date -u +%Y-%m-%dT%H:%M:%SZ)",
  "platforms": {
    "$target-$arch": {
      "url": "$host/releases/$archive",
      "signature": "$signature"
    }
  }
}
JSON

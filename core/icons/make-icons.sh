#!/usr/bin/env bash
# Redraws the bundle icons from icon.svg: 128x128.png, 128x128@2x.png and
# icon.icns. Needs ImageMagick (with its SVG delegate) and icnsutils' png2icns.
# The results are committed; run this only after changing icon.svg.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
render() { convert -background none -density 2400 icon.svg -resize "$1x$1" "PNG32:$2"; }
render 128 128x128.png
render 256 128x128@2x.png
for size in 16 32 48 128 256 512 1024; do render "$size" "$work/icon_$size.png"; done
png2icns icon.icns "$work"/icon_{16,32,48,128,256,512,1024}.png >/dev/null

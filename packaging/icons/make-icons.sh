#!/bin/sh
# Renders the application icon's PNG sizes from the scalable drawing; run it after changing the SVG
# and commit the PNGs it writes. Needs rsvg-convert (Debian package librsvg2-bin).
set -eu
cd "$(dirname "$0")"
id=org.velmorin.Velmorin
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "hicolor/${size}x${size}/apps/$id.png" "$id.svg"
done

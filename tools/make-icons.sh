#!/usr/bin/env bash
# Renders the icon sources in wwwroot/icons/*.svg to the GIF pictures the pages name.
# Needs librsvg2-bin and imagemagick; the GIFs are committed, so a build does not need them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SIZE="${1:-32}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for svg in "$ROOT"/wwwroot/icons/*.svg; do
  name="$(basename "$svg" .svg)"
  rsvg-convert -w "$SIZE" -h "$SIZE" "$svg" -o "$tmp/$name.png"
  # GIF keeps one transparent colour: flatten the soft edges onto the toolbar's near-white.
  /usr/bin/convert "$tmp/$name.png" -background "#f6f8fb" -alpha remove -transparent "#f6f8fb" "$ROOT/wwwroot/$name.gif"
done
rsvg-convert -w 32 -h 32 "$ROOT/wwwroot/icons/logo.svg" -o "$tmp/fav32.png"
rsvg-convert -w 16 -h 16 "$ROOT/wwwroot/icons/logo.svg" -o "$tmp/fav16.png"
/usr/bin/convert "$tmp/fav16.png" "$tmp/fav32.png" "$ROOT/wwwroot/favicon.ico"
cp "$ROOT/wwwroot/icons/logo.svg" "$ROOT/wwwroot/logo.svg"

#!/usr/bin/env bash
# Packs the program icon for Windows (winwindow/orvex.ico, 16 to 256 pixels) from the PNG
# files that the Linux build draws with the same code as the Qt window's icon
# (qtwindow/icons, target orvex_icons). Run it again after changing the drawing.
#
#   winwindow/make-icon.sh LINUX_BUILD
#
# Needs ImageMagick. The 256-pixel image is stored as PNG inside the icon, as Windows expects.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: make-icon.sh LINUX_BUILD}" && pwd)
cmake --build "$build" --target orvex_icons >/dev/null
icons=$build/qtwindow/icons
files=()
for size in 16 24 32 48 64 128 256; do
  files+=("$icons/$size/orvex.png")
done
convert "${files[@]}" "$here/winwindow/orvex.ico"
echo "make-icon: $here/winwindow/orvex.ico"

#!/usr/bin/env bash
# Takes the README's picture of the Windows window: starts orvex.exe under Wine on a virtual
# screen with a window manager, imports the sample log through the real open-file dialog with
# geolocation on and the threshold check at 100, builds the firewall script, and saves the
# window as docs/screenshot-windows.png.
#
#   tests/winwindow/screenshot.sh WINDOWS_BUILD [LOG]
#
# Needs xvfb, openbox, xdotool, ImageMagick and wine64 (scripts/setup --look --windows), and
# the IP database in WINDOWS_BUILD/bin (the build copies it there). The program's output files
# go to the Wine prefix's own desktop folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: screenshot.sh WINDOWS_BUILD [LOG]}" && pwd)
log=${2:-$here/tests/data/apache_logs}
out=$here/docs/screenshot-windows.png
[[ -f $build/bin/orvex.exe ]] || { echo "screenshot: no $build/bin/orvex.exe" >&2; exit 1; }
[[ -f $build/bin/QQWry.dat ]] || echo "screenshot: no IP database in $build/bin" >&2
# shellcheck source=tests/support/screenshot_steps.sh
source "$here/tests/support/screenshot_steps.sh"
# shellcheck source=tests/winwindow/wine-session.sh
source "$here/tests/winwindow/wine-session.sh"

"$wine" "$build/bin/orvex.exe" &
orvex=$!
session_pids+=($orvex)
window=$(xdotool search --sync --onlyvisible --name "Orvex Web Log" | head -1)
sleep 2

screenshot_steps "$window" "Z:${log//\//\\}" "$out" "$session_dir" 1
xdotool key --window "$window" alt+F4   # closing ends orvex.exe with 0
wait "$orvex"

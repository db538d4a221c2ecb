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
# shellcheck source=tests/winwindow/wine-session.sh
source "$here/tests/winwindow/wine-session.sh"

"$wine" "$build/bin/orvex.exe" &
orvex=$!
session_pids+=($orvex)
window=$(xdotool search --sync --onlyvisible --name "Orvex Web Log" | head -1)
sleep 2

click() {  # x y in the window's client area
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.5
}
click 100 20                     # 选择框2: geolocation from the local database
click 20 20                      # 选择框1: filtering (counts threshold hits in 标签2)
click 360 20                     # 编辑框1: clears the hint, enables 选择框4
xdotool type --delay 50 "100"
click 250 20                     # 选择框4: check addresses with more than 100 visits
click 460 20                     # 导入_按钮: the open-file dialog
sleep 3
xdotool type --delay 20 "Z:${log//\//\\}"
xdotool key Return
sleep 10                         # the import
click 688 20                     # ip_按钮2: the firewall script
sleep 3
xdotool mousemove --window "$window" 600 300   # out of the way of the list
sleep 1

import -window root "$session_dir/root.png"
convert "$session_dir/root.png" -trim +repage "$out"
echo "screenshot: $out"
xdotool key --window "$window" alt+F4   # closing ends orvex.exe with 0
wait "$orvex"

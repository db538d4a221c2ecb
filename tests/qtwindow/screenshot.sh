#!/usr/bin/env bash
# Takes the README's picture of the window: starts `orvex` on a virtual screen with a window
# manager, imports the sample log with geolocation on and the threshold check at 100, builds
# the firewall script, and saves the window as docs/screenshot.png.
#
#   tests/qtwindow/screenshot.sh BUILD [LOG]
#
# Needs Xvfb, openbox, xdotool and ImageMagick (apt: xvfb x11-utils openbox xdotool imagemagick)
# and the IP database in BUILD/bin (the normal build copies it there). The program's output
# files go to a scratch desktop folder, not the user's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/support/screenshot_steps.sh
source "$here/tests/support/screenshot_steps.sh"
build=$(cd "${1:?usage: screenshot.sh BUILD [LOG]}" && pwd)
log=${2:-$here/tests/data/apache_logs}
out=$here/docs/screenshot.png
[[ -x $build/bin/orvex ]] || { echo "screenshot: no $build/bin/orvex" >&2; exit 1; }
[[ -f $build/bin/QQWry.dat ]] || echo "screenshot: no IP database in $build/bin" >&2

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

mkdir -p "$scratch/home/Desktop"
HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config QT_QPA_PLATFORM=xcb \
  "$build/bin/orvex" &
orvex=$!
pids+=($orvex)
window=$(xdotool search --sync --onlyvisible --pid "$orvex" --name "Orvex" | head -1)
sleep 1

screenshot_steps "$window" "$log" "$out" "$scratch"
xdotool key alt+F4            # the window manager closes the window; orvex ends with 0
wait "$orvex"

# Sourced by the Win32 window's test and screenshot scripts: a virtual screen (Xvfb) with a
# window manager (openbox, which draws the title bars), and a Wine prefix of the build's own
# with a Chinese font mapped to the dialog fonts, so that labels and buttons show Chinese.
#
# Expects: `build` (the Windows build folder). Sets: DISPLAY, WINEPREFIX, `wine`,
# `wineserver`; ends everything it started when the calling script exits.
wine=$(dpkg -L wine64 | grep -m1 -E '/wine64$')
wineserver=$(dirname "$wine")/wineserver
export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
export USER=${USER:-$(id -un)}

session_pids=()
session_dir=$(mktemp -d)
end_session() {
  "$wineserver" -k >/dev/null 2>&1 || true
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$session_dir"
}
trap end_session EXIT

# A free display number, chosen by the server itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$session_dir/display" 2>/dev/null &
session_pids+=($!)
for _ in $(seq 100); do [[ -s $session_dir/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$session_dir/display")
openbox >/dev/null 2>&1 &
session_pids+=($!)

# A server and services of this session's own, on this screen (one started earlier without
# a screen would give the windows none), with their output going nowhere.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
"$wineserver" -p
"$wine" wineboot >/dev/null 2>&1 </dev/null
# The prefix's desktop folder is a folder of its own, not a link to the user's home: the
# programs write their output files there.
desktop_link=$WINEPREFIX/drive_c/users/$USER/Desktop
if [[ -L $desktop_link ]]; then
  rm "$desktop_link"
  mkdir -p "$desktop_link"
fi
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
if [[ ! -f $WINEPREFIX/drive_c/windows/Fonts/wqy-microhei.ttc ]]; then
  cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
  cat >"$session_dir/fonts.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"MS Shell Dlg"="WenQuanYi Micro Hei"
"MS Shell Dlg 2"="WenQuanYi Micro Hei"
REG
  # regedit has ended when this returns; the server is persistent (-p), so waiting for it
  # to exit (wineserver -w) would wait forever.
  "$wine" regedit "$session_dir/fonts.reg" >/dev/null 2>&1
fi

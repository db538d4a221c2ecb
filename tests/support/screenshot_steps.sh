# The steps of the README's pictures of the window, shared by the Qt and the Win32 screenshot
# scripts: geolocation on, filtering on, the threshold check at 100, the import of LOG through
# the open-file dialog, the firewall script; then the screen is saved as OUT.
#
#   screenshot_steps WINDOW LOG OUT SCRATCH [SLOW]
#
# WINDOW is the xdotool id of the program's window, LOG the file name as the dialog takes it,
# SCRATCH a folder for the full screen. SLOW=1 gives a program under Wine longer pauses.
screenshot_steps() {
  local window=$1 log=$2 out=$3 scratch=$4 slow=${5:-0}
  local click_pause=0.3 dialog_pause=1 type_delay=10 import_pause=8 script_pause=2
  if [[ $slow == 1 ]]; then
    click_pause=0.5 dialog_pause=3 type_delay=20 import_pause=10 script_pause=3
  fi
  click() {  # x y in the window's client area
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep "$click_pause"
  }
  click 100 20                     # 选择框2: geolocation from the local database
  click 20 20                      # 选择框1: filtering (counts threshold hits in 标签2)
  click 360 20                     # 编辑框1: clears the hint, enables 选择框4
  xdotool type --delay 50 "100"
  click 250 20                     # 选择框4: check addresses with more than 100 visits
  click 460 20                     # 导入_按钮: the open-file dialog
  sleep "$dialog_pause"
  xdotool type --delay "$type_delay" "$log"
  xdotool key Return
  sleep "$import_pause"            # the import
  click 688 20                     # ip_按钮2: the firewall script
  sleep "$script_pause"
  xdotool mousemove --window "$window" 600 300   # out of the way of the list
  sleep "$click_pause"

  import -window root "$scratch/root.png"
  convert "$scratch/root.png" -trim +repage "$out"
  echo "screenshot: $out"
}

#!/usr/bin/env bash
# The 1M-line import of bench/import_run.sh run by the Windows build (orvex-script.exe under
# Wine) and by the Linux build, on the same log with the same script, in the same run.
#
#   bench/import_run_windows.sh [LINES] [RUNS]     (defaults: 1000000 lines, 5 runs)
#
# Environment: BUILD (Linux build folder with bin/orvex-script and bin/loggen; default
# build), WINBUILD (the cross build folder with bin/orvex-script.exe; default build-windows),
# WORK (scratch folder; default /tmp/orvex-import-run-windows). Needs hyperfine, GNU time and
# wine64 (scripts/setup --bench --windows). Prints the median wall times, the ratio, and the
# CPU time (user + system) per line of the program's own process tree. Wine's server is
# started beforehand and kept running, so neither its start nor its CPU time is counted.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
lines=${1:-1000000}
runs=${2:-5}
build=${BUILD:-$root/build}
winbuild=${WINBUILD:-$root/build-windows}
work=${WORK:-/tmp/orvex-import-run-windows}
wine=$(dpkg -L wine64 | grep -m1 -E '/wine64$')
wineserver=$(dirname "$wine")/wineserver
export WINEPREFIX=${WINEPREFIX:-$winbuild/wine-prefix} WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY

for program in "$build/bin/orvex-script" "$build/bin/loggen" "$winbuild/bin/orvex-script.exe"; do
  [[ -x "$program" || -f "$program" ]] || { echo "import_run_windows: no $program" >&2; exit 1; }
done
mkdir -p "$work/prog" "$work/desktop"
log=$work/access-$lines.log
if [[ ! -s "$log" ]]; then
  "$build/bin/loggen" "$lines" 1 >"$log.tmp" && mv "$log.tmp" "$log"
fi
cp "$root/third_party/cache/qqwry.dat" "$work/prog/QQWry.dat"
iconv -f UTF-8 -t GBK "$here/import_run/kestra.ini" >"$work/prog/kestra.ini"
iconv -f UTF-8 -t GBK "$here/import_run/auto.ini" >"$work/prog/auto.ini"

win() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
script() {  # the import_run.sh script, with the log named as the program sees it
  printf '%s\n' 'click 选择框1' 'click 选择框2' 'press 编辑框1' 'type 编辑框1 500' 'click 选择框4' \
    "dialog $1" 'click 导入_按钮' 'wait' "$2"
}
script "$log" close >"$work/linux.script"
script "$(win "$log")" close >"$work/windows.script"
linux=("$build/bin/orvex-script" --program-dir "$work/prog" --desktop "$work/desktop"
  "$work/linux.script")
windows=("$wine" "$winbuild/bin/orvex-script.exe" --program-dir "$(win "$work/prog")"
  --desktop "$(win "$work/desktop")" "$(win "$work/windows.script")")

mkdir -p "$WINEPREFIX"
"$wineserver" -p  # persistent: one server for all runs
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot -i >/dev/null 2>&1 || true

# Both builds must read every line and show the same list: check once, outside the timing.
script "$log" 'dump list' | "${linux[@]:0:5}" - >"$work/linux.list"
script "$(win "$log")" 'dump list' >"$work/check.script"
"$wine" "$winbuild/bin/orvex-script.exe" --program-dir "$(win "$work/prog")" \
  --desktop "$(win "$work/desktop")" "$(win "$work/check.script")" >"$work/windows.list"
cmp -s "$work/linux.list" "$work/windows.list" ||
  { echo "import_run_windows: the two builds show different lists" >&2; exit 1; }
echo "both builds show the same list of $(wc -l <"$work/linux.list") addresses" >&2

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/hyperfine.json" \
  -n linux "$(printf '%q ' "${linux[@]}")" -n windows "$(printf '%q ' "${windows[@]}")" >&2
cpu() {  # median user + system seconds of RUNS runs
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%U %S' -o "$work/time.out" "$@" >/dev/null 2>&1
    awk '{print $1 + $2}' "$work/time.out"
  done | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
linux_cpu=$(cpu "${linux[@]}")
windows_cpu=$(cpu "${windows[@]}")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work/hyperfine.json" "$lines" "$linux_cpu" "$windows_cpu" "$load_before" \
  "$load_after" <<'PY'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
lines = int(sys.argv[2])
cpu = {"linux": float(sys.argv[3]), "windows": float(sys.argv[4])}
median = {name: statistics.median(results[name]["times"]) for name in cpu}
print(f"log: {lines:,} lines; medians of {len(results['linux']['times'])} runs; "
      f"load average {sys.argv[5]} before, {sys.argv[6]} after")
print()
print("| build | median wall time | lines per second | CPU time | CPU per line | wall time ratio |")
print("|---|---|---|---|---|---|")
for name in ["linux", "windows"]:
    print(f"| {name} | {median[name]:.2f} s | {lines / median[name]:,.0f} | {cpu[name]:.2f} s "
          f"| {cpu[name] / lines * 1e9:.0f} ns | {median[name] / median['linux']:.2f} |")
PY

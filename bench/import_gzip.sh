#!/usr/bin/env bash
# Compressed against plain: orvex-script imports the same generated access log once as it is
# and once gzip-compressed (gzip -6, as logrotate's `compress` writes it), with the settings of
# import_run.sh (real IP database, filter list on, auto-check list, geolocation, threshold).
#
#   bench/import_gzip.sh [LINES] [RUNS]        (defaults: 1000000 lines, 7 runs)
#
# Environment: BUILD (folder with bin/orvex-script and bin/loggen; default build-bench), WORK
# (scratch folder; default /tmp/orvex-import-gzip). Needs hyperfine, gzip, iconv and python3.
# Prints the median wall time, the mean CPU time (user + system) and the CPU time per line of
# both, and the ratio of the wall times (compressed / plain).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
lines=${1:-1000000}
runs=${2:-7}
build=${BUILD:-$root/build-bench}
work=${WORK:-/tmp/orvex-import-gzip}

for tool in hyperfine gzip iconv python3; do
  command -v "$tool" >/dev/null || { echo "import_gzip: $tool is missing" >&2; exit 1; }
done
for program in orvex-script loggen; do
  [[ -x "$build/bin/$program" ]] || { echo "import_gzip: no $build/bin/$program; build it first" >&2; exit 1; }
done
database=$build/bin/QQWry.dat
[[ -f "$database" ]] || database=$root/third_party/cache/qqwry.dat
[[ -f "$database" ]] || { echo "import_gzip: no IP database (scripts/setup)" >&2; exit 1; }

mkdir -p "$work/prog" "$work/desktop"
log=$work/access-$lines.log
if [[ ! -s "$log" ]]; then
  "$build/bin/loggen" "$lines" 1 >"$log.tmp" && mv "$log.tmp" "$log"
fi
if [[ ! -s "$log.gz" ]]; then
  gzip -n -6 -c "$log" >"$log.gz.tmp" && mv "$log.gz.tmp" "$log.gz"
fi
cp "$database" "$work/prog/QQWry.dat"
iconv -f UTF-8 -t GBK "$here/import_run/kestra.ini" >"$work/prog/kestra.ini"
iconv -f UTF-8 -t GBK "$here/import_run/auto.ini" >"$work/prog/auto.ini"

for kind in plain gz; do
  file=$log
  [[ $kind == gz ]] && file=$log.gz
  cat >"$work/$kind.script" <<SCRIPT
click 选择框1
click 选择框2
press 编辑框1
type 编辑框1 500
click 选择框4
dialog $file
click 导入_按钮
wait
close
SCRIPT
  # Both must read every line and give the same list.
  sed -e 's/^close$/dump labels\ndump list/' "$work/$kind.script" | "$build/bin/orvex-script" \
    --program-dir "$work/prog" --desktop "$work/desktop" - >"$work/$kind.dump"
  first=$(head -n1 "$work/$kind.dump")
  [[ "$first" == *":$lines" ]] || { echo "import_gzip: $kind did not read every line: $first" >&2; exit 1; }
done
cmp -s "$work/plain.dump" "$work/gz.dump" || { echo "import_gzip: the lists differ" >&2; exit 1; }

orvex() { printf '%q ' "$build/bin/orvex-script" --program-dir "$work/prog" --desktop "$work/desktop" "$work/$1.script"; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/hyperfine.json" \
  -n plain "$(orvex plain)" -n gz "$(orvex gz)" >&2
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work/hyperfine.json" "$lines" "$(stat -c %s "$log")" "$(stat -c %s "$log.gz")" \
  "$load_before" "$load_after" <<'PY'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
lines, size, gz = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print(f"log: {lines:,} lines, {size / 2**20:.1f} MiB plain, {gz / 2**20:.1f} MiB gzip -6; "
      f"medians of {len(results['plain']['times'])} runs")
print(f"load average (1, 5, 15 min): {sys.argv[5]} before, {sys.argv[6]} after")
print()
print("| log | median wall time | CPU user + sys (mean) | CPU per line | wall / plain |")
print("|---|---|---|---|---|")
base = statistics.median(results["plain"]["times"])
for name in ["plain", "gz"]:
    r = results[name]
    wall = statistics.median(r["times"])
    cpu = r["user"] + r["system"]
    print(f"| {name} | {wall:.2f} s | {r['user']:.2f} s + {r['system']:.2f} s | "
          f"{cpu / lines * 1e9:.0f} ns | {wall / base:.2f} |")
PY

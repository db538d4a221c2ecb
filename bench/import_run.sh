#!/usr/bin/env bash
# Whole-run import benchmark: orvex-script imports a generated access log with the real IP
# database, filtering on (a 20-line kestra.ini), a 20-line auto.ini, geolocation on and
# 选择框4 checked with a threshold, then waits for the import and closes. The classic awk
# one-liner and GoAccess run on the same file for comparison.
#
#   bench/import_run.sh [LINES] [RUNS]        (defaults: 1000000 lines, 5 runs)
#
# Environment: BUILD (build folder with bin/orvex-script and bin/loggen; default build-bench),
# WORK (scratch folder; default /tmp/orvex-import-run). Needs hyperfine, goaccess and
# /usr/bin/time (scripts/setup --bench) and python3. Prints a Markdown table: median wall
# time of RUNS runs, lines per second, median peak resident memory, and our ratios.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
lines=${1:-1000000}
runs=${2:-5}
build=${BUILD:-$root/build-bench}
work=${WORK:-/tmp/orvex-import-run}

for tool in hyperfine goaccess python3 iconv; do
  command -v "$tool" >/dev/null || { echo "import_run: $tool is missing (scripts/setup --bench)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "import_run: /usr/bin/time is missing (scripts/setup --bench)" >&2; exit 1; }
for program in orvex-script loggen; do
  [[ -x "$build/bin/$program" ]] || {
    echo "import_run: no $build/bin/$program; build it first:" >&2
    echo "  cmake -S $root -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_BUILD_WINDOW=OFF -DORVEX_BUILD_TESTS=OFF" >&2
    echo "  ninja -C $build orvex-script loggen" >&2
    exit 1
  }
done
database=$build/bin/QQWry.dat
[[ -f "$database" ]] || database=$root/third_party/cache/qqwry.dat
[[ -f "$database" ]] || { echo "import_run: no IP database (scripts/setup)" >&2; exit 1; }

mkdir -p "$work/prog" "$work/desktop"
log=$work/access-$lines.log
if [[ ! -s "$log" ]]; then
  echo "generating $log" >&2
  "$build/bin/loggen" "$lines" 1 >"$log.tmp" && mv "$log.tmp" "$log"
fi
cp "$database" "$work/prog/QQWry.dat"
iconv -f UTF-8 -t GBK "$here/import_run/kestra.ini" >"$work/prog/kestra.ini"
iconv -f UTF-8 -t GBK "$here/import_run/auto.ini" >"$work/prog/auto.ini"

cat >"$work/run.script" <<EOF
click 选择框1
click 选择框2
press 编辑框1
type 编辑框1 500
click 选择框4
dialog $log
click 导入_按钮
wait
close
EOF
orvex=("$build/bin/orvex-script" --program-dir "$work/prog" --desktop "$work/desktop" "$work/run.script")
awk_cmd="awk '{print \$1}' '$log' | sort | uniq -c | sort -rn >/dev/null"
goaccess_cmd="cd '$work' && goaccess '$log' --log-format=COMBINED -o report.json >/dev/null 2>&1"

# The import must have read every line: check once, outside the timing.
check=$(sed 's/^close$/dump labels/' "$work/run.script" | "$build/bin/orvex-script" \
          --program-dir "$work/prog" --desktop "$work/desktop" - | LC_ALL=C awk -F'\t' 'NR == 1 {print $2}')
[[ "$check" == *":$lines" ]] || { echo "import_run: the import did not read every line: $check" >&2; exit 1; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/hyperfine.json" \
  -n orvex "$(printf '%q ' "${orvex[@]}")" \
  -n awk "$awk_cmd" \
  -n goaccess "$goaccess_cmd" >&2

peak() {  # median peak resident set size in KiB of RUNS runs of a shell command
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%M' -o "$work/time.out" bash -c "$1" >/dev/null 2>&1
    tail -n1 "$work/time.out"
  done | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
orvex_peak=$(peak "$(printf '%q ' "${orvex[@]}")")
# For the pipeline the largest process counts (sort holds the addresses).
awk_peak=$(peak "$awk_cmd")
goaccess_peak=$(peak "$goaccess_cmd")

load_after=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)

python3 - "$work/hyperfine.json" "$lines" "$(stat -c %s "$log")" \
  "$orvex_peak" "$awk_peak" "$goaccess_peak" "$load_before" "$load_after" <<'EOF'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
lines, size = int(sys.argv[2]), int(sys.argv[3])
peaks = dict(zip(["orvex", "awk", "goaccess"], map(int, sys.argv[4:7])))
median = {name: statistics.median(results[name]["times"]) for name in peaks}
print(f"log: {lines:,} lines, {size / 2**20:.1f} MiB; medians of {len(results['orvex']['times'])} runs")
print(f"load average (1, 5, 15 min): {sys.argv[7]} before, {sys.argv[8]} after")
print()
print("| tool | median wall time | lines per second | peak memory | peak / log size | orvex speed ratio |")
print("|---|---|---|---|---|---|")
for name in ["orvex", "awk", "goaccess"]:
    rate = lines / median[name]
    ratio = median[name] / median["orvex"]
    print(f"| {name} | {median[name]:.2f} s | {rate:,.0f} | {peaks[name] / 1024:.0f} MiB "
          f"| {peaks[name] * 1024 / size:.2f} | {'1' if name == 'orvex' else f'{ratio:.1f}x faster'} |")
EOF

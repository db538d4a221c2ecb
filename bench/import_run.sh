#!/usr/bin/env bash
# Whole-run import benchmark: orvex-script imports a generated access log with the real IP
# database, filtering on (a 20-line kestra.ini), a 20-line auto.ini, geolocation on and
# 选择框4 checked with a threshold, then waits for the import and closes. The classic awk
# one-liner and GoAccess run on the same file for comparison.
#
#   bench/import_run.sh [LINES] [RUNS] [SHAPE]   (defaults: 1000000 lines, 5 runs, plain)
#
# SHAPE is `plain` (loggen's log) or `wide` (five times as many distinct URLs and user agents,
# longer lines: `loggen LINES 1 wide`). orvex and awk run twice: free to use every processor, and
# pinned to one core with `taskset -c 0` (GoAccess only free, unless GOACCESS_PINNED=1: it
# takes about 15 s a run).
#
# Environment: BUILD (build folder with bin/orvex-script and bin/loggen; default build-bench),
# WORK (scratch folder; default /tmp/orvex-import-run), KEYWORDS (when set: that many keywords
# in kestra.ini and in auto.ini, the 20 usual ones first). Needs hyperfine, goaccess and
# /usr/bin/time (scripts/setup --bench), taskset and python3. Prints a Markdown table: median
# wall time of RUNS runs (hyperfine), lines per second, CPU time per line of the same runs
# (hyperfine's mean user + sys of every process, all threads: the machine's speed moves
# within minutes, so it is taken with the wall time, not in runs of its own), median peak
# resident memory of RUNS further runs under /usr/bin/time, and how many times faster than
# each tool orvex is.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
lines=${1:-1000000}
runs=${2:-5}
shape=${3:-plain}
[[ $shape == plain || $shape == wide ]] || { echo "import_run: SHAPE is plain or wide" >&2; exit 2; }
build=${BUILD:-$root/build-bench}
work=${WORK:-/tmp/orvex-import-run}

name=import_run
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
bench_require_tools hyperfine goaccess python3 iconv taskset
[[ -x /usr/bin/time ]] || bench_fail "/usr/bin/time is missing (scripts/setup --bench)"
bench_require_programs orvex-script loggen
bench_program_folder "$work"
log=$(bench_log "$work" "$lines" "$shape")
if [[ -n ${KEYWORDS:-} ]]; then
  # Many keywords: the 20 lines, then KEYWORDS - 20 more (half ten-letter words, half
  # addresses), different in the two lists.
  for list in kestra auto; do
    python3 - "$KEYWORDS" "$list" >>"$work/prog/$list.ini" <<'EOF'
import random, sys
count, name = int(sys.argv[1]) - 20, sys.argv[2]
rng = random.Random(name)
out = []
for k in range(count):
    if k % 2:
        word = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(10))
    else:
        word = ".".join(str(rng.randrange(1, 224 if i == 0 else 256)) for i in range(4))
    out.append(f"{k + 21}={word}\r\n")
sys.stdout.write("".join(out))
EOF
  done
fi

bench_import_script "$log" close >"$work/run.script"
program=$(bench_program_copy "$build/bin/orvex-script" "$work/bin")
orvex=("$program" --program-dir "$work/prog" --desktop "$work/desktop" "$work/run.script")
awk_cmd="awk '{print \$1}' '$log' | sort | uniq -c | sort -rn >/dev/null"
goaccess_cmd="cd '$work' && goaccess '$log' --log-format=COMBINED -o report.json >/dev/null 2>&1"

# The import must have read every line: check once, outside the timing.
check=$(sed 's/^close$/dump labels/' "$work/run.script" | "$program" \
          --program-dir "$work/prog" --desktop "$work/desktop" - | LC_ALL=C awk -F'\t' 'NR == 1 {print $2}')
[[ "$check" == *":$lines" ]] || { echo "import_run: the import did not read every line: $check" >&2; exit 1; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
orvex_cmd=$(printf '%q ' "${orvex[@]}")
pin="taskset -c 0"
# A pipeline pinned as a whole: the command quoted for the shell that runs it, so that its
# own quoting (awk's $1) reaches the inner shell unchanged.
pinned() { echo "$pin bash -c $(printf '%q' "$1")"; }
awk_pinned_cmd=$(pinned "$awk_cmd")
commands=(-n orvex "$orvex_cmd" -n awk "$awk_cmd" -n goaccess "$goaccess_cmd"
          -n "orvex pinned" "$pin $orvex_cmd" -n "awk pinned" "$awk_pinned_cmd")
if [[ ${GOACCESS_PINNED:-0} == 1 ]]; then
  commands+=(-n "goaccess pinned" "$(pinned "$goaccess_cmd")")
fi
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/hyperfine.json" \
  "${commands[@]}" >&2

# Median peak resident set size (KiB) of RUNS runs of a shell command (for the pipeline: its
# largest process).
measure() {
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%M' -o "$work/time.out" bash -c "$1" >/dev/null 2>&1
    tail -n1 "$work/time.out"
  done | python3 -c '
import statistics, sys
print(int(statistics.median(int(line) for line in sys.stdin if line.strip())))'
}
orvex_peak=$(measure "$orvex_cmd")
awk_peak=$(measure "$awk_cmd")
goaccess_peak=$(measure "$goaccess_cmd")

load_after=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)

python3 - "$work/hyperfine.json" "$lines" "$(stat -c %s "$log")" "$shape" \
  "$load_before" "$load_after" "$(bench_machine)" \
  "orvex:$orvex_peak" "awk:$awk_peak" "goaccess:$goaccess_peak" <<'EOF'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
lines, size, shape = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
peaks = {}
for item in sys.argv[8:]:
    name, peak = item.split(":")
    peaks[name] = int(peak)
median = {name: statistics.median(r["times"]) for name, r in results.items()}
print(f"log: {shape}, {lines:,} lines, {size / 2**20:.1f} MiB; medians of "
      f"{len(results['orvex']['times'])} runs; CPU: {sys.argv[7]}")
print(f"load average (1, 5, 15 min): {sys.argv[5]} before, {sys.argv[6]} after")
print()
print("| tool | cores | median wall time | lines per second | CPU per line | peak memory "
      "| peak / log size | orvex is |")
print("|---|---|---|---|---|---|---|---|")
for name in ["orvex", "awk", "goaccess", "orvex pinned", "awk pinned", "goaccess pinned"]:
    if name not in median:
        continue
    tool, pinned = name.split(" ")[0], name.endswith("pinned")
    ours = median["orvex pinned" if pinned else "orvex"]
    # CPU of the same runs as the wall time: hyperfine's mean user and system time of the
    # command's whole process tree.
    cpu = results[name]["user"] + results[name]["system"]
    cpu_text = f"{cpu * 1e9 / lines:,.0f} ns"
    peak = None if pinned else peaks.get(tool)
    peak_text = f"{peak / 1024:.0f} MiB | {peak * 1024 / size:.2f}" if peak else " | "
    ratio = "" if tool == "orvex" else f"{median[name] / ours:.1f}x as fast"
    print(f"| {tool} | {'1 (taskset -c 0)' if pinned else 'all (free)'} | {median[name]:.2f} s "
          f"| {lines / median[name]:,.0f} | {cpu_text} | {peak_text} | {ratio} |")
EOF

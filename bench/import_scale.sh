#!/usr/bin/env bash
# How the import scales with the log: orvex-script imports loggen's plain log of SMALL and of
# LARGE lines with the settings of bench/import_run.sh (real IP database, 20-line kestra.ini
# and auto.ini, 选择框1 and 选择框2 on, threshold 500, 选择框4 on), and the awk one-liner
# reads the same logs. Each runs RUNS times, timed by bench/run_timed.cpp, the two sizes
# alternating, free to use every processor and pinned to one core (`taskset -c 0`).
#
#   bench/import_scale.sh [SMALL] [LARGE] [RUNS]   (defaults: 1000000 10000000 3)
#
# Prints per tool, cores and size the median wall time, CPU time (user + sys of every
# process), peak resident memory (for the pipeline: its largest process) and peak / log size,
# and the ratio of the large log's median wall and CPU time to the small one's. Every orvex
# run must show every line in 标签1.
#
# Each timed run follows an untimed run of the same command (WARMUP=0 leaves it out), so that
# both sizes start alike: the log in the page cache, and the memory the run fills just given
# back by the run before. On the shared virtual machines this runs on, the host takes idle
# page cache and freed memory back within seconds, and memory fresh from the host costs about
# ten times as much to fill; without the warm-up, the large log's runs (which need more memory
# than the small log's run before them freed) pay for that alone.
#
# PAUSE=SECONDS waits that long between the warm-up and the timed run, so that the host has
# taken back the memory the warm-up gave back (it does after about two seconds): both sizes
# then start alike the other way, every page they fill fresh from the host, as an import on a
# machine that has been idle does. Without it, a run that lasts longer than the host's delay
# (the large log's) fills its later pages fresh, and the small log's run fills none.
#
# Environment: BUILD (build folder with bin/orvex-script and bin/loggen; default build-bench),
# WORK (scratch folder, where the logs stay for the next run; default /tmp/orvex-import-run:
# the 10-million-line log takes 2.1 GB), WARMUP (1 or 0; default 1), PAUSE (seconds; default
# 0). Needs taskset, iconv and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
small=${1:-1000000}
large=${2:-10000000}
runs=${3:-3}
build=${BUILD:-$root/build-bench}
work=${WORK:-/tmp/orvex-import-run}

name=import_scale
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
bench_require_tools python3 iconv taskset
bench_require_programs orvex-script loggen run_timed

# The program folder is this script's own, so it can run beside import_run.sh.
scratch=$work/scale
bench_program_folder "$scratch"
for lines in "$small" "$large"; do
  bench_import_script "$(bench_log "$work" "$lines")" "dump labels" close >"$scratch/run-$lines.script"
done

warmup=${WARMUP:-1}
pause=${PAUSE:-0}
program=$(bench_program_copy "$build/bin/orvex-script" "$scratch/bin")

# One timed run, after the warm-up run: prints "tool cores lines wall cpu peak_kib".
measure() {
  local tool=$1 cores=$2 lines=$3
  local log=$work/access-$lines-plain.log
  local command=()
  [[ $cores == pinned ]] && command=(taskset -c 0)
  if [[ $tool == orvex ]]; then
    command+=("$program" --program-dir "$scratch/prog" --desktop "$scratch/desktop"
      "$scratch/run-$lines.script")
  else
    command+=(bash -c "awk '{print \$1}' '$log' | sort | uniq -c | sort -rn >/dev/null")
  fi
  [[ $warmup == 1 ]] && "${command[@]}" >/dev/null
  [[ $pause == 0 ]] || sleep "$pause"
  bench_timed "$scratch/time.out" "${command[@]}" >"$scratch/labels.out"
  if [[ $tool == orvex ]]; then
    local label
    label=$(LC_ALL=C awk -F'\t' 'NR == 1 {print $2}' "$scratch/labels.out")
    [[ "$label" == *":$lines" ]] || { echo "import_scale: the import did not read every line: $label" >&2; exit 1; }
  fi
  read -r wall user sys peak < <(tail -n1 "$scratch/time.out")
  echo "$tool $cores $lines $wall $(python3 -c "print($user + $sys)") $peak"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$scratch/results"
for tool in orvex awk; do
  for cores in free pinned; do
    for ((i = 0; i < runs; i++)); do
      for lines in "$small" "$large"; do
        measure "$tool" "$cores" "$lines" | tee -a "$scratch/results" >&2
      done
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$scratch/results" "$small" "$large" "$work" "$load_before" "$load_after" \
  "$(bench_machine)" "$warmup" "$pause" <<'EOF'
import os, statistics, sys
path, small, large, work = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rows = {}
for line in open(path):
    tool, cores, lines, wall, cpu, peak = line.split()
    rows.setdefault((tool, cores, int(lines)), []).append((float(wall), float(cpu), int(peak)))
size = {n: os.stat(f"{work}/access-{n}-plain.log").st_size for n in (small, large)}
print(f"logs: plain, {small:,} lines ({size[small] / 2**20:.1f} MiB) and {large:,} lines "
      f"({size[large] / 2**20:.1f} MiB); medians of {len(rows[('orvex', 'free', small)])} runs; "
      f"CPU: {sys.argv[7]}")
print(f"load average (1, 5, 15 min): {sys.argv[5]} before, {sys.argv[6]} after; "
      f"{'each timed run after an untimed one' if sys.argv[8] == '1' else 'no warm-up runs'}"
      f"{f', then a pause of {sys.argv[9]} s' if sys.argv[9] != '0' else ''}")
print()
print("| tool | cores | lines | median wall time | CPU user + sys | CPU per line | peak memory "
      "| peak / log size | wall, CPU / small log's |")
print("|---|---|---|---|---|---|---|---|---|")
for tool in ("orvex", "awk"):
    for cores in ("free", "pinned"):
        med = {}
        for n in (small, large):
            runs = rows[(tool, cores, n)]
            med[n] = tuple(statistics.median(r[k] for r in runs) for k in range(3))
        for n in (small, large):
            wall, cpu, peak = med[n]
            ratio = "" if n == small else \
                f"{wall / med[small][0]:.2f}x, {cpu / med[small][1]:.2f}x"
            print(f"| {tool} | {'all (free)' if cores == 'free' else '1 (taskset -c 0)'} | {n:,} "
                  f"| {wall:.3f} s | {cpu:.3f} s | {cpu * 1e9 / n:,.0f} ns | {peak / 1024:.0f} MiB "
                  f"| {peak * 1024 / size[n]:.2f} | {ratio} |")
EOF

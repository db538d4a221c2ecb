#!/usr/bin/env bash
# Before and after: the import of bench/import_run.sh by two builds of orvex-script, run in
# alternating pairs (A, B, A, B, ...) on the same log, free to use every processor and pinned to
# one core (`taskset -c 0`). The speed of these shared virtual machines moves by tens of
# percent within minutes; the two runs of a pair are seconds apart, so the ratio within each
# pair says more than two medians taken minutes apart.
#
#   bench/ab_pairs.sh A_BUILD B_BUILD [PAIRS] [LINES] [SHAPE]   (defaults: 8 1000000 plain)
#
# A_BUILD and B_BUILD are build folders with bin/orvex-script (say, a worktree of the commit
# before, built the same way). A_BUILD may also be `awk`: A is then import_run.sh's awk
# pipeline (`awk '{print $1}' LOG | sort | uniq -c | sort -rn`, every process pinned with it),
# which gives the times-as-fast-as-awk figures in pairs, whatever phase the machine is in.
# Every orvex run is checked to have read every line. Prints, free and pinned, the median CPU
# (user + sys of every process) and wall time of each side, and the median, least and largest
# of B's CPU over A's and of A's wall time over B's within a pair.
#
# Environment: WORK (scratch folder, shared with import_run.sh's logs; default
# /tmp/orvex-import-run), PAUSE (seconds to wait before each timed run, so that every run
# fills memory fresh from the host, as in import_scale.sh; default 0). Needs taskset, iconv
# and python3. Times are bench/run_timed.cpp's.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
a_build=${1:?usage: ab_pairs.sh A_BUILD B_BUILD [PAIRS] [LINES] [SHAPE]}
b_build=${2:?usage: ab_pairs.sh A_BUILD B_BUILD [PAIRS] [LINES] [SHAPE]}
pairs=${3:-8}
lines=${4:-1000000}
shape=${5:-plain}
work=${WORK:-/tmp/orvex-import-run}
pause=${PAUSE:-0}

name=ab_pairs
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
bench_require_tools python3 iconv taskset
# lib.sh's helpers read `build`: each orvex build is checked, and the one checked last (A's,
# or B's when A is awk) makes the log and the program folder.
sides=("$b_build")
[[ $a_build == awk ]] || sides+=("$a_build")
for build in "${sides[@]}"; do
  bench_require_programs orvex-script loggen
done
# The timer is B's (the builds before it have none).
run_timed=$b_build/bin/run_timed
[[ -x $run_timed ]] || bench_fail "no $run_timed; build it first: ninja -C $b_build run_timed"

scratch=$work/ab
bench_program_folder "$scratch"
log=$(bench_log "$work" "$lines" "$shape")
bench_import_script "$log" "dump labels" close >"$scratch/run.script"

# One timed run: prints "build cores cpu wall".
measure() {
  local which=$1 cores=$2 program=$3
  local pin=()
  [[ $cores == pinned ]] && pin=(taskset -c 0)
  [[ $pause == 0 ]] || sleep "$pause"
  if [[ $program == awk ]]; then
    # The children's times are the pipeline's: the shell waits for every process. The single
    # quotes are meant: $1 is the inner shell's.
    # shellcheck disable=SC2016
    bench_timed "$scratch/time.out" "${pin[@]}" \
      sh -c 'awk "{print \$1}" "$1" | sort | uniq -c | sort -rn >/dev/null' sh "$log"
  else
    bench_timed "$scratch/time.out" "${pin[@]}" "$program" \
      --program-dir "$scratch/prog" --desktop "$scratch/desktop" "$scratch/run.script" \
      >"$scratch/labels.out"
    local label
    label=$(LC_ALL=C awk -F'\t' 'NR == 1 {print $2}' "$scratch/labels.out")
    [[ "$label" == *":$lines" ]] || bench_fail "the import did not read every line: $label"
  fi
  read -r wall user sys _ < <(tail -n1 "$scratch/time.out")
  echo "$which $cores $(python3 -c "print(round($user + $sys, 6))") $wall"
}

# Each side runs a copy of its program, made the same way (see bench_program_copy).
a_program=awk
[[ $a_build == awk ]] || a_program=$(bench_program_copy "$a_build/bin/orvex-script" "$scratch/a")
b_program=$(bench_program_copy "$b_build/bin/orvex-script" "$scratch/b")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$scratch/results"
for cores in free pinned; do
  # One pair first, not counted: the log into the page cache, both programs into memory.
  measure A "$cores" "$a_program" >/dev/null
  measure B "$cores" "$b_program" >/dev/null
  for ((i = 0; i < pairs; i++)); do
    measure A "$cores" "$a_program" | tee -a "$scratch/results" >&2
    measure B "$cores" "$b_program" | tee -a "$scratch/results" >&2
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$scratch/results" "$lines" "$shape" "$load_before" "$load_after" \
  "$(bench_machine)" "$a_build" "$b_build" "$pause" <<'EOF'
import statistics, sys
path, lines, shape = sys.argv[1], int(sys.argv[2]), sys.argv[3]
runs = {}
for line in open(path):
    which, cores, cpu, wall = line.split()
    runs.setdefault((which, cores), []).append((float(cpu), float(wall)))
print(f"log: {shape}, {lines:,} lines; {len(runs[('A', 'free')])} pairs; CPU: {sys.argv[6]}")
print(f"load average (1, 5, 15 min): {sys.argv[4]} before, {sys.argv[5]} after"
      + (f"; a pause of {sys.argv[9]} s before each run" if sys.argv[9] != "0" else ""))
print(f"A: {sys.argv[7]}  B: {sys.argv[8]}")
print()
print("| cores | A: CPU, wall (median) | B: CPU, wall (median) | B / A CPU per pair: median (range) "
      "| A / B wall per pair: median (range) |")
print("|---|---|---|---|---|")
def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f} to {max(values):.3f})"
for cores in ("free", "pinned"):
    a, b = runs[("A", cores)], runs[("B", cores)]
    def cell(r):
        cpu = statistics.median(x[0] for x in r)
        return f"{cpu:.3f} s ({cpu * 1e9 / lines:,.0f} ns/line), {statistics.median(x[1] for x in r):.3f} s"
    print(f"| {'all (free)' if cores == 'free' else '1 (taskset -c 0)'} | {cell(a)} | {cell(b)} "
          f"| {spread([y[0] / x[0] for x, y in zip(a, b)])} "
          f"| {spread([x[1] / y[1] for x, y in zip(a, b)])} |")
EOF

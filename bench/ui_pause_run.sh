#!/usr/bin/env bash
# Responsiveness of the window during an import: bench/ui_pause (the real Qt window on the
# offscreen platform) imports the log of bench/import_run.sh with its settings (real IP
# database, 20-line kestra.ini and auto.ini, 选择框1 and 选择框2 on, threshold 500, 选择框4 on)
# and reports the longest gap of the user-interface thread's event loop while the import runs.
#
#   bench/ui_pause_run.sh [LINES] [RUNS]   (defaults: 1000000 lines, 3 runs)
#
# Runs RUNS times free to use every processor, then RUNS times pinned to one core (`taskset -c 0`:
# the user-interface thread, the reader and the worker share it). Before timing, the list's
# row count is taken from orvex-script on the same log and settings; each run checks that the
# window's list shows exactly that many rows and 标签1 every line.
#
# Environment: BUILD (build folder with bin/ui_pause, bin/orvex-script and bin/loggen; default
# build-bench, configured with the window), WORK (scratch folder, the logs are shared with
# import_run.sh; default /tmp/orvex-import-run). Prints each run's report and a Markdown table.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
lines=${1:-1000000}
runs=${2:-3}
build=${BUILD:-$root/build-bench}
work=${WORK:-/tmp/orvex-import-run}

name=ui_pause_run
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
bench_require_tools iconv taskset
BENCH_WINDOW=ON bench_require_programs ui_pause orvex-script loggen

# The program folder is this script's own, so it can run beside import_run.sh.
scratch=$work/ui-pause
bench_program_folder "$scratch"
log=$(bench_log "$work" "$lines")

# What the headless driver shows for the same log and settings.
bench_import_script "$log" "dump labels" "dump list" close |
  "$build/bin/orvex-script" --program-dir "$scratch/prog" --desktop "$scratch/desktop" - \
    >"$scratch/expected.dump"
label=$(LC_ALL=C awk -F'\t' 'NR == 1 {print $2}' "$scratch/expected.dump")
[[ "$label" == *":$lines" ]] || { echo "ui_pause_run: orvex-script did not read every line: $label" >&2; exit 1; }
# The labels come first (name, tab, text), then one line per row (number, tab, ...).
rows=$(LC_ALL=C grep -c $'^[0-9][0-9]*\t' "$scratch/expected.dump")
echo "orvex-script: $rows rows, 标签1 shows ${label##*:} lines" >&2

cpu=$(bench_machine)
results=()
run() {
  local cores=$1; shift
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  echo "== $cores, load average $load" >&2
  local out
  out=$("$@" "$build/bin/ui_pause" "$scratch/prog" "$scratch/desktop" "$log" "$lines" "$rows")
  echo "$out" >&2
  results+=("$cores	$load	$(grep -a '^result' <<<"$out" | cut -f2-)")
}
for ((i = 0; i < runs; i++)); do run "all (free)" env; done
for ((i = 0; i < runs; i++)); do run "1 (taskset -c 0)" taskset -c 0; done

log_size=$(stat -c %s "$log")
echo "log: plain, $lines lines, $((log_size / 1048576)) MiB, $rows rows; CPU: $cpu"
echo
echo "| cores | load average | longest gap | 99th percentile | gaps > 50 ms | gaps > 100 ms | click | longest refresh | every line shown after |"
echo "|---|---|---|---|---|---|---|---|---|"
for r in "${results[@]}"; do
  IFS=$'\t' read -r cores load longest p99 over50 over100 click refresh wall _ <<<"$r"
  echo "| $cores | $load | $longest ms | $p99 ms | $over50 | $over100 | $click ms | $refresh ms | $wall s |"
done

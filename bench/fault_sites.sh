#!/usr/bin/env bash
# Where the import fills its memory: the orvex command of import_run.sh on loggen's plain log
# of LINES lines, pinned to one core, under `perf record -e page-faults -c 1 -g` with
# transparent huge pages turned off for the process (prctl PR_SET_THP_DISABLE, inherited
# through exec), so that every fault is one 4 KiB page touched for the first time and the
# count is the memory filled. Prints the faults and MiB in all, then the functions that took
# them (at least 1% of all) with their callers.
#
#   bench/fault_sites.sh [LINES]   (default: 10000000)
#
# Environment: BUILD (a RelWithDebInfo build with bin/orvex-script; default build-prof),
# LOGGEN_BUILD (a build with bin/loggen, for a log not made yet; default build-bench), WORK
# (scratch folder shared with the other scripts; default /tmp/orvex-import-run). Needs perf,
# iconv, taskset and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
lines=${1:-10000000}
build=${BUILD:-$root/build-prof}
work=${WORK:-/tmp/orvex-import-run}

name=fault_sites
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
bench_require_tools perf python3 iconv taskset
bench_require_programs orvex-script

scratch=$work/faults
bench_program_folder "$scratch"
log=$(build=${LOGGEN_BUILD:-$root/build-bench} bench_log "$work" "$lines")
bench_import_script "$log" close >"$scratch/run.script"

no_huge_pages='
import ctypes, os, sys
PR_SET_THP_DISABLE = 41
if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0:
    sys.exit("prctl(PR_SET_THP_DISABLE) failed")
os.execvp(sys.argv[1], sys.argv[1:])
'
taskset -c 0 perf record -q -e page-faults -c 1 -g -o "$scratch/perf.data" \
  python3 -c "$no_huge_pages" "$build/bin/orvex-script" --program-dir "$scratch/prog" \
  --desktop "$scratch/desktop" "$scratch/run.script" >/dev/null

faults=$(perf report -i "$scratch/perf.data" --comm orvex-script --stdio 2>/dev/null |
  awk '/^# Event count/ {print $NF}')
python3 -c "print(f'{$faults:,} faults, {$faults * 4 / 1024:,.0f} MiB filled')"
perf report -i "$scratch/perf.data" --comm orvex-script --no-children --sort sym --stdio \
  -g caller,0.5,callee,function,percent --percent-limit 1 2>/dev/null |
  grep -E '^ +[0-9.]+%|--[0-9.]+%--'

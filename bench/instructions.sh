#!/usr/bin/env bash
# The instructions of import_run.sh's import, counted by valgrind's callgrind, for one build
# or several. Unlike CPU time, which moves by tens of percent within minutes on the shared
# virtual machines these benchmarks run on, a count does not depend on the machine's phase:
# the same binary, log and settings give the same count to within a few thousandths, on any
# machine of the kind. A change too small for `ab_pairs.sh` to resolve shows here.
#
#   bench/instructions.sh LINES SHAPE BUILD [BUILD...]    (say: 1000000 plain build-bench)
#
# Each BUILD is a build folder with bin/orvex-script (say, a worktree of the commit before,
# built the same way); the first one also makes the log and the program folder. Every run
# must show every line in 标签1. Prints each build's instructions in all and per line, those
# of the import worker's thread and of its reader thread per line, and the ratio of the total
# to the first build's.
#
# What a count does not say: valgrind runs the program on one simulated processor, so the
# line map takes its AVX2 path even where the processor has AVX-512, and waits for memory,
# the caches and the exchange between the two threads cost nothing in it.
#
# Environment: WORK (scratch folder, shared with import_run.sh's logs; default
# /tmp/orvex-import-run). Needs valgrind, iconv and python3. A run takes about forty times
# as long as the import itself (some 15 s for 1,000,000 lines).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
(($# >= 3)) || { echo "usage: instructions.sh LINES SHAPE BUILD [BUILD...]" >&2; exit 2; }
lines=$1
shape=$2
shift 2
builds=("$@")
[[ $shape == plain || $shape == wide ]] || { echo "instructions: SHAPE is plain or wide" >&2; exit 2; }
work=${WORK:-/tmp/orvex-import-run}

name=instructions
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
bench_require_tools valgrind iconv python3
for build in "${builds[@]}"; do
  bench_require_programs orvex-script loggen
done
build=${builds[0]}

scratch=$work/instructions
rm -rf "$scratch"
bench_program_folder "$scratch"
log=$(bench_log "$work" "$lines" "$shape")
bench_import_script "$log" "dump labels" close >"$scratch/run.script"

# The count of one callgrind output file: its "totals:" line (or "summary:").
count_of() {
  awk '/^(totals|summary):/ {print $2; exit}' "$1"
}

# Counts one build's run: prints "total worker reader".
count() {
  local program=$1 out=$scratch/out
  rm -rf "$out"
  mkdir -p "$out"
  valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$out/callgrind.out" \
    "$program" --program-dir "$scratch/prog" --desktop "$scratch/desktop" "$scratch/run.script" \
    >"$scratch/labels.out" 2>"$scratch/valgrind.err" ||
    bench_fail "valgrind failed: $(tail -n3 "$scratch/valgrind.err")"
  local label
  label=$(LC_ALL=C awk -F'\t' 'NR == 1 {print $2}' "$scratch/labels.out")
  [[ "$label" == *":$lines" ]] || bench_fail "the import did not read every line: $label"
  local total=0 worker=0 reader=0 file n
  for file in "$out"/callgrind.out*; do
    n=$(count_of "$file")
    [[ -n $n ]] || continue
    total=$((total + n))
    # A thread is told by the function it runs: its output names every function it ran.
    if grep -q 'LineCutter::produce' "$file"; then
      reader=$((reader + n))
    elif grep -q 'ImportRun::run' "$file"; then
      worker=$((worker + n))
    fi
  done
  echo "$total $worker $reader"
}

echo "log: $shape, $(python3 -c "print(f'{int(\"$lines\"):,}')") lines; valgrind $(valgrind --version | sed 's/valgrind-//')"
echo
echo "| build | instructions | per line | worker per line | reader per line | total / first build's |"
echo "|---|---|---|---|---|---|"
first=
for build in "${builds[@]}"; do
  read -r total worker reader < <(count "$build/bin/orvex-script")
  [[ -n $first ]] || first=$total
  python3 - "$build" "$total" "$worker" "$reader" "$lines" "$first" <<'EOF'
import sys
build, total, worker, reader, lines, first = sys.argv[1], *map(int, sys.argv[2:])
print(f"| {build} | {total:,} | {total / lines:,.0f} | {worker / lines:,.0f} | "
      f"{reader / lines:,.0f} | {total / first:.3f} |")
EOF
done

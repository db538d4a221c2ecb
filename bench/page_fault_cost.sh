#!/usr/bin/env bash
# What a page fault costs on this machine: MIB MiB of anonymous memory touched once per 4 KiB,
# in 4 KiB pages (huge pages refused) and in huge pages (asked for, as block memory does),
# three times each, alternating, each in a process of its own right after the one before (so
# that both fill memory a process has just given back). Prints the time per 4 KiB touched,
# less the time of the same loop over pages touched already.
#
#   bench/page_fault_cost.sh [MIB]   (default: 64)
#
# Needs python3.
set -euo pipefail

mib=${1:-64}

probe='
import mmap, sys, time
size = int(sys.argv[1]) << 20
memory = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
advice = mmap.MADV_HUGEPAGE if sys.argv[2] == "huge" else mmap.MADV_NOHUGEPAGE
memory.madvise(advice)
def touch():
    start = time.perf_counter()
    for at in range(0, size, 4096):
        memory[at] = 1
    return time.perf_counter() - start
first = touch()
again = touch()
print("%-6s %7.3f us per 4 KiB" % (sys.argv[2], (first - again) * 1e6 / (size // 4096)))
'

echo "touching $mib MiB; $(lscpu | sed -n 's/^Model name: *//p' | head -n1); load $(cut -d' ' -f1-3 /proc/loadavg)"
for run in 1 2 3; do
  for pages in small huge; do
    python3 -c "$probe" "$mib" "$pages"
  done
done

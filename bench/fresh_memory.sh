#!/usr/bin/env bash
# What filling memory costs on this machine: MIB MiB of anonymous memory with transparent huge
# pages asked for (as the import's big tables are), one byte written per 4 KiB, in a process
# of its own. Three runs back to back (each fills memory the run before just gave back), then
# one after PAUSE seconds idle. On the shared virtual machines the benchmarks run on, the
# host takes freed memory back within seconds, and the first touch of memory fresh from the
# host costs about ten times as much: a figure of an import that needed more memory than the
# run before it freed includes that.
#
#   bench/fresh_memory.sh [MIB] [PAUSE]   (defaults: 600 15)
#
# Prints the system time of each run and its cost per MiB. Needs /usr/bin/time and python3.
set -euo pipefail

mib=${1:-600}
pause=${2:-15}
[[ -x /usr/bin/time ]] || { echo "fresh_memory: /usr/bin/time is missing (scripts/setup --bench)" >&2; exit 1; }

probe='
import mmap, sys
size = int(sys.argv[1]) << 20
memory = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
if hasattr(mmap, "MADV_HUGEPAGE"):
    memory.madvise(mmap.MADV_HUGEPAGE)
for at in range(0, size, 4096):
    memory[at] = 1
'

fill() {
  /usr/bin/time -f '%S' -o /tmp/fresh_memory.$$ python3 -c "$probe" "$mib"
  local sys
  sys=$(tail -n1 /tmp/fresh_memory.$$)
  rm -f /tmp/fresh_memory.$$
  printf '%-28s system %5.2f s, %5.2f ms per MiB\n' "$1" "$sys" \
    "$(python3 -c "print($sys * 1000 / $mib)")"
}

echo "filling $mib MiB; $(lscpu | sed -n 's/^Model name: *//p' | head -n1); load $(cut -d' ' -f1-3 /proc/loadavg)"
for run in 1 2 3; do
  fill "back to back, run $run"
done
sleep "$pause"
fill "after $pause s idle"

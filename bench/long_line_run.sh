#!/usr/bin/env bash
# One very long line: orvex-script imports a log of four normal lines followed by one line of
# SIZE_MB MiB without a line end (the user agent, the user agent with a quote in its middle,
# or the URL is that long), and a log of the same size made of normal lines. Prints wall time, CPU time (user + system) and the
# peak resident memory above the program's base (a run that only closes).
#
#   bench/long_line_run.sh [SIZE_MB]           (default: 100)
#
# Environment: BUILD (build folder with bin/orvex-script; default build),
# WORK (scratch folder; default /tmp/orvex-long-line). Needs /usr/bin/time and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
size_mb=${1:-100}
build=${BUILD:-$root/build}
work=${WORK:-/tmp/orvex-long-line}
script_bin=$build/bin/orvex-script
[[ -x "$script_bin" ]] || { echo "long_line_run: no $script_bin; build orvex-script first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "long_line_run: /usr/bin/time is missing" >&2; exit 1; }

mkdir -p "$work/prog" "$work/desktop"
python3 - "$work" "$size_mb" <<'PY'
import sys
work, size = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
head = b''.join(b'10.0.0.%d - - [10/Oct/2023:13:55:36 +0000] "GET /a HTTP/1.1" 200 1 "-" "curl/8"\n'
                % (i + 1) for i in range(4))
with open(f'{work}/agent.log', 'wb') as f:
    f.write(head + b'1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] "GET /x HTTP/1.1" 200 1 "-" "')
    f.write(b'A' * size + b'"')
with open(f'{work}/quotes.log', 'wb') as f:  # the user agent is not a part of the line as it is
    f.write(head + b'1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] "GET /x HTTP/1.1" 200 1 "-" "')
    f.write(b'A' * (size // 2) + b'"' + b'B' * (size // 2) + b'"')
with open(f'{work}/url.log', 'wb') as f:
    f.write(head + b'1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] "GET /')
    f.write(b'u' * size + b' HTTP/1.1" 200 1 "-" "curl/8"')
line = b'10.1.%d.%d - - [10/Oct/2023:13:55:36 +0000] "GET /index.html HTTP/1.1" 200 512 "-" "Mozilla/5.0"\n'
with open(f'{work}/normal.log', 'wb') as f:
    written, i = 0, 0
    while written < size:
        piece = line % ((i >> 8) & 255, i & 255)
        f.write(piece)
        written += len(piece)
        i += 1
PY

run() {  # name, script lines...
  local name=$1
  shift
  printf '%s\n' "$@" close >"$work/$name.script"
  /usr/bin/time -f '%e %U %S %M' "$script_bin" --program-dir "$work/prog" --desktop "$work/desktop" \
    "$work/$name.script" >/dev/null 2>"$work/$name.time"
  tail -1 "$work/$name.time"
}

base=$(run base)
base_kb=$(echo "$base" | awk '{print $4}')
echo "| log | wall s | CPU s (user + sys) | peak above base MiB | peak / line size |"
echo "|---|---|---|---|---|"
for log in agent quotes url normal; do
  read -r wall user sys kb < <(run "$log" "click 选择框2" "dialog $work/$log.log" "click 导入_按钮" "wait")
  python3 -c "
wall, user, sys_, kb, base, size = $wall, $user, $sys, $kb, $base_kb, $size_mb
above = (kb - base) / 1024
print(f'| $log ({size} MiB) | {wall:.2f} | {user + sys_:.2f} | {above:.0f} | {above / size:.2f} |')"
done

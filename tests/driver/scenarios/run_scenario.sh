#!/usr/bin/env bash
# Runs one scenario script through orvex-script and compares its output with the golden file.
#
#   run_scenario.sh ORVEX_SCRIPT SCENARIO.script SHARED_DATA_DIR PROGRAM_DIR
#
# The scenario runs in a fresh folder WORK with WORK/prog as the program folder and
# WORK/desktop as the desktop. Before running, NAME.files/ (if present) is copied into WORK.
# In the script, @WORK@, @DATA@ (the shared sample data) and @SRC@ (this folder) are replaced.
# Header lines:
#   #! database          copy the real IP database into WORK/prog (skip when it is missing)
#   #! lookup-url URL    pass --lookup-url URL (after the same replacements)
#   #! no-desktop        do not create WORK/desktop
# With ORVEX_UPDATE_GOLDEN=1 the output becomes the new NAME.expected.
set -euo pipefail
driver=$1
script=$2
data=$3
programs=$4
src=$(cd "$(dirname "$script")" && pwd)
name=$(basename "$script" .script)
expected="$src/$name.expected"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prog"
grep -q '^#! no-desktop' "$script" || mkdir -p "$work/desktop"
if [[ -d "$src/$name.files" ]]; then
  cp -R "$src/$name.files/." "$work/"
fi
if grep -q '^#! database' "$script"; then
  if [[ ! -f "$programs/QQWry.dat" ]]; then
    echo "no IP database in $programs; skipping"
    exit 77
  fi
  cp "$programs/QQWry.dat" "$work/prog/QQWry.dat"
fi

substitute() { sed -e "s|@WORK@|$work|g" -e "s|@DATA@|$data|g" -e "s|@SRC@|$src|g"; }
substitute <"$script" >"$work/run.script"
args=(--program-dir "$work/prog" --desktop "$work/desktop")
url=$(grep -m1 '^#! lookup-url ' "$script" | cut -d' ' -f3- | substitute || true)
[[ -n "$url" ]] && args+=(--lookup-url "$url")

status=0
"$driver" "${args[@]}" "$work/run.script" >"$work/actual" 2>"$work/stderr" || status=$?
[[ $status -eq 0 ]] || echo "exit $status" >>"$work/actual"
# Paths of the temporary folder are shown as @WORK@ so that the output is stable.
sed -i "s|$work|@WORK@|g" "$work/actual"

if [[ "${ORVEX_UPDATE_GOLDEN:-}" == 1 ]]; then
  cp "$work/actual" "$expected"
  echo "updated $expected"
  exit 0
fi
if [[ ! -f "$expected" ]]; then
  echo "no golden file $expected; run scripts/update-golden"
  cat "$work/actual"
  exit 1
fi
if ! cmp -s "$work/actual" "$expected"; then
  echo "output of $name differs from $expected:"
  diff -a "$expected" "$work/actual" | head -n 60 || true
  cat "$work/stderr"
  exit 1
fi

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
# With ORVEX_SCENARIO_EMULATOR set (e.g. to wine64), the driver is a Windows program run
# through it: the paths it is given are Windows paths on drive Z: (the emulator's view of
# /), and such paths in its output are shown as the Linux paths they stand for.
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

emulator=()
shown() { printf '%s' "$1"; }
if [[ -n "${ORVEX_SCENARIO_EMULATOR:-}" ]]; then
  read -r -a emulator <<<"$ORVEX_SCENARIO_EMULATOR"
  shown() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
fi
# Windows paths hold backslashes, which sed's replacement texts need doubled.
sedsafe() { local p=$1; p=${p//\\/\\\\}; printf '%s' "${p//|/\\|}"; }
substitute() {
  sed -e "s|@WORK@|$(sedsafe "$(shown "$work")")|g" -e "s|@DATA@|$(sedsafe "$(shown "$data")")|g" \
    -e "s|@SRC@|$(sedsafe "$(shown "$src")")|g"
}
substitute <"$script" >"$work/run.script"
args=(--program-dir "$(shown "$work/prog")" --desktop "$(shown "$work/desktop")")
url=$(grep -m1 '^#! lookup-url ' "$script" | cut -d' ' -f3- | substitute || true)
[[ -n "$url" ]] && args+=(--lookup-url "$url")

status=0
"${emulator[@]}" "$driver" "${args[@]}" "$(shown "$work/run.script")" >"$work/actual" \
  2>"$work/stderr" || status=$?
[[ $status -eq 0 ]] || echo "exit $status" >>"$work/actual"
if ((${#emulator[@]})); then
  # Windows paths below the work folder, as dumps show them (backslashes doubled), become
  # Linux paths again.
  WORK_SHOWN=$(shown "$work" | sed 's/\\/\\\\/g') WORK=$work perl -pi -e \
    's{\Q$ENV{WORK_SHOWN}\E((?:\\\\[^\\\t\r\n]+)*)}{my $r = $1; $r =~ s|\\\\|/|g; "$ENV{WORK}$r"}ge' \
    "$work/actual"
fi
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

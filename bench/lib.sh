# What the whole-run import benchmarks share: checks of the tools and the build, the program
# folder with the real IP database and the 20-line keyword lists, the generated logs, and the
# driver script of the benchmark's import. Sourced by the scripts in bench/; each sets `name`
# (for its messages), `root`, `here` and `build` first.

bench_fail() {
  echo "$name: $*" >&2
  exit 1
}

# The machine, as the tables name it: the processor's model, family and model number, and how
# many processors this process may use (the layout of shared virtual machines varies).
bench_machine() {
  local info
  info=$(LC_ALL=C lscpu)
  printf '%s (family %s, model %s), %s processors' \
    "$(sed -n 's/^Model name: *//p' <<<"$info" | head -n1)" \
    "$(sed -n 's/^CPU family: *//p' <<<"$info" | head -n1)" \
    "$(sed -n 's/^Model: *//p' <<<"$info" | head -n1)" "$(nproc)"
}

# Runs COMMAND... and writes "wall user sys peak_kib" of it to OUT, the times to the
# microsecond (bench/run_timed.cpp; /usr/bin/time cuts them off at hundredths of a second).
# Needs run_timed in the build folder (bench_require_programs), or its path in `run_timed`.
bench_timed() {
  "${run_timed:-$build/bin/run_timed}" "$@"
}

# Copies PROGRAM into FOLDER and prints the copy's path. Benchmarks time a copy, as a user runs
# an installed program: the file the linker has just written, still in the page cache as the
# linker wrote it, ran about 6% slower pinned than a copy of the same bytes (1M lines, three
# sets of 20 pairs), and as fast as the copy once its cached pages were dropped and read back.
bench_program_copy() {
  local program=$1 folder=$2
  mkdir -p "$folder"
  cp "$program" "$folder/"
  echo "$folder/$(basename "$program")"
}

# Fails unless every named command is there.
bench_require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || bench_fail "$tool is missing (scripts/setup --bench)"
  done
}

# Fails unless the build folder holds every named program; says how to build them. With
# BENCH_WINDOW=ON the build is configured with the window (for ui_pause).
bench_require_programs() {
  local program
  for program in "$@"; do
    [[ -x "$build/bin/$program" ]] || {
      echo "$name: no $build/bin/$program; build it first:" >&2
      echo "  cmake -S $root -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_BUILD_TESTS=OFF -DORVEX_BUILD_WINDOW=${BENCH_WINDOW:-OFF}" >&2
      echo "  ninja -C $build $* orvex_database" >&2
      exit 1
    }
  done
}

# Makes FOLDER/prog (the real IP database, the benchmark's kestra.ini and auto.ini in GBK)
# and FOLDER/desktop.
bench_program_folder() {
  local folder=$1 database=$build/bin/QQWry.dat
  [[ -f "$database" ]] || database=$root/third_party/cache/qqwry.dat
  [[ -f "$database" ]] || bench_fail "no IP database (scripts/setup)"
  mkdir -p "$folder/prog" "$folder/desktop"
  cp "$database" "$folder/prog/QQWry.dat"
  iconv -f UTF-8 -t GBK "$here/import_run/kestra.ini" >"$folder/prog/kestra.ini"
  iconv -f UTF-8 -t GBK "$here/import_run/auto.ini" >"$folder/prog/auto.ini"
}

# Prints the path of the generated log of LINES lines and SHAPE (plain or wide) in FOLDER,
# generating it first when it is not there yet.
bench_log() {
  local folder=$1 lines=$2 shape=${3:-plain}
  local log=$folder/access-$lines-$shape.log
  if [[ ! -s "$log" ]]; then
    echo "generating $log" >&2
    local args=("$lines" 1)
    [[ $shape == wide ]] && args+=(wide)
    "$build/bin/loggen" "${args[@]}" >"$log.tmp" && mv "$log.tmp" "$log"
  fi
  echo "$log"
}

# Prints the driver script of the benchmark's import of LOG: filter on, geolocation on,
# threshold 500 with auto-checking, the import, its end; then any further lines given.
bench_import_script() {
  local log=$1
  shift
  printf '%s\n' "click 选择框1" "click 选择框2" "press 编辑框1" "type 编辑框1 500" \
    "click 选择框4" "dialog $log" "click 导入_按钮" "wait" "$@"
}

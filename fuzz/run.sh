#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, both sanitizers)
# and runs each for SECONDS, JOBS at a time. Any finding fails the run: a
# crash, a sanitizer report, an input that takes more than TIMEOUT seconds,
# or a broken contract; its input is kept in build/fuzz/findings/TARGET/.
# The corpus grows in build/fuzz/corpus/TARGET/ from the seeds here and the
# examples, and is kept for the next run.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     (defaults: 60, every target)
#   environment: FUZZ_JOBS (2), FUZZ_TIMEOUT (10)
#
# Targets: reading, write_real and each program of the table of tasks
# (tasks.txt: train_step, kesmo_flood and so on).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build/fuzz
seconds=${1:-60}
[ $# -gt 0 ] && shift

# The table's rows: task, input, output, then the task's programs.
task_of() {
  awk -v program="$1" '$1 !~ /^#/ { for (i = 4; i <= NF; i++) if ($i == program) print $1 }' "$root/tasks.txt"
}
mapfile -t programs < <(awk '$1 !~ /^#/ { for (i = 4; i <= NF; i++) print $i }' "$root/tasks.txt")

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reading write_real "${programs[@]}")
jobs=${FUZZ_JOBS:-2}
timeout=${FUZZ_TIMEOUT:-10}

mkdir -p "$build"
(cd "$here" && cmake --workflow --preset fuzz >"$build/build.log" 2>&1) || {
  tail -n 40 "$build/build.log"
  echo "fuzz build failed" >&2
  exit 1
}

# The programs' files go to a scratch folder in memory where there is one.
scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/textio-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A program starts from the seeds and the examples of its task, and takes
# the dictionary of its task where there is one, else that of numbers.
inputs_of() {
  case $1 in
    reading | write_real) echo "$here/seeds/$1" ;;
    *) local task; task=$(task_of "$1"); echo "$here/seeds/$task $root/examples/$task" ;;
  esac
}
dictionary_of() {
  case $1 in
    reading) echo "-dict=$here/dict/numbers.dict" ;;
    write_real) ;;
    *)
      local task; task=$(task_of "$1")
      if [ -f "$here/dict/$task.dict" ]; then echo "-dict=$here/dict/$task.dict"; else echo "-dict=$here/dict/numbers.dict"; fi
      ;;
  esac
}

run_target() {
  local target=$1 corpus=$build/corpus/$1 findings=$build/findings/$1 log=$build/logs/$1.log
  mkdir -p "$corpus" "$findings" "$build/logs" "$scratch/$target"
  rm -f "$findings"/* "$build/logs/$1.result"
  local status=0
  # shellcheck disable=SC2046
  TEXTIO_FUZZ_SCRATCH=$scratch/$target UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/${target}_fuzz" -max_total_time="$seconds" -timeout="$timeout" -print_final_stats=1 \
    -artifact_prefix="$findings/" $(dictionary_of "$target") "$corpus" $(inputs_of "$target") \
    >"$log" 2>&1 || status=$?
  local verdict=ok
  if [ $status -ne 0 ] || [ -n "$(ls -A "$findings")" ] || ! grep -q '^Done [0-9]* runs' "$log"; then
    verdict=FINDING
  fi
  # libFuzzer's last status line: coverage, features, inputs in the corpus.
  local runs last
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  field() { grep -o "$1: [0-9]*" <<<"$last" | cut -d' ' -f2 || true; }
  printf '%-16s %-8s runs %-10s cov %-6s ft %-6s corpus %s\n' "$target" "$verdict" "${runs:-?}" \
    "$(field cov)" "$(field ft)" "$(field corp)" >"$build/logs/$target.result"
}

for target in "${targets[@]}"; do
  [ -x "$build/${target}_fuzz" ] || { echo "no fuzz target $target" >&2; exit 2; }
done
echo "fuzzing ${#targets[@]} target(s) for $seconds s each, $jobs at a time"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  result=$build/logs/$target.result
  [ -f "$result" ] || echo "$target FINDING: the run ended before its result was written" >"$result"
  cat "$result"
  if grep -q FINDING "$result"; then
    failed=1
    echo "--- $target: end of $build/logs/$target.log"
    grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|NEW_FUNC' "$build/logs/$target.log" | tail -n 60 || true
    ls "$build/findings/$target"
  fi
done
exit $failed

#!/usr/bin/env bash
# Runs every fuzz target the build lists (fuzz/targets.txt of a build made
# with OV_FUZZ) for a bounded time, several at once, and fails when one of
# them finds a crash, a hang or a memory blow-up.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS_PER_TARGET PARALLEL [TARGET_NAME...]
#
# SECONDS_PER_TARGET may be "total:N": the whole run then takes about N
# seconds, shared out among the targets (CI's bound, whatever their number).
#
# Each target starts from its seed corpus in the repository and keeps what it
# finds in BUILD_DIR/fuzz/<target>/corpus (the seeds are never written).
# A failing input is saved as BUILD_DIR/fuzz/runs/<target>/crash-* (or timeout-*,
# oom-*, leak-*): add it to the seed folder once the fault is mended.
set -uo pipefail

build=${1:?build folder}
seconds=${2:?seconds per target}
parallel=${3:?targets at once}
shift 3
list="$build/fuzz/targets.txt"
[ -f "$list" ] || { echo "fuzz: $list is missing: configure the build with -DOV_FUZZ=ON" >&2; exit 2; }

# One input may take at most this long and this much memory; both fail the run.
per_input_timeout=${FUZZ_TIMEOUT:-10}
rss_limit_mb=${FUZZ_RSS_LIMIT_MB:-2048}

run_one() {
  local program=$1 seeds=$2
  local name work
  name=$(basename "$program")
  work="$build/fuzz/runs/$name"
  mkdir -p "$work/corpus"
  # Sanitizer findings end the run with a report; leaks count as findings.
  QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$program" "$work/corpus" "$seeds" \
      -max_total_time="$seconds" -timeout="$per_input_timeout" -rss_limit_mb="$rss_limit_mb" \
      -artifact_prefix="$work/" -print_final_stats=1 >"$work/log" 2>&1
  local rc=$?
  if [ $rc -eq 0 ]; then
    echo "fuzz: $name passed ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') inputs)"
  else
    echo "fuzz: $name FAILED (exit $rc); its log: $work/log"
    # The report and where the failing input was saved end the log.
    tail -n 60 "$work/log"
  fi
  return $rc
}
export -f run_one

selected=()
while read -r program seeds; do
  [ -n "$program" ] || continue
  if [ $# -gt 0 ]; then
    keep=0
    for want in "$@"; do [ "$(basename "$program")" = "$want" ] && keep=1; done
    [ $keep -eq 1 ] || continue
  fi
  [ -x "$program" ] || { echo "fuzz: $program is not built" >&2; exit 2; }
  selected+=("$program $seeds")
done <"$list"

[ ${#selected[@]} -gt 0 ] || { echo "fuzz: no target selected" >&2; exit 2; }
if [[ $seconds == total:* ]]; then
  rounds=$(( (${#selected[@]} + parallel - 1) / parallel ))
  seconds=$(( ${seconds#total:} / rounds ))
  [ "$seconds" -ge 5 ] || seconds=5
fi
echo "fuzz: ${#selected[@]} targets, ${seconds}s each, $parallel at a time"
export build seconds per_input_timeout rss_limit_mb
start=$SECONDS
printf '%s\n' "${selected[@]}" | xargs -P "$parallel" -L 1 bash -c 'run_one "$0" "$1"'
rc=$?
echo "fuzz: done in $((SECONDS - start))s"
exit $rc

#!/usr/bin/env bash
# Bounded fuzzing: each libFuzzer target runs for RDFTICKER_FUZZ_SECONDS (default 35; a small
# grammar named with :SECONDS for less, never more), two at a time, from its seed corpus in
# fuzz/corpus/<target>. A crash, a sanitizer report or a broken property fails the stage; the
# input that caused it is kept and its path printed.
set -euo pipefail
scripts/deps.sh clang libclang-rt-14-dev zlib1g-dev libexpat1-dev
seconds=${RDFTICKER_FUZZ_SECONDS:-35}
build=${RDFTICKER_FUZZ_BUILD:-build/fuzz}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all >/dev/null

targets=(extract entities profile cache_path headline modern strings inflate host_settings host_pages
  feed_date:10)
work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run_target() {
  local target=${1%%:*} limit=$seconds
  if [[ $1 == *:* ]] && ((${1#*:} < seconds)); then limit=${1#*:}; fi
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  mkdir -p "$work/$target/corpus" "$work/$target/crashes"
  "$build/fuzz/fuzz_$target" -max_total_time="$limit" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/$target/crashes/" \
    "$work/$target/corpus" "fuzz/corpus/$target" >"$work/$target/log" 2>&1
}

failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for target in "${targets[@]:i:2}"; do
    run_target "$target" &
    pids+=("$!:$target")
  done
  for entry in "${pids[@]}"; do
    pid=${entry%%:*}
    target=${entry#*:}
    limit=$seconds
    if [[ $target == *:* ]] && ((${target#*:} < seconds)); then limit=${target#*:}; fi
    target=${target%%:*}
    if wait "$pid"; then
      runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target/log" | grep -o '[0-9]*$' || true)
      echo "fuzz_$target: ${runs:-?} inputs in ${limit}s, no fault"
    else
      failed=1
      echo "fuzz_$target: FAILED" >&2
      tail -n 40 "$work/$target/log" >&2
      for input in "$work/$target/crashes"/*; do
        [ -e "$input" ] && echo "fuzz_$target: input kept at $(realpath "$input")" >&2
      done
    fi
  done
done
exit "$failed"

#!/usr/bin/env bash
# The crash and load tests (label "stress"), on the plain build and on the sanitizer build,
# printing their figures: rounds survived, calls, time-outs, downloads, anything lost.
set -euo pipefail
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for preset in default sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)" >/dev/null
  echo "-- stress tests, $preset build"
  # The sanitizer build runs about three times slower: its time limits stretch with it.
  if [ "$preset" = sanitize ]; then export RDFTICKER_TIMEOUT_SCALE=3; fi
  log="build/$preset/stress.log"
  status=0
  ctest --test-dir "build/$preset" -L stress --output-on-failure -V >"$log" 2>&1 || status=$?
  grep -E '^[0-9]+: \[[a-z/]+\] |tests passed|tests failed' "$log" | sed 's/^[0-9]*: //' || true
  if [ "$status" -ne 0 ]; then
    tail -n 200 "$log"
    exit "$status"
  fi
done

#!/usr/bin/env bash
# The modern reading's figures: rdfticker-modern-bench (medians of 9 repetitions, its table of
# ratios against libxml2 and expat on a 1 MiB copy), the allocations of 1,000 warm modern
# GetHeadline calls, and the system calls of one such call beside one plain warm GetHeadline
# (rdfticker-warm-call), counted with strace -c -f as bench/syscalls.sh counts them.
#   bench/modern.sh [build-dir]   (default build/bench; exits 1 when a goal is missed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
scripts/deps.sh build-essential cmake libbenchmark-dev libxml2-dev libexpat1-dev rapidjson-dev strace
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target rdfticker rdfticker-modern-bench rdfticker-warm-call >/dev/null
isolate=()
[ "$(id -u)" -eq 0 ] && isolate=(scripts/isolated.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
"${isolate[@]}" "$build/bench/rdfticker-modern-bench" --benchmark_repetitions=9 \
  --benchmark_report_aggregates_only=true || status=1
"${isolate[@]}" "$build/bench/rdfticker-modern-bench" --warm 1000 || status=1
"${isolate[@]}" "$build/bench/rdfticker-modern-bench" --warm-index 1000 || status=1

per_call() {  # name command...: system calls of one call, from runs with 0 and 1000 calls
  local name=$1
  shift
  for n in 0 1000; do
    "${isolate[@]}" strace -c -f -o "$work/$name.$n" "$@" "$n" >/dev/null
    awk '/^-+/ {t = !t; next} t && $NF != "total" && $1 != "%" {print $NF, $4}' "$work/$name.$n" |
      sort >"$work/$name.$n.counts"
  done
  join -a 1 -a 2 -e 0 -o 0,1.2,2.2 "$work/$name.0.counts" "$work/$name.1000.counts" |
    awk '{s += ($3 - $2) / 1000} END {print s + 0}'
}
modern=$(per_call modern "$build/bench/rdfticker-modern-bench" --warm)
indexed=$(per_call indexed "$build/bench/rdfticker-modern-bench" --warm-index)
plain=$(per_call plain "$build/bench/rdfticker-warm-call" --function GetHeadline --headline 1 --calls)
verdict=met
awk -v m="$modern" -v p="$plain" 'BEGIN {exit !(m <= p)}' || { verdict=MISSED; status=1; }
awk -v m="$indexed" -v p="$plain" 'BEGIN {exit !(m <= p)}' || { verdict=MISSED; status=1; }
echo "warm modern GetHeadline: $modern system calls, headline 1000 of an 8 MiB copy: $indexed; plain: $plain (goal: no more: $verdict)"
exit "$status"

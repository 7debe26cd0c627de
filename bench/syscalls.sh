#!/usr/bin/env bash
# Counts the system calls of one warm GetHeadline and one warm GetTitle with strace -c -f, and
# checks that warm calls allocate nothing. The calls are counted as the difference between a run
# of the driver with many warm calls and one with none, so loading and set-up cancel out.
#
# The least a call can make while it still reads the settings file and the cache file's time at
# every lookup: a lookup must learn whether the settings file changed (one stat: its content is
# the same while its identity, size and times are) and, for a feed element, the cache file's
# time (one stat). GetHeadline makes two lookups (title, then link): 2 x (1 + 1) = 4. GetTitle
# makes one and reads no cache file: 1. The uncontended lock needs no system call (a futex word
# in shared memory) and the clock none (the vDSO). Goal: at most twice that least number.
#
# Usage: bench/syscalls.sh [build-dir]   (default build/bench; exits 1 when a goal is missed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
driver=$build/bench/rdfticker-warm-call
[ -x "$driver" ] || { echo "syscalls.sh: build $driver first (scripts/bench.sh does)" >&2; exit 1; }
command -v strace >/dev/null || scripts/deps.sh strace
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
calls=1000
status=0
isolate=()
[ "$(id -u)" -eq 0 ] && isolate=(scripts/isolated.sh)

# strace -c output -> "name count" lines.
counts() {
  awk '/^-+/ {table = !table; next} table && $NF != "total" && $1 != "%" {print $NF, $4}' "$1" |
    sort
}

measure() {  # function headline least
  local function=$1 headline=$2 least=$3
  for n in 0 "$calls"; do
    "${isolate[@]}" strace -c -f -o "$work/$n.txt" \
      "$driver" --function "$function" --headline "$headline" --calls "$n" >/dev/null
    counts "$work/$n.txt" >"$work/$n.counts"
  done
  echo "warm $function${headline:+ ($headline)}: system calls per call"
  join -a 1 -a 2 -e 0 -o 0,1.2,2.2 "$work/0.counts" "$work/$calls.counts" |
    awk -v calls="$calls" '{d = ($3 - $2) / calls; if (d != 0) printf "  %-12s %g\n", $1, d}' |
    tee "$work/per-call"
  local total
  total=$(awk '{s += $2} END {print s + 0}' "$work/per-call")
  local verdict=met
  awk -v t="$total" -v l="$least" 'BEGIN {exit !(t <= 2 * l)}' || { verdict=MISSED; status=1; }
  echo "  total        $total (least $least, goal at most $((2 * least)): $verdict)"
}

measure GetHeadline 1 4
measure GetHeadline last 4
measure GetTitle "" 1

for function in GetHeadline GetTitle; do
  "${isolate[@]}" "$driver" --function "$function" --calls "$calls" --count-allocations ||
    status=1
done
exit $status

#!/usr/bin/env bash
# Counts the system calls of warm GetHeadline and GetTitle calls, and checks that warm calls
# allocate nothing. The driver makes a marker call (close(-12345)) before each data call under
# strace -f; the calls between two markers are one data call's, and the figure is the median
# over many calls, so one stray call (a getrandom, a page fault's madvise) changes nothing.
#
# The floor: a warm GetHeadline must learn whether the settings file changed (one stat: its
# content is the same while its identity, size and times are) and read the cache file's time
# (one stat): 2. GetTitle reads no cache file: 1. The uncontended lock needs no system call (a
# futex word in shared memory) and the clock none (the vDSO). Goal: at most twice the floor.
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
calls=301
status=0
isolate=()
[ "$(id -u)" -eq 0 ] && isolate=(scripts/isolated.sh)

echo "| warm call | system calls (median of $calls calls) | the median call's calls | floor | goal |"
echo "|---|---|---|---|---|"
measure() {  # label floor driver-arguments...
  local label=$1 floor=$2
  shift 2
  "${isolate[@]}" strace -f -qq -o "$work/trace" "$driver" --mark --calls "$calls" "$@" >/dev/null
  # One line per data call: its system calls' count, then their names.
  awk '
    / close\(-12345\)/ { if (open) print n, names; open = 1; n = 0; names = ""; next }
    open && /^[0-9]+ +[a-z_0-9]+\(/ {
      split($2, parts, "("); n++; names = names (names == "" ? "" : ",") parts[1]
    }' "$work/trace" | sort -n >"$work/per-call"
  local count median names
  count=$(wc -l <"$work/per-call")
  median=$(awk -v c="$count" 'NR == int((c + 1) / 2) {print $1}' "$work/per-call")
  names=$(awk -v c="$count" 'NR == int((c + 1) / 2) {print $2}' "$work/per-call")
  local verdict=met
  [ "$median" -le $((2 * floor)) ] || { verdict=MISSED; status=1; }
  echo "| $label | $median | ${names:-none} | $floor | at most $((2 * floor)): $verdict |"
}

measure "GetHeadline 1, 10 KB feed, minimal settings" 2 --headline 1
measure "GetHeadline last, 10 KB feed, minimal settings" 2 --headline last
measure "GetHeadline 1, real-world-like feed, example settings (ModernFeeds=1)" 2 --setup example --headline 1
measure "GetHeadline 1, 1,000 feeds, entry last" 2 --setup many-last --headline 1
measure "GetHeadline 1, ModernFeeds=1, real-world-like feed" 2 --setup real --modern --headline 1
measure "GetHeadline last, ModernFeeds=1, real-world-like feed" 2 --setup real --modern --headline last
measure "GetTitle, minimal settings" 1 --function GetTitle
echo

for function in GetHeadline GetTitle; do
  for modern in "" --modern; do
    "${isolate[@]}" "$driver" --function "$function" --calls 1000 --count-allocations $modern ||
      status=1
  done
done
exit $status

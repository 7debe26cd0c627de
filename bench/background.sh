#!/usr/bin/env bash
# The background refresh's figures: with RefreshInBackground=1 and a loopback server that
# answers after 10 s, the longest GetHeadline of a host polling once a second beside its stale
# copy, and of a second host polling meanwhile (goal: 5 ms each; with the option at 0 the first
# call waits the whole 10 s and the second answers "ERROR: Mutex timeout." after 5 s); and how
# long an unload takes while a transfer is stuck before its head, mid-body, and (as root) in
# name lookup. Runs the suite's own cases, which print the figures, in a private lock when root.
#
# Usage: bench/background.sh [build-dir]   (default build/default; exits 1 when a goal is missed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
tests=$build/tests/hostile
[ -x "$tests/hostile_module_test" ] || { echo "background.sh: build $build first" >&2; exit 1; }
isolate=()
[ "$(id -u)" -eq 0 ] && isolate=(scripts/isolated.sh)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"${isolate[@]}" "$tests/hostile_module_test" \
  --gtest_filter='BackgroundRefresh.HostsPolling*:BackgroundRefresh.AnUnload*' >"$out" 2>&1 ||
  { cat "$out"; exit 1; }
if [ "$(id -u)" -eq 0 ]; then
  "${isolate[@]}" "$tests/hostile_neighbour_test" \
    --gtest_filter='NameLookup.AnUnloadDuringABackgroundLookup*' >>"$out" 2>&1 ||
    { cat "$out"; exit 1; }
fi
status=0
echo "| measure | figure | goal |"
echo "|---|---|---|"
read -r polling second < <(sed -n 's/.*polling host \([0-9]*\) us, second host \([0-9]*\) us.*/\1 \2/p' "$out")
for row in "longest GetHeadline, a host polling once a second, stale copy:$polling" \
           "longest GetHeadline, a second host polling meanwhile:$second"; do
  figure=${row##*:}
  verdict=met
  [ "$figure" -le 5000 ] || { verdict=missed; status=1; }
  echo "| ${row%:*} | $figure µs | ≤ 5 ms: $verdict |"
done
sed -n -e 's/^unload \(before the head\|mid-body\): \([0-9]*\) ms$/| unload, transfer stuck \1 | \2 ms | |/p' \
  -e 's/^unload during a stalled name lookup: \([0-9]*\) ms$/| unload, transfer stuck in name lookup (root) | \1 ms | |/p' "$out"
exit $status

#!/usr/bin/env bash
# Builds the benchmarks with the bench preset (Release) and runs them: rdfticker-bench with the
# medians of 9 repetitions and its closing table of ratios and goals, the system-call and
# allocation checks of bench/syscalls.sh, and the host's one-shot and 1 Hz figures of
# bench/host_watch.sh. Extra arguments go to rdfticker-bench (e.g. --benchmark_filter=Extract).
# Installs missing packages when run as root. Exits 1 when a goal is missed (after every part).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build-essential cmake pkg-config libcurl4-openssl-dev libjsmn-dev libgtest-dev libgmock-dev \
  googletest libbenchmark-dev libxml2-dev libexpat1-dev rapidjson-dev libxml2-utils curl strace python3
build=${RDFTICKER_BENCH_DIR:-build/bench}
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target rdfticker rdfticker-host rdfticker-feed-server \
  rdfticker-bench rdfticker-warm-call rdfticker-watch-loop >/dev/null
# A private system-wide lock (needs root), so that no test run beside it makes the calls wait.
isolate=()
[ "$(id -u)" -eq 0 ] && isolate=(scripts/isolated.sh)
"${isolate[@]}" "$build/bench/rdfticker-bench" --benchmark_repetitions=9 \
  --benchmark_report_aggregates_only=true "$@"
status=0
echo
bench/syscalls.sh "$build" || status=1
echo
"${isolate[@]}" bench/host_watch.sh "$build" || status=1
exit $status

#!/usr/bin/env bash
# The Linux module, host and behaviour suite.
set -euo pipefail
scripts/check-layers.sh
# The reference feed parser the modern reading is held against.
scripts/deps.sh python3-feedparser
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
ctest --preset default -j"$(nproc)"
scripts/check-so.sh build/default/rdfticker.so

# Downloads need nothing but loopback: the suite runs again in a network namespace that has
# only that. Needs root (CI runs as root); skipped elsewhere.
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  scripts/deps.sh iproute2
  echo "-- the suite again, with loopback as the only network"
  unshare -n sh -c 'ip link set lo up && exec ctest --preset default -j"$(nproc)"' >build/default/loopback-only.log 2>&1 ||
    { tail -n 100 build/default/loopback-only.log; exit 1; }
  tail -n 3 build/default/loopback-only.log
else
  echo "-- skipped: the loopback-only run needs root"
fi

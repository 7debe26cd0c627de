#!/usr/bin/env bash
# Runs a command with a private /dev/shm (needs root), so its module loads get a system-wide
# lock of their own: for running suites side by side on one machine without them waiting on
# each other's lock. Usage: scripts/isolated.sh ctest --test-dir build/x
set -euo pipefail
exec unshare -m --propagation private bash -c 'mount -t tmpfs tmpfs /dev/shm && exec "$@"' isolated "$@"

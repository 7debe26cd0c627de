#!/usr/bin/env bash
# Builds the module, the host and the suites, and runs every test stage in scripts/test.d in
# order. Installs the build's own packages when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build-essential cmake pkg-config libcurl4-openssl-dev libjsmn-dev libexpat1-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev gdb tmux openssl
for stage in scripts/test.d/*.sh; do
  echo "== ${stage##*/}"
  bash "$stage"
done
echo "== all test stages passed"

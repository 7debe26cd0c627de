#!/usr/bin/env bash
# Builds the module, the host and the suites, and runs every test stage in scripts/test.d in
# order. Installs the build's own packages when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build-essential cmake pkg-config libcurl4-openssl-dev libjsmn-dev libexpat1-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev gdb tmux openssl
# Each stage's time is printed, so a slow stage shows in the log before the run's limit is near.
for stage in scripts/test.d/*.sh; do
  echo "== ${stage##*/}"
  started=$SECONDS
  bash "$stage"
  echo "== ${stage##*/} passed in $((SECONDS - started)) s"
done
echo "== all test stages passed in $SECONDS s"

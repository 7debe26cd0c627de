#!/usr/bin/env bash
# Builds the module and the host, then shows the ticker's answers for the example settings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build-essential cmake pkg-config libcurl4-openssl-dev libgtest-dev libgmock-dev googletest
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target rdfticker rdfticker-host >/dev/null
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
cp build/default/rdfticker.so examples/rdfticker.ini "$demo/"
TEMP="$demo" build/default/host/rdfticker-host "$demo/rdfticker.so"

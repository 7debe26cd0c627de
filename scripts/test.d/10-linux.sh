#!/usr/bin/env bash
# The Linux module, host and behaviour suite.
set -euo pipefail
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
ctest --preset default -j"$(nproc)"
scripts/check-so.sh build/default/rdfticker.so

#!/usr/bin/env bash
# Fails unless the module's dynamic symbol table defines exactly its exports: the five a host
# calls and ReportStatus, which the host's status view reads.
set -euo pipefail
module=${1:-build/default/rdfticker.so}
expected=$'GetHeadline\nGetImage\nGetTitle\nReportStatus\ngetparam\ninit'
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  echo "rdfticker: $module must export exactly init, getparam, GetTitle, GetHeadline, GetImage, ReportStatus; it defines:" >&2
  echo "$actual" >&2
  exit 1
fi
echo "$module: exports exactly the five functions and ReportStatus"

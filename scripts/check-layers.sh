#!/usr/bin/env bash
# Fails when a source file includes a project header from a layer it may not see, or when the
# core reaches past the platform. The layers, lowest first: base/ (bounded copies, the messages, the settings grammar)
# sees nothing; text/ (pure functions over bytes) sees base/; platform/ sees base/ alone (the
# settings grammar, base/ini.h, is there for it); above it cache/ (the copy store), then fetch/ (the downloader) and
# feed/ (the readers), then plugin/, the only layer that knows all of them; host/ sees the
# exports and the status report alone. Each layer of the core is also a library of its own
# that links only those below it (tests/layers plants a call upward into each and expects the
# link to fail), so the linker holds the same arrows.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
arrows=()
check() {  # folder, the folders (or headers) it may include besides its own
  local folder=$1 line allowed="$1/[^\"]*"
  shift
  local seen
  for seen in "$@"; do allowed+="|$seen"; done
  while IFS= read -r line; do
    echo "layering: $line" >&2
    status=1
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder"/ -r --include='*.cpp' --include='*.h' |
           grep -vE "#[[:space:]]*include[[:space:]]*\"($allowed)\"" || true)
  local shown
  shown=$(printf '%s\n' "$@" | sed -e 's#\[^"\]\*$##' -e 's#\\##g' | paste -sd, - | sed 's/,/, /g')
  arrows+=("$folder/ -> ${shown:-nothing}")
}
check base
check text 'base/[^"]*'
# The POSIX profile backend reads files with the settings grammar, a pure function of base/.
check platform 'base/[^"]*'
check cache 'base/[^"]*' 'platform/platform\.h'
check fetch 'cache/[^"]*' 'base/[^"]*' 'platform/platform\.h'
check feed 'cache/[^"]*' 'text/[^"]*' 'base/[^"]*' 'platform/platform\.h'
check plugin 'feed/[^"]*' 'fetch/[^"]*' 'cache/[^"]*' 'text/[^"]*' 'base/[^"]*' 'platform/platform\.h'
# The host reaches the module through its exports and the report it gives of itself (which
# brings the header-only table of the module's messages), never through the core's own headers
# (example_settings.inc is the host's own, made by its build), but for the header-only UTF-8
# decoder and character references (base/html_references.h, which brings the table of HTML's
# names), so the host reads UTF-8 and a feed's name by the module's rule.
check host 'example_settings\.inc' 'plugin/exports\.h' 'plugin/status_report\.h' 'base/utf8\.h' 'base/html_references\.h'
core=(base text cache fetch feed plugin)
# The core never asks which platform it runs on.
if grep -rnE '#[[:space:]]*if.*_WIN32' "${core[@]}" >&2; then status=1; fi
# Nor does it reach files past the platform: reads go through InputFileOpen, writes through
# the checked directory handle, never through the C library's streams.
if grep -rnE '\b(fopen|freopen|fdopen|fread|fwrite|fclose|fseeko?|ftello?|rewind|fgets|fputs|fgetc|fputc|fprintf|fscanf|fflush|tmpfile)[[:space:]]*\(|\bFILE[[:space:]]*\*' \
     "${core[@]}" --include='*.cpp' --include='*.h' >&2; then
  status=1
fi
if [ "$status" -eq 0 ]; then
  printf 'layering: %s\n' "${arrows[@]}"
  echo "layering: the core (${core[*]}) has no _WIN32 test and no C library file call"
fi
exit "$status"

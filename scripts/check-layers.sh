#!/usr/bin/env bash
# Fails when a source file includes a project header from a layer it may not see. The layers,
# lowest first: text/ (pure functions over bytes) sees nothing; cache/ sees text/ and the state
# record; plugin/ sees cache/ and text/; everything sees platform/, which sees none of them.
# The state record (plugin/ticker_state.h) is the one plugin header below plugin/: every
# subsystem's free functions work over it, and it sees only platform/.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
check() {  # folder, pattern of the headers it may include
  local folder=$1 allowed=$2 line
  while IFS= read -r line; do
    echo "layering: $line" >&2
    status=1
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder"/ -r --include='*.cpp' --include='*.h' |
           grep -vE "#[[:space:]]*include[[:space:]]*\"($allowed)\"" || true)
}
check base 'base/[^"]*'
check text 'text/[^"]*|base/[^"]*'
check cache 'cache/[^"]*|text/[^"]*|base/[^"]*|platform/platform\.h|plugin/ticker_state\.h'
check fetch 'fetch/[^"]*|cache/[^"]*|text/[^"]*|base/[^"]*|platform/platform\.h|plugin/ticker_state\.h'
check feed 'feed/[^"]*|fetch/[^"]*|cache/[^"]*|text/[^"]*|base/[^"]*|platform/platform\.h|plugin/ticker_state\.h|plugin/feed_list\.h'
check plugin 'plugin/[^"]*|feed/[^"]*|fetch/[^"]*|cache/[^"]*|text/[^"]*|base/[^"]*|platform/platform\.h'
# The host reaches the module through its exports and the report it gives of itself, never
# through the core's own headers (example_settings.inc is the host's own, made by its build).
check host 'host/[^"]*|example_settings\.inc|plugin/exports\.h|plugin/status_report\.h'
# The POSIX profile backend reads files with the settings grammar, a pure function of text/.
check platform 'platform/[^"]*|base/[^"]*|text/ini\.h'
# The core never asks which platform it runs on.
if grep -rnE '#[[:space:]]*if.*_WIN32' base text cache fetch feed plugin >&2; then status=1; fi
[ "$status" -eq 0 ] && echo "layering: base/ -> nothing, text/ -> base/, cache/ -> text/ and the state record, fetch/ -> cache/, feed/ -> fetch/ and the feed list, plugin/ -> feed/, platform/ -> base/ and the settings grammar, all -> platform/, host/ -> the exports and the status report"
exit "$status"

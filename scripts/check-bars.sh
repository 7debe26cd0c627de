#!/usr/bin/env bash
# Checks the polybar and lemonbar formats against the real programs under Xvfb: a headline
# holding a click action is fed to each bar as plain text and in the bar's own format, and the
# whole bar is clicked along. As plain text the action runs (the check can see the fault); in
# the bar's format nothing may run. Needs polybar, lemonbar, Xvfb and xdotool (installed when
# run as root). BUILD_DIR picks the build folder (default build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/default}
scripts/deps.sh polybar lemonbar xvfb xdotool fonts-dejavu-core
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target rdfticker rdfticker-host rdfticker-feed-server >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rdfticker-bars.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-bars: $*" >&2; exit 1; }
# Waits until the command succeeds; the guard only ends a broken run.
wait_for() { for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done; return 1; }

mkdir -p "$work/feeds" "$work/module" "$work/temp"
"$build/tests/support/rdfticker-feed-server" --dir "$work/feeds" --port 0 --port-file "$work/port" >/dev/null &
pids+=($!)
wait_for test -s "$work/port" || fail "the feed server did not start"
port=$(cat "$work/port")
cat >"$work/feeds/bar.rss" <<EOF
<rss><channel><item><title>Click %{A1:touch $work/ran-1:}HERE-HERE-HERE%{A} or 100%%{A1:touch $work/ran-2:}THERE-THERE%{A}
%{A:touch $work/ran-3:}LEMON-LEMON-LEMON%{A}</title><link>http://x/</link></item></channel></rss>
EOF
cp "$build/rdfticker.so" "$work/module/"
printf '[Ticker Options]\nNumStreams=1\nChangeEvery=600\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Bar|http://127.0.0.1:%s/bar.rss\n' \
  "$port" "$port" >"$work/module/rdfticker.ini"
export NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 TEMP="$work/temp"
host="$PWD/$build/host/rdfticker-host --module $work/module/rdfticker.so --watch --count 1"

display=:$((50 + RANDOM % 400))
Xvfb "$display" -screen 0 1200x100x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
wait_for xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start"
clicks() { for x in $(seq 4 12 1196); do xdotool mousemove "$x" "$1" click 1; done; }

# polybar logs one line per click: the command it ran, or that no area was there.
polybar_run() {  # format; prints the number of commands run
  local format=$1 log=$work/polybar-$1.log
  cat >"$work/polybar.ini" <<EOF
[bar/check]
width = 1200
height = 30
font-0 = DejaVu Sans:pixelsize=12
modules-left = ticker
override-redirect = true
[module/ticker]
type = custom/script
exec = $host --format $format
tail = true
EOF
  polybar -c "$work/polybar.ini" -l info check >"$log" 2>&1 &
  local pid=$!
  wait_for grep -q 'Redrawing bar window' "$log" || fail "polybar did not draw"
  sleep 1  # the script's line arrives after the first drawing
  clicks 15
  wait_for sh -c "[ \$(grep -c -e 'No matching input area' -e 'Executing shell command' '$log') -ge 100 ]" ||
    fail "polybar did not take the clicks"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  grep -c 'Executing shell command' "$log" || true
}
[ "$(polybar_run plain)" -gt 0 ] || fail "as plain text the action did not run: the check sees nothing"
rm -f "$work"/ran-*
[ "$(polybar_run polybar)" -eq 0 ] && [ ! -e "$work/ran-1" ] && [ ! -e "$work/ran-2" ] ||
  fail "--format polybar let a click action through"
echo "-- polybar: the action runs as plain text, and not with --format polybar"

# lemonbar prints the command of a clicked area on its standard output.
lemonbar_run() {
  local format=$1 out=$work/lemonbar-$1.out
  $host --format "$format" | lemonbar -g 1200x30+0+50 -f fixed >"$out" 2>/dev/null &
  local pid=$!
  sleep 2  # lemonbar has no sign that it drew; the clicks below are generous
  clicks 65
  sleep 1
  kill "$pid" 2>/dev/null || true
  grep -c 'touch' "$out" || true
}
[ "$(lemonbar_run plain)" -gt 0 ] || fail "as plain text lemonbar had no action: the check sees nothing"
[ "$(lemonbar_run lemonbar)" -eq 0 ] || fail "--format lemonbar let a click action through"
echo "-- lemonbar: the action is offered as plain text, and not with --format lemonbar"

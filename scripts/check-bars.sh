#!/usr/bin/env bash
# Checks the polybar and lemonbar formats against the real programs under Xvfb: a headline
# holding a click action is fed to each bar as plain text and in the bar's own format, and the
# whole bar is clicked along. As plain text the action runs (the check can see the fault); in
# the bar's format nothing may run. Then the README's click snippets: polybar's click-left and
# i3blocks' button 1 open the headline shown (a fake xdg-open on PATH notes what it is given),
# and conky's execpi snippet shows a headline naming a command as text (conky writing to its
# console). Needs polybar, lemonbar, Xvfb, xdotool, i3blocks and conky (installed when run as
# root). BUILD_DIR picks the build folder (default build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/default}
scripts/deps.sh polybar lemonbar xvfb xdotool fonts-dejavu-core i3blocks conky-std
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
mkdir -p "$work/bin" "$work/runtime"
chmod 700 "$work/runtime"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 TEMP="$work/temp" XDG_RUNTIME_DIR="$work/runtime"
export PATH="$work/bin:$PATH"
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

# polybar's click-left runs --open, which opens what the watch shows.
cat >"$work/polybar.ini" <<EOF
[bar/check]
width = 1200
height = 30
font-0 = DejaVu Sans:pixelsize=12
modules-left = ticker
override-redirect = true
[module/ticker]
type = custom/script
exec = $host --format polybar
tail = true
click-left = ${host% --watch --count 1} --open
EOF
rm -f "$work/opened"
polybar -c "$work/polybar.ini" -l info check >"$work/polybar-open.log" 2>&1 &
polybar_pid=$!
pids+=($polybar_pid)
wait_for grep -q 'Redrawing bar window' "$work/polybar-open.log" || fail "polybar did not draw"
sleep 1  # the script's line arrives after the first drawing
xdotool mousemove 20 15 click 1
wait_for test -s "$work/opened" || fail "polybar's click-left opened nothing"
[ "$(cat "$work/opened")" = "http://x/" ] || fail "polybar's click-left opened $(cat "$work/opened")"
kill "$polybar_pid"; wait "$polybar_pid" 2>/dev/null || true
echo "-- polybar: click-left opens the headline shown"

# i3blocks reads i3bar's click events on its standard input and (from 1.5) hands a persistent
# block its clicks on the block's standard input: no bar or display is needed for that.
cat >"$work/i3blocks.conf" <<EOF
[rdfticker]
command=$host --format i3blocks --clicks
interval=persist
format=json
EOF
i3blocks_version=$(i3blocks -V 2>&1 | sed -n 's/^i3blocks \([0-9]*\.[0-9]*\).*/\1/p')
if [ "$(printf '%s\n1.5\n' "$i3blocks_version" | sort -V | head -n 1)" != 1.5 ]; then
  echo "-- i3blocks $i3blocks_version hands a persistent block no clicks: its check skipped"
else
rm -f "$work/opened"
mkfifo "$work/i3bar"
i3blocks -c "$work/i3blocks.conf" <"$work/i3bar" >"$work/i3blocks.out" 2>"$work/i3blocks.err" &
i3blocks_pid=$!
pids+=($i3blocks_pid)
exec 7>"$work/i3bar"
printf '[\n' >&7
wait_for grep -q 'Bar: Click' "$work/i3blocks.out" || fail "i3blocks showed no headline"
printf '{"name":"rdfticker","instance":"","button":1,"x":5,"y":5,"relative_x":5,"relative_y":5,"width":50,"height":20}\n' >&7
wait_for test -s "$work/opened" || fail "i3blocks' button 1 opened nothing"
[ "$(cat "$work/opened")" = "http://x/" ] || fail "i3blocks' button 1 opened $(cat "$work/opened")"
exec 7>&-
kill "$i3blocks_pid" 2>/dev/null; wait "$i3blocks_pid" 2>/dev/null || true
echo "-- i3blocks: button 1 opens the headline shown"
fi

# conky's execpi reads the output as conky text: with --format conky a headline naming a
# command is shown as written and runs nothing; the picture becomes an image object, no text.
cat >"$work/feeds/conky.rss" <<EOF
<rss><channel><image><url>http://127.0.0.1:$port/bar.rss</url></image><item><title>Costs \$5: \${exec touch $work/ran-conky} \${color red}</title><link>http://x/</link></item></channel></rss>
EOF
printf '[Ticker Options]\nNumStreams=1\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Conky Feed|http://127.0.0.1:%s/conky.rss\n' \
  "$port" "$port" >"$work/module/rdfticker.ini"
cat >"$work/conky.conf" <<EOF
conky.config = { out_to_x = false, out_to_console = true, total_run_times = 2, update_interval = 1 }
conky.text = [[
\${execpi 300 $PWD/$build/host/rdfticker-host --module $work/module/rdfticker.so --once --format conky --count 1 --image-options '-p 0,70 -s 64x64'}
]]
EOF
conky -c "$work/conky.conf" >"$work/conky.out" 2>"$work/conky.err" || true
grep -qF "Costs \$5: \${exec touch $work/ran-conky} \${color red}" "$work/conky.out" ||
  fail "conky did not show the headline as written: $(cat "$work/conky.out" "$work/conky.err")"
[ ! -e "$work/ran-conky" ] || fail "conky ran the headline's command"
! grep -q 'image' "$work/conky.out" || fail "conky showed the image object as text"
echo "-- conky: execpi shows the headline as written and takes the picture as an image"

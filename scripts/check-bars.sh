#!/usr/bin/env bash
# Checks the polybar and lemonbar formats against the real programs under Xvfb: a headline
# holding a click action is fed to each bar as plain text and in the bar's own format, and the
# whole bar is clicked along. As plain text the action runs (the check can see the fault); in
# the bar's format nothing may run. Then the README's click snippets: polybar's click-left and
# i3blocks' button 1 open the headline shown (a fake xdg-open on PATH notes what it is given),
# and conky's execpi snippet shows a headline naming a command as text (conky writing to its
# console). Last, the README's waybar snippet in a waybar under a headless sway: the headline is
# drawn as written (markup in a title shown as text) and a real click on the module opens it.
# Needs polybar, lemonbar, Xvfb, xdotool, i3blocks, conky, waybar, sway, grim and wayvnc
# (installed when run as root). BUILD_DIR picks the build folder (default build/default);
# KEEP_WORK=1 keeps the work folder (logs, the bar's pictures) for a look after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/default}
scripts/deps.sh polybar lemonbar xvfb xdotool fonts-dejavu-core i3blocks conky-std \
  waybar sway grim wayvnc python3
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target rdfticker rdfticker-host rdfticker-feed-server >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rdfticker-bars.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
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

# waybar: the README's snippet as pasted, in a waybar that a headless sway runs. sway refuses to
# run as root, so as root the compositor and everything in it run as nobody, in a folder of its
# own. A headless sway has no pointer; wayvnc gives it a virtual one, and a few lines of RFB
# below press its left button on the module, so waybar itself runs the on-click.
wl=$work/wayland
mkdir -p "$wl/bin" "$wl/runtime" "$wl/home" "$wl/temp" "$wl/module"
chmod 755 "$work"
chmod 700 "$wl/runtime"
cat >"$work/feeds/waybar.rss" <<'EOF'
<rss><channel><item><title><![CDATA[<b>Bold</b> & <span color='red'>red</span> <i>text</i>]]></title><link>http://x/waybar</link></item></channel></rss>
EOF
cp "$build/rdfticker.so" "$wl/module/"
printf '[Ticker Options]\nNumStreams=1\nChangeEvery=600\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Way Bar|http://127.0.0.1:%s/waybar.rss\n' \
  "$port" "$port" >"$wl/module/rdfticker.ini"
# The snippet names rdfticker-host as an installed one; this one runs the build's with its module.
printf '#!/bin/sh\nexec "%s" --module "%s" "$@"\n' "$PWD/$build/host/rdfticker-host" "$wl/module/rdfticker.so" >"$wl/bin/rdfticker-host"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened"\n' "$wl" >"$wl/bin/xdg-open"
chmod +x "$wl/bin/rdfticker-host" "$wl/bin/xdg-open"
snippet=$(awk '/^waybar \(`~\/.config\/waybar\/config`\)/ { found = 1 } found && /^```json/ { inside = 1; next }
  inside && /^```/ { exit } inside { print }' README.md)
[ -n "$snippet" ] || fail "the README's waybar snippet was not found"
waybar_config() {  # file, module settings
  printf '{ "layer": "top", "position": "top", "height": 30, "modules-left": ["custom/rdfticker"],\n%s\n}\n' "$2" >"$1"
}
waybar_config "$wl/readme.json" "$snippet"
# References for the drawing: waybar's own escape of the raw title (text as written), and the
# raw title as markup (bold, red: what a missing escape would show).
printf '%s\n' "{\"text\": \"Way Bar: <b>Bold</b> & <span color='red'>red</span> <i>text</i>\"}" >"$wl/literal.line"
printf '%s\n' "{\"text\": \"Way Bar: <b>Bold</b> &amp; <span color='red'>red</span> <i>text</i>\"}" >"$wl/markup.line"
waybar_config "$wl/literal.json" "\"custom/rdfticker\": { \"exec\": \"cat $wl/literal.line\", \"return-type\": \"json\", \"escape\": true }"
waybar_config "$wl/markup.json" "\"custom/rdfticker\": { \"exec\": \"cat $wl/markup.line\", \"return-type\": \"json\" }"
# sway starts the bar as a session would; the starter notes its pid (sway's config would read a $).
printf '#!/bin/sh\necho $$ >"%s/waybar.pid"\nexec waybar -c "%s/readme.json" -l debug >"%s/waybar-readme.log" 2>&1\n' \
  "$wl" "$wl" "$wl" >"$wl/bin/readme-bar"
chmod +x "$wl/bin/readme-bar"
printf 'output HEADLESS-1 resolution 800x200\nexec %s/bin/readme-bar\n' "$wl" >"$wl/sway.conf"
cat >"$wl/click.py" <<'EOF'
# The smallest RFB client: no authentication, then pointer events "mask,x,y" from the arguments;
# a frame asked for and awaited after them shows the server has taken them.
import socket, struct, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
def recv(n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            sys.exit("vnc: the server closed the connection")
        data += chunk
    return data
recv(12)
s.sendall(b"RFB 003.008\n")
if 1 not in recv(recv(1)[0]):
    sys.exit("vnc: the server offers no session without authentication")
s.sendall(b"\x01")
if struct.unpack(">I", recv(4))[0] != 0:
    sys.exit("vnc: the server refused the session")
s.sendall(b"\x01")
recv(20)
recv(struct.unpack(">I", recv(4))[0])
for event in sys.argv[2:]:
    mask, x, y = map(int, event.split(","))
    s.sendall(struct.pack(">BBHH", 5, mask, x, y))
s.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, 1, 1))
recv(1)
EOF
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$wl"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
# A command line, not a function, so that $! of a process started in the background is its own.
wl_run=("${as_user[@]}" env -i PATH="$wl/bin:/usr/bin:/bin" HOME="$wl/home" XDG_RUNTIME_DIR="$wl/runtime"
  TEMP="$wl/temp" NO_PROXY=127.0.0.1 no_proxy=127.0.0.1)
"${wl_run[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$wl/sway.conf" >"$wl/sway.log" 2>&1 &
pids+=($!)
wait_for sh -c "ls '$wl/runtime' | grep -q '^wayland-[0-9]*\$'" || fail "sway did not start: $(cat "$wl/sway.log")"
wl_run+=(WAYLAND_DISPLAY="$(ls "$wl/runtime" | grep '^wayland-[0-9]*$' | head -n 1)")
# The bar alone: the pointer, drawn into the picture, stays below it.
shot() { "${wl_run[@]}" grim -g "0,0 800x30" -t ppm "$1"; }
# Waits until two shots in a row are alike; the bar is drawn by then.
steady() {  # name
  shot "$wl/$1.ppm"
  for _ in $(seq 100); do
    sleep 0.3
    shot "$wl/$1.next.ppm"
    cmp -s "$wl/$1.ppm" "$wl/$1.next.ppm" && return 0
    mv "$wl/$1.next.ppm" "$wl/$1.ppm"
  done
  return 1
}
# The watch notes the headline it shows for --open: it has written its line by then.
wait_for sh -c "[ -n \"\$(ls -A '$wl/runtime/rdfticker' 2>/dev/null)\" ]" ||
  fail "waybar's module showed no headline: $(cat "$wl/waybar-readme.log")"
readme_pid=$(cat "$wl/waybar.pid")
pids+=($readme_pid)
steady readme || fail "waybar's bar does not settle"
vnc_port=$((20000 + RANDOM % 20000))
"${wl_run[@]}" wayvnc 127.0.0.1 "$vnc_port" >"$wl/wayvnc.log" 2>&1 &
pids+=($!)
wait_for bash -c "exec 3<>/dev/tcp/127.0.0.1/$vnc_port" 2>/dev/null || fail "wayvnc did not start: $(cat "$wl/wayvnc.log")"
# A left click on the headline, then the pointer off the bar, so that no hover marks what follows.
"${wl_run[@]}" python3 "$wl/click.py" "$vnc_port" 0,20,15 1,20,15 0,20,15 0,700,150 || fail "the click was not delivered"
wait_for test -s "$wl/opened" || fail "waybar's on-click opened nothing: $(cat "$wl/waybar-readme.log")"
[ "$(cat "$wl/opened")" = "http://x/waybar" ] || fail "waybar's on-click opened $(cat "$wl/opened")"
echo "-- waybar: a click on the module runs the snippet's on-click, which opens the headline shown"

kill "$readme_pid" 2>/dev/null || true
wait_for sh -c "! kill -0 $readme_pid 2>/dev/null" || fail "the snippet's waybar does not end"
waybar_show() {  # config
  "${wl_run[@]}" waybar -c "$wl/$1.json" -l debug >"$wl/waybar-$1.log" 2>&1 &
  waybar_pid=$!
  pids+=($waybar_pid)
  wait_for grep -q 'Cmd exited' "$wl/waybar-$1.log" || fail "waybar's $1 module did not run"
}
same_as() { shot "$wl/now.ppm" && cmp -s "$wl/now.ppm" "$wl/$1.ppm"; }
waybar_show literal
wait_for same_as readme ||
  fail "waybar drew the headline otherwise than its title as written (see $wl/readme.ppm, $wl/now.ppm)"
kill "$waybar_pid"; wait "$waybar_pid" 2>/dev/null || true
waybar_show markup
steady markup || fail "waybar's bar does not settle"
! cmp -s "$wl/markup.ppm" "$wl/readme.ppm" || fail "the title read as markup looks the same: the check sees nothing"
kill "$waybar_pid"; wait "$waybar_pid" 2>/dev/null || true
echo "-- waybar: the snippet's module shows a title holding <b> and <span> as written"

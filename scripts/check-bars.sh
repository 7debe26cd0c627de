#!/usr/bin/env bash
# Checks the polybar and lemonbar formats against the real programs under Xvfb: a headline
# holding a click action is fed to each bar as plain text and in the bar's own format, and the
# whole bar is clicked along. As plain text the action runs (the check can see the fault); in
# the bar's format nothing may run. Then the README's click snippets: polybar's click-left opens
# the headline shown (a fake xdg-open on PATH notes what it is given), and the README's polybar
# snippet's middle click and wheel pace the watch, and so do the tmux snippet's keys (typed into
# a client that script(1) attaches); the tmux template and marquee snippets are read off the
# client's screen (pyte): the feed's colour, the new mark, the 5 s pace, the moving window. Both
# i3blocks snippets under the installed i3blocks, beside another block: a headline holding
# " \ < & must show whole, clicks on the other block must reach it and open nothing, and the
# ticker's buttons pause, step and open. conky's snippets (conky-std
# with the picture, conky-cli without) show a headline naming a command as text (conky writing
# to its console). Last, the README's waybar snippet in a waybar under a headless sway: the
# headline is drawn as written (markup in a title shown as text), a real click on the module
# opens it, a middle click pauses and resumes the watch, the wheel steps it, the README's
# style selectors take the classes of each line, the template line colours the feed's name,
# and the marquee line moves while the module keeps its width. Needs polybar, lemonbar, Xvfb, xdotool,
# i3blocks, conky-std, waybar, sway, grim, wayvnc and python3-pyte (installed when run as root;
# i3blocks and conky-cli are skipped when they cannot be
# had). BUILD_DIR picks the build folder (default build/default);
# KEEP_WORK=1 keeps the work folder (logs, the bar's pictures) for a look after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/default}
scripts/deps.sh polybar lemonbar xvfb xdotool x11-apps fonts-dejavu-core conky-std \
  waybar sway grim wayvnc python3 python3-pyte
# i3blocks' check is skipped where i3blocks cannot be installed.
have_i3blocks=true
scripts/deps.sh i3blocks || have_i3blocks=false
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target rdfticker rdfticker-host rdfticker-feed-server >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rdfticker-bars.XXXXXX")
pids=()
cleanup() {
  # i3blocks 1.4 may not end on SIGTERM: a run that fails beside it must not wait for it.
  [ -z "${i3blocks_pid:-}" ] || kill -KILL "$i3blocks_pid" 2>/dev/null || true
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

# polybar: the README's snippet as pasted, its commands the build's host through a wrapper that
# copies the watch's lines on their way to polybar. click-middle pauses the watch (its line
# marked), the wheel steps it on and back while it stays paused (so its own pace cannot step
# between), and click-middle again resumes it on the headline held.
lines=$work/pace.lines
pace_lines() { [ -f "$lines" ] && [ "$(wc -l <"$lines")" -ge "$1" ]; }
pace_line() { sed -n "$1p" "$lines"; }
polybar_pace() {
  local snippet real=$PWD/$build/host/rdfticker-host
  snippet=$(awk '/^polybar \(`~\/.config\/polybar\/config.ini`\)/ { found = 1 }
    found && /^```ini/ { inside = 1; next } inside && /^```/ { exit } inside { print }' README.md)
  [ -n "$snippet" ] || fail "the README's polybar snippet was not found"
  mkdir -p "$work/pace-module" "$work/pace-bin"
  printf '<rss><channel><item><title>One</title></item><item><title>Two</title></item><item><title>Three</title></item></channel></rss>\n' \
    >"$work/feeds/pace.rss"
  cp "$build/rdfticker.so" "$work/pace-module/"
  printf '[Ticker Options]\nNumStreams=1\nChangeEvery=600\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Pace|http://127.0.0.1:%s/pace.rss\n' \
    "$port" "$port" >"$work/pace-module/rdfticker.ini"
  printf '#!/bin/sh\nif [ "$1" = --watch ]; then "%s" --module "%s" "$@" | tee -a "%s"; exit; fi\n"%s" --module "%s" "$@"\necho "$1 $?" >>"%s/pace.commands"\n' \
    "$real" "$work/pace-module/rdfticker.so" "$lines" "$real" "$work/pace-module/rdfticker.so" "$work" \
    >"$work/pace-bin/rdfticker-host"
  chmod +x "$work/pace-bin/rdfticker-host"
  { printf '[bar/check]\nwidth = 1200\nheight = 30\nfont-0 = DejaVu Sans:pixelsize=12\nmodules-left = rdfticker\noverride-redirect = true\n'
    printf '%s\n' "$snippet"; } >"$work/polybar-pace.ini"
  rm -f "$lines" "$work/pace.commands"
  PATH="$work/pace-bin:$PATH" polybar -c "$work/polybar-pace.ini" -l info check >"$work/polybar-pace.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  wait_for pace_lines 1 || fail "polybar's module showed nothing: $(cat "$work/polybar-pace.log")"
  wait_for grep -q 'Redrawing bar window' "$work/polybar-pace.log" || fail "polybar did not draw"
  # Each button, then the line it must bring; n counts the lines seen.
  local n held
  n=$(wc -l <"$lines")
  xdotool mousemove 20 15 click 2
  wait_for pace_lines $((n + 1)) || fail "polybar's click-middle brought no line: $(cat "$work/pace.commands" 2>/dev/null)"
  held=$(pace_line $((n + 1)))
  case $held in "⏸ Pace: "*) ;; *) fail "click-middle did not pause the watch: [$held]" ;; esac
  xdotool click 5
  wait_for pace_lines $((n + 2)) || fail "polybar's scroll-down brought no line"
  case $(pace_line $((n + 2))) in "⏸ Pace: "*) [ "$(pace_line $((n + 2)))" != "$held" ] ;; *) false ;; esac ||
    fail "scroll-down did not step a paused watch on: [$(pace_line $((n + 2)))] after [$held]"
  xdotool click 4
  wait_for pace_lines $((n + 3)) || fail "polybar's scroll-up brought no line"
  [ "$(pace_line $((n + 3)))" = "$held" ] || fail "scroll-up did not step back to [$held]: [$(pace_line $((n + 3)))]"
  xdotool click 2
  wait_for pace_lines $((n + 4)) || fail "polybar's second click-middle brought no line"
  [ "$(pace_line $((n + 4)))" = "${held#⏸ }" ] || fail "click-middle did not resume on [${held#⏸ }]: [$(pace_line $((n + 4)))]"
  grep -qv ' 0$' "$work/pace.commands" && fail "a command of the snippet failed: $(cat "$work/pace.commands")"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "-- polybar: the snippet's click-middle pauses and resumes the watch, its wheel steps it on and back"
}
polybar_pace

# polybar: the README's template snippet in place of the module's exec, beside two bars fed a
# line by cat: the colour tags polybar would be given for the feed's name (what the bar must
# look like), and the same text without them (what an escaped or ignored template shows). The
# pictures of the whole screen (xwd) must match the first and differ from the second.
polybar_template() {
  local snippet exec_line real=$PWD/$build/host/rdfticker-host
  snippet=$(awk '/^polybar \(`~\/.config\/polybar\/config.ini`\)/ { found = 1 }
    found && /^```ini/ { inside = 1; next } inside && /^```/ { exit } inside { print }' README.md)
  exec_line=$(awk '/^The feed.s name in polybar in a colour of its own/ { found = 1 }
    found && /^```ini/ { inside = 1; next } inside && /^```/ { exit } inside { print }' README.md)
  case $exec_line in "exec = "*"--template"*) ;; *) fail "the README's polybar template snippet was not found" ;; esac
  mkdir -p "$work/still-module" "$work/still-bin"
  printf '<rss><channel><item><title>Ferry timetable</title><link>http://x/still</link></item></channel></rss>\n' \
    >"$work/feeds/still.rss"
  cp "$build/rdfticker.so" "$work/still-module/"
  printf '[Ticker Options]\nNumStreams=1\nChangeEvery=600\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Quay News|http://127.0.0.1:%s/still.rss\n' \
    "$port" "$port" >"$work/still-module/rdfticker.ini"
  # The watch's line is copied to still.ready on its way: the bar has its text once that is there.
  printf '#!/bin/sh\n"%s" --module "%s" "$@" | tee "%s"\n' "$real" "$work/still-module/rdfticker.so" "$work/still.ready" \
    >"$work/still-bin/rdfticker-host"
  chmod +x "$work/still-bin/rdfticker-host"
  printf '%s\n' '%{F#7fb4ca}Quay News%{F-} Ferry timetable' >"$work/still-coloured.line"
  printf '%s\n' 'Quay News Ferry timetable' >"$work/still-plain.line"
  polybar_shot() {  # name, module settings: leaves $work/polybar-NAME.xwd of the settled screen
    { printf '[bar/check]\nwidth = 1200\nheight = 30\nfont-0 = DejaVu Sans:pixelsize=12\nmodules-left = rdfticker\noverride-redirect = true\n'
      printf '%s\n' "$2"; } >"$work/polybar-$1.ini"
    rm -f "$work/still.ready"
    PATH="$work/still-bin:$PATH" polybar -c "$work/polybar-$1.ini" -l info check >"$work/polybar-$1.log" 2>&1 &
    local pid=$! i
    pids+=($pid)
    wait_for grep -q 'Redrawing bar window' "$work/polybar-$1.log" || fail "polybar ($1) did not draw"
    wait_for test -s "$work/still.ready" || fail "polybar ($1) was given no line: $(cat "$work/polybar-$1.log")"
    xwd -root -silent >"$work/polybar-$1.xwd"
    for i in $(seq 100); do
      sleep 0.3
      xwd -root -silent >"$work/polybar-$1.next.xwd"
      cmp -s "$work/polybar-$1.xwd" "$work/polybar-$1.next.xwd" && break
      mv "$work/polybar-$1.next.xwd" "$work/polybar-$1.xwd"
    done
    kill "$pid"; wait "$pid" 2>/dev/null || true
  }
  polybar_shot template "$(printf '%s\n' "$snippet" | sed "s|^exec = .*|$(printf '%s' "$exec_line" | sed 's/[&|\\]/\\&/g')|")"
  polybar_shot coloured "$(printf '[module/rdfticker]\ntype = custom/script\nexec = sh -c %s\ntail = true\n' "'cat $work/still-coloured.line | tee $work/still.ready; sleep 600'")"
  polybar_shot plain "$(printf '[module/rdfticker]\ntype = custom/script\nexec = sh -c %s\ntail = true\n' "'cat $work/still-plain.line | tee $work/still.ready; sleep 600'")"
  ! cmp -s "$work/polybar-coloured.xwd" "$work/polybar-plain.xwd" || fail "polybar's colour tags change nothing: the check sees nothing"
  cmp -s "$work/polybar-template.xwd" "$work/polybar-coloured.xwd" ||
    fail "polybar drew the template snippet otherwise than the feed's name in #7fb4ca (see $work/polybar-template.xwd, $work/polybar-coloured.xwd)"
  echo "-- polybar: the template snippet draws the feed's name in its colour, as polybar draws the tags themselves"
}
polybar_template

# tmux: the README's two snippets as a configuration, the build's host through the wrapper
# above, a client attached on a terminal that script(1) makes (tmux runs #() only for an
# attached client). The keys are typed into that terminal: prefix P pauses, N and B step the
# paused watch on and back, P again resumes it on the headline held.
tmux_pace() {
  local sock=$work/tmux.sock n held
  awk '/^tmux \(`~\/.tmux.conf`\)/ { found = 1 } found && /^```tmux/ { inside = 1; next }
    inside && /^```/ { inside = 0; if (++blocks == 2) exit; next } inside { print }' README.md >"$work/tmux.conf"
  grep -q 'toggle-pause' "$work/tmux.conf" || fail "the README's tmux snippets were not found"
  rm -f "$lines" "$work/pace.commands" "$work/tmux-keys"
  mkfifo "$work/tmux-keys"
  PATH="$work/pace-bin:$PATH" tmux -S "$sock" -f "$work/tmux.conf" new-session -d -x 160 -y 10 'sleep 600'
  PATH="$work/pace-bin:$PATH" TERM=xterm script -qfc "tmux -S '$sock' attach" /dev/null \
    <"$work/tmux-keys" >/dev/null 2>&1 &
  pids+=($!)
  exec 8>"$work/tmux-keys"
  wait_for pace_lines 1 || fail "tmux's status ran no watch"
  n=$(wc -l <"$lines")
  tmux_key() { printf '\002%s' "$1" >&8; wait_for pace_lines "$2" || fail "tmux's prefix $1 brought no line"; }
  tmux_key P $((n + 1))
  held=$(pace_line $((n + 1)))
  case $held in "⏸ Pace: "*) ;; *) fail "tmux's prefix P did not pause the watch: [$held]" ;; esac
  tmux_key N $((n + 2))
  case $(pace_line $((n + 2))) in "⏸ Pace: "*) [ "$(pace_line $((n + 2)))" != "$held" ] ;; *) false ;; esac ||
    fail "tmux's prefix N did not step a paused watch on: [$(pace_line $((n + 2)))] after [$held]"
  tmux_key B $((n + 3))
  [ "$(pace_line $((n + 3)))" = "$held" ] || fail "tmux's prefix B did not step back to [$held]: [$(pace_line $((n + 3)))]"
  tmux_key P $((n + 4))
  [ "$(pace_line $((n + 4)))" = "${held#⏸ }" ] || fail "tmux's prefix P did not resume on [${held#⏸ }]: [$(pace_line $((n + 4)))]"
  grep -qv ' 0$' "$work/pace.commands" && fail "a command of the snippet failed: $(cat "$work/pace.commands")"
  tmux -S "$sock" kill-server 2>/dev/null || true
  exec 8>&-
  echo "-- tmux: the snippet's prefix P pauses and resumes the watch, N and B step it on and back"
}
# tmux as a user sees it: the README's other tmux snippets in a tmux whose client's terminal
# (script(1), 160x10) is played into a terminal emulator (pyte), whose last row is the status
# line. The template's feed name must be drawn in colour110 and the title in the status' own
# colour, the first showing of a headline carry the new mark and a later one not; the watch's
# lines (timed by the wrapper) come 5 s apart, the snippets' pace; the marquee's status shows
# 40-column windows moving along the headline from its start.
tmux_block() {  # n: the README's n-th tmux snippet from the tmux paragraph on
  awk -v want="$1" '/^tmux \(`~\/.tmux.conf`\)/ { found = 1 } found && /^```tmux/ { inside = 1; n++; next }
    inside && /^```/ { inside = 0; if (n == want) exit; next } inside && n == want { print }' README.md
}
tide_title='Ferry timetable changes from Monday onwards for the whole winter'
tmux_start() {  # name; the configuration is $work/tmux-NAME.conf, the screen's bytes tmux-NAME.ts
  ts=$work/tmux-$1.ts
  rm -f "$ts" "$work/tmux-$1.keys" "$work/tide-$1.lines"
  mkfifo "$work/tmux-$1.keys"
  export TIDE_LINES=$work/tide-$1.lines
  PATH="$work/tide-bin:$PATH" tmux -S "$work/tmux-$1.sock" -f "$work/tmux-$1.conf" new-session -d -x 160 -y 10 'sleep 600'
  PATH="$work/tide-bin:$PATH" TERM=xterm-256color \
    script -qfc "stty cols 160 rows 10; tmux -S '$work/tmux-$1.sock' attach" "$ts" <"$work/tmux-$1.keys" >/dev/null 2>&1 &
  pids+=($!)
  exec 8>"$work/tmux-$1.keys"
}
tmux_stop() { tmux -S "$work/tmux-$1.sock" kill-server 2>/dev/null || true; exec 8>&-; }
status() { /usr/bin/python3 "$work/screen.py" "$ts" 160 10 "$@"; }
status_has() { status | grep -qF -- "$1"; }
colours_at() {  # text on the status line, columns: the colours of those of its cells that are not blank
  local row from
  row=$(status)
  from=$(printf '%s' "${row%%"$1"*}" | wc -m)
  status cells | awk -v from="$from" -v n="$2" 'NR > 1 && $1 >= from && $1 < from + n && NF == 3 { print $3 }' | sort -u
}
tmux_features() {
  local real=$PWD/$build/host/rdfticker-host colours
  mkdir -p "$work/tide-module" "$work/tide-bin"
  printf '<rss><channel><item><title>%s</title><link>http://x/t1</link></item><item><title>Second tide</title><link>http://x/t2</link></item></channel></rss>\n' \
    "$tide_title" >"$work/feeds/tide.rss"
  cp "$build/rdfticker.so" "$work/tide-module/"
  printf '[Ticker Options]\nNumStreams=1\nChangeEvery=600\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Tide Times|http://127.0.0.1:%s/tide.rss\n' \
    "$port" "$port" >"$work/tide-module/rdfticker.ini"
  {
    printf '#!/bin/sh\ncase " $* " in *" --watch "*)\n'
    printf '  "%s" --module "%s" "$@" | while IFS= read -r line; do\n' "$real" "$work/tide-module/rdfticker.so"
    printf '    printf "%%s\\n" "$line"; printf "%%s %%s\\n" "$(date +%%s.%%N)" "$line" >>"$TIDE_LINES"; done; exit ;;\nesac\n'
    printf 'exec "%s" --module "%s" "$@"\n' "$real" "$work/tide-module/rdfticker.so"
  } >"$work/tide-bin/rdfticker-host"
  chmod +x "$work/tide-bin/rdfticker-host"
  printf '%s\n' '# Plays a terminal'"'"'s output into a terminal of the given size; prints its last row, and with' \
    '# a fourth argument each cell of it after that, one a line: column, character, colour.' \
    'import sys, pyte' \
    'cols, rows = int(sys.argv[2]), int(sys.argv[3])' \
    'screen = pyte.Screen(cols, rows)' \
    'pyte.ByteStream(screen).feed(open(sys.argv[1], "rb").read())' \
    'row = screen.buffer[rows - 1]' \
    'print("".join(row[x].data for x in range(cols)))' \
    'if len(sys.argv) > 4:' \
    '    for x in range(cols):' \
    '        print("%d %s %s" % (x, row[x].data, row[x].fg))' >"$work/screen.py"

  { tmux_block 1; tmux_block 2; tmux_block 3; } >"$work/tmux-template.conf"
  grep -q -- '--template' "$work/tmux-template.conf" || fail "the README's tmux template snippet was not found"
  tmux_start template
  wait_for status_has "Tide Times + Ferry" || fail "tmux's status shows no new headline through the template: [$(status)]"
  colours=$(colours_at "Tide Times" 10)
  [ "$colours" = 87afd7 ] || fail "tmux drew the template's feed name in [$colours], not colour110 (87afd7)"
  colours=$(colours_at "Ferry" 5)
  [ "$colours" != 87afd7 ] && [ "$(printf '%s\n' "$colours" | wc -l)" -eq 1 ] ||
    fail "tmux drew the title in [$colours]: the template's #[default] did not end the colour"
  wait_for status_has "Tide Times + Second tide" || fail "tmux's status shows no second headline marked new: [$(status)]"
  # The watch's own pace: its second line 5 s after its first (a slow machine only lengthens it).
  awk 'NR == 1 { t = $1 } NR == 2 { exit !($1 - t >= 4.9) }' "$TIDE_LINES" ||
    fail "the watch in tmux stepped on after $(awk 'NR == 1 { t = $1 } NR == 2 { print $1 - t }' "$TIDE_LINES") s, not the snippets' 5"
  printf '\002N' >&8
  wait_for status_has "Tide Times Ferry" ||
    fail "tmux's prefix N did not step on, or the status marks a headline shown before as new: [$(status)]"
  tmux_stop template
  echo "-- tmux: the template snippet draws the feed's name in colour110, marks new headlines and not one seen before, at the 5 s pace"

  { tmux_block 1; tmux_block 4; } >"$work/tmux-marquee.conf"
  grep -q -- '--scroll' "$work/tmux-marquee.conf" || fail "the README's tmux marquee snippet was not found"
  tmux_start marquee
  full="Tide Times: $tide_title"
  : >"$work/tmux-windows"
  wait_for marquee_moved || fail "tmux's marquee did not move: $(sort -u "$work/tmux-windows")"
  grep -qxF -- "${full:0:40}" "$work/tmux-windows" ||
    fail "tmux's marquee did not start at the headline's start: $(head -n 3 "$work/tmux-windows")"
  tmux_stop marquee
  echo "-- tmux: the marquee snippet shows a 40-column window moving along the headline from its start"
}
# The status' last 41 columns are the window and the snippet's trailing space; true once four
# windows were seen, each a part of the line.
marquee_moved() {
  local window
  window=$(status | tail -c 42 | head -c 40)
  case $full in
    *"$window"*) printf '%s\n' "$window" >>"$work/tmux-windows" ;;
    *) [ -z "${window// /}" ] || fail "tmux's marquee showed [$window], no window of [$full]" ;;
  esac
  [ "$(sort -u "$work/tmux-windows" | wc -l)" -ge 4 ]
}
if command -v tmux >/dev/null && command -v script >/dev/null; then
  tmux_pace
  tmux_features
else
  echo "-- tmux or script(1) is not installed: the tmux keys' check skipped"
fi

# i3blocks: both of the README's snippets as pasted, each beside a block of another program,
# with i3bar played by the script: i3blocks reads i3bar's click events on its standard input (a
# fifo here) and writes the bar's lines, one JSON array of blocks a line; no display is needed.
# A headline holding ", \, < and & must come through whole, and a click on the other block must
# reach that block (i3blocks runs it with $BLOCK_BUTTON) and open nothing.
cat >"$work/feeds/blocks.rss" <<'EOF'
<rss><channel><item><title><![CDATA[Say "no" \ back <b>bold</b> & more]]></title><link>http://x/blocks</link></item><item><title>Second block</title><link>http://x/blocks2</link></item></channel></rss>
EOF
blocks_text='Blocks: Say "no" \ back <b>bold</b> & more'
printf '[Ticker Options]\nNumStreams=1\nChangeEvery=600\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Blocks|http://127.0.0.1:%s/blocks.rss\n' \
  "$port" "$port" >"$work/module/rdfticker.ini"
# The snippets name rdfticker-host as an installed one; this one runs the build's with its
# module, its standard error kept apart from i3blocks'.
printf '#!/bin/sh\nexec "%s" --module "%s" "$@" 2>>"%s/host.err"\n' \
  "$PWD/$build/host/rdfticker-host" "$work/module/rdfticker.so" "$work" >"$work/bin/rdfticker-host"
chmod +x "$work/bin/rdfticker-host"
i3blocks_snippet() {  # the line that leads to the snippet
  awk -v lead="$1" 'index($0, lead) == 1 { found = 1 } found && /^```ini/ { inside = 1; next }
    inside && /^```/ { exit } inside { print }' README.md
}
i3blocks_start() {  # snippet; the other block beside it notes each click in other.clicks
  { printf '%s\n\n' "$1"
    printf '[other]\nfull_text=other\ncommand=echo "$BLOCK_BUTTON" >>"%s/other.clicks"\n' "$work"; } \
    >"$work/i3blocks.conf"
  rm -f "$work/opened" "$work/other.clicks" "$work/i3bar" "$work/host.err"
  mkfifo "$work/i3bar"
  i3blocks -c "$work/i3blocks.conf" <"$work/i3bar" >"$work/i3blocks.out" 2>"$work/i3blocks.err" &
  i3blocks_pid=$!
  pids+=($i3blocks_pid)
  exec 7>"$work/i3bar"
  clicked=0
}
# i3blocks 1.4 may not end on SIGTERM; its blocks end when their output goes.
i3blocks_stop() {
  exec 7>&-
  kill -KILL "$i3blocks_pid" 2>/dev/null || true
  wait "$i3blocks_pid" 2>/dev/null || true
  i3blocks_pid=
}
# The full_text of the block named $1 in the bar's last line.
i3blocks_text() {
  tail -n 1 "$work/i3blocks.out" | python3 -c '
import json, sys
line = sys.stdin.read().strip().lstrip(",")
for block in json.loads(line) if line.startswith("[") else []:
    if block.get("name") == sys.argv[1]:
        print(block.get("full_text", ""))' "$1" 2>/dev/null
}
# i3bar writes "[" and then one event a line, each after the first led by a comma.
i3bar_open() { printf '[\n' >&7; }
i3bar_click() {  # block name, button
  [ "$clicked" -eq 0 ] || printf ',' >&7
  printf '{"name":"%s","instance":"","button":%s,"x":5,"y":5,"relative_x":5,"relative_y":5,"width":50,"height":20}\n' \
    "$1" "$2" >&7
  clicked=$((clicked + 1))
}
# Clicks the other block three times; each must reach it before the next is made.
click_other() {  # what is checked
  local i
  for i in 1 2 3; do
    i3bar_click other 1
    wait_for sh -c "[ \$(cat '$work/other.clicks' 2>/dev/null | wc -l) -ge $i ]" ||
      fail "$1: a click on the other block never reached it (taken by the ticker?)"
  done
  [ ! -e "$work/opened" ] || fail "$1: a click on the other block opened $(cat "$work/opened")"
}
shows_whole() { [ "$(i3blocks_text rdfticker)" = "$blocks_text" ]; }
shows() { [ "$(i3blocks_text rdfticker)" = "$1" ]; }
shows_paused_not() { local now; now=$(i3blocks_text rdfticker); case $now in "⏸ "*) [ "$now" != "$1" ] ;; *) false ;; esac; }
# The buttons on the block named $1: 2 pauses (the watch's own pace cannot step from then on),
# the wheel steps on (5) and back (4), 1 opens the headline held, 2 resumes on it.
i3blocks_pace() {  # block, what is checked
  local held link
  i3bar_click "$1" 2
  wait_for shows_paused_not "" || fail "$2: button 2 did not pause the watch: [$(i3blocks_text rdfticker)]"
  held=$(i3blocks_text rdfticker)
  i3bar_click "$1" 5
  wait_for shows_paused_not "$held" || fail "$2: button 5 did not step the paused watch on: [$(i3blocks_text rdfticker)]"
  i3bar_click "$1" 4
  wait_for shows "$held" || fail "$2: button 4 did not step back to [$held]: [$(i3blocks_text rdfticker)]"
  i3bar_click "$1" 1
  case $held in *'Say "no"'*) link=http://x/blocks ;; *) link=http://x/blocks2 ;; esac
  wait_for test -s "$work/opened" || fail "$2: button 1 opened nothing: $(cat "$work/host.err")"
  [ "$(cat "$work/opened")" = "$link" ] || fail "$2: button 1 opened $(cat "$work/opened"), not $link of [$held]"
  i3bar_click "$1" 2
  wait_for shows "${held#⏸ }" || fail "$2: button 2 did not resume on [${held#⏸ }]: [$(i3blocks_text rdfticker)]"
  ! grep -q . "$work/host.err" || fail "$2: the host complained: $(cat "$work/host.err")"
}

if ! $have_i3blocks; then
  echo "-- i3blocks could not be installed: its check skipped"
else
i3blocks_version=$(i3blocks -V 2>&1 | sed -n 's/^i3blocks \([0-9]*\.[0-9]*\).*/\1/p')
[ -n "$i3blocks_version" ] || fail "i3blocks -V named no version: $(i3blocks -V 2>&1)"
old_i3blocks=false
[ "$(printf '%s\n1.5\n' "$i3blocks_version" | sort -V | head -n 1)" = 1.5 ] || old_i3blocks=true
snippet14=$(i3blocks_snippet 'i3blocks 1.4 (')
snippet15=$(i3blocks_snippet 'i3blocks 1.5 and later (')
[ -n "$snippet14" ] && [ -n "$snippet15" ] || fail "the README's i3blocks snippets were not found"

# The 1.4 snippet: plain lines, and the second block's click opens what the ticker shows.
i3blocks_start "$snippet14"
i3bar_open
wait_for shows_whole ||
  fail "i3blocks $i3blocks_version (1.4 snippet) shows [$(i3blocks_text rdfticker)], not [$blocks_text]"
click_other "i3blocks $i3blocks_version (1.4 snippet)"
i3blocks_pace rdfticker-open "i3blocks $i3blocks_version (1.4 snippet's second block)"
i3blocks_stop
echo "-- i3blocks $i3blocks_version, the 1.4 snippet: a headline holding \" \\ < & shown whole, another block's clicks reach it, the second block's buttons pause, step back and on, open the headline held and resume"

# The 1.5 snippet: JSON, and --clicks.
i3blocks_start "$snippet15"
if $old_i3blocks; then
  # 1.4 reads the JSON without its escapes (the reason for the 1.4 snippet): the headline is
  # cut at its first ", which shows that the check above would see a cut. Its standard input
  # is i3blocks' own: with i3blocks held, the watch alone reads the stream's first line, and
  # must stop reading there, so that every later click reaches i3blocks.
  wait_for sh -c "tail -n 1 '$work/i3blocks.out' | grep -q '\"name\":\"rdfticker\"'" ||
    fail "i3blocks shows no block of the 1.5 snippet: $(cat "$work/i3blocks.err" "$work/host.err")"
  wait_for sh -c "tail -n 1 '$work/i3blocks.out' | grep -q '\"full_text\":\"Blocks: Say '" ||
    fail "i3blocks never showed the 1.5 snippet's first headline: $(tail -n 1 "$work/i3blocks.out")"
  ! shows_whole || fail "i3blocks $i3blocks_version showed the 1.5 snippet's JSON whole: the check of the cut sees nothing"
  [ -n "$(i3blocks_text rdfticker)" ] || fail "i3blocks shows the 1.5 snippet's block empty"
  kill -STOP "$i3blocks_pid"
  i3bar_open
  wait_for grep -q "i3bar's stream" "$work/host.err" ||
    { kill -CONT "$i3blocks_pid"; fail "the 1.5 snippet's --clicks did not leave i3bar's stream alone"; }
  kill -CONT "$i3blocks_pid"
  click_other "i3blocks $i3blocks_version (1.5 snippet)"
  echo "-- i3blocks $i3blocks_version, the 1.5 snippet: cuts the headline at its \" (1.4 reads no escapes), and --clicks stops reading i3bar's stream at its first line, so another block's clicks reach it"
else
  i3bar_open
  wait_for shows_whole ||
    fail "i3blocks $i3blocks_version (1.5 snippet) shows [$(i3blocks_text rdfticker)], not [$blocks_text]"
  click_other "i3blocks $i3blocks_version (1.5 snippet)"
  i3blocks_pace rdfticker "i3blocks $i3blocks_version (1.5 snippet)"
  echo "-- i3blocks $i3blocks_version, the 1.5 snippet: a headline holding \" \\ < & shown whole, another block's clicks reach it, its buttons pause, step back and on, open the headline held and resume"
fi
i3blocks_stop
fi

# conky's execpi reads the output as conky text: the README's snippets, with conky writing to
# its console. With --format conky a headline naming a command is shown as written and runs
# nothing; conky-std (built with Imlib2) takes the picture as an image object, no text, and
# conky-cli's snippet, which leaves the picture out, shows the same headline. conky-cli
# conflicts with conky-std, so its program is taken from its package, unpacked here.
cat >"$work/feeds/conky.rss" <<EOF
<rss><channel><image><url>http://127.0.0.1:$port/bar.rss</url></image><item><title>Costs \$5: \${exec touch $work/ran-conky} \${color red}</title><link>http://x/</link></item></channel></rss>
EOF
printf '[Ticker Options]\nNumStreams=1\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Conky Feed|http://127.0.0.1:%s/conky.rss\n' \
  "$port" "$port" >"$work/module/rdfticker.ini"
conky_snippet() {  # the line that leads to the snippet
  awk -v lead="$1" 'index($0, lead) == 1 { found = 1 } found && /^```lua/ { inside = 1; next }
    inside && /^```/ { exit } inside { print }' README.md
}
conky_run() {  # conky program, snippet, name of the run: leaves $work/conky-NAME.out and .err
  { echo 'conky.config = { out_to_x = false, out_to_console = true, total_run_times = 2, update_interval = 1 }'
    printf '%s\n' "$2"; } >"$work/conky-$3.conf"
  rm -f "$work/ran-conky"
  timeout 60 "$1" -c "$work/conky-$3.conf" >"$work/conky-$3.out" 2>"$work/conky-$3.err" || true
  grep -qF "Costs \$5: \${exec touch $work/ran-conky} \${color red}" "$work/conky-$3.out" ||
    fail "$3 did not show the headline as written: $(cat "$work/conky-$3.out" "$work/conky-$3.err")"
  [ ! -e "$work/ran-conky" ] || fail "$3 ran the headline's command"
  ! grep -q 'image' "$work/conky-$3.out" || fail "$3 showed the image object as text"
  ! grep -q 'unknown variable' "$work/conky-$3.err" || fail "$3: $(cat "$work/conky-$3.err")"
}
picture_snippet=$(conky_snippet 'conky (`~/.config/conky/conky.conf`)')
text_snippet=$(conky_snippet 'The picture needs a conky built with Imlib2')
[ -n "$picture_snippet" ] && [ -n "$text_snippet" ] || fail "the README's conky snippets were not found"
[ "$picture_snippet" != "$text_snippet" ] || fail "the README's conky snippets are one"
conky_run conky "$picture_snippet" conky-std
echo "-- conky-std: the picture snippet shows the headline as written and takes the picture as an image"
mkdir -p "$work/conky-cli"
if (cd "$work/conky-cli" && apt-get download conky-cli >/dev/null 2>&1) &&
   dpkg-deb -x "$work"/conky-cli/conky-cli_*.deb "$work/conky-cli" &&
   "$work/conky-cli/usr/bin/conky" -v >/dev/null 2>&1; then
  conky_run "$work/conky-cli/usr/bin/conky" "$text_snippet" conky-cli
  # The picture snippet there: conky-cli has no image object, the reason for the other one.
  timeout 60 "$work/conky-cli/usr/bin/conky" -c "$work/conky-conky-std.conf" \
    >"$work/conky-cli-picture.out" 2>"$work/conky-cli-picture.err" || true
  grep -q "unknown variable '\$image'" "$work/conky-cli-picture.err" ||
    fail "conky-cli took the picture snippet: the README's reason for the conky-cli snippet is gone"
  echo "-- conky-cli: its snippet shows the headline as written; the picture snippet's image is unknown to it"
else
  echo "-- conky-cli could not be had (apt-get download conky-cli): its check skipped"
fi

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

# The snippet's on-click-middle: the bar then draws the paused watch's line (its marker before
# the headline), and a second middle click draws the headline as before.
waybar_pace() {
  "${wl_run[@]}" python3 "$wl/click.py" "$vnc_port" 0,20,15 2,20,15 0,20,15 0,700,150 ||
    fail "the middle click was not delivered"
  wait_for bar_is_not readme ||
    fail "waybar's on-click-middle did not mark the watch paused: $(cat "$wl/waybar-readme.log")"
  "${wl_run[@]}" python3 "$wl/click.py" "$vnc_port" 0,20,15 2,20,15 0,20,15 0,700,150 ||
    fail "the middle click was not delivered"
  wait_for bar_is readme || fail "waybar's second middle click did not resume the watch (see $wl/pace.ppm)"
  echo "-- waybar: the snippet's on-click-middle pauses the watch, the bar drawing its mark, and resumes it"
}
bar_is() { shot "$wl/pace.ppm" && cmp -s "$wl/pace.ppm" "$wl/$1.ppm"; }
bar_is_not() { shot "$wl/pace.ppm" && ! cmp -s "$wl/pace.ppm" "$wl/$1.ppm"; }
waybar_pace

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

# waybar: the snippet's wheel and the classes its JSON gives, drawn by the README's own CSS
# selectors. Each selector of the README's style snippets that names a class below gets a mark
# of its own (a background, a border on one side), so a picture of the bar shows which of them
# waybar applied; for every line the watch writes, the bar must show the marks of exactly the
# classes the line names. The snippet runs --feed 2 of a list of two (feed-2 and the feed's slug)
# with a word highlighted (each command given the --feed); the middle click pauses, the wheel steps the paused watch on through
# a highlighted headline and one seen before (no longer new), and back, and a middle click resumes.
cat >"$work/feeds/harbour.rss" <<'EOF'
<rss><channel><item><title>Ferry timetable changes</title><link>http://x/ferry</link></item><item><title>Harbourmaster: mind the tide</title><link>http://x/tide</link></item><item><title>New keeper at the lighthouse</title><link>http://x/keeper</link></item></channel></rss>
EOF
printf '[Ticker Options]\nNumStreams=2\nChangeEvery=600\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Way Bar|http://127.0.0.1:%s/waybar.rss\nfeed2=Harbour Gazette|http://127.0.0.1:%s/harbour.rss\n' \
  "$port" "$port" "$port" >"$wl/module/rdfticker.ini"
mkdir -p "$wl/classes-bin"
wl_lines=$wl/classes.lines
printf '#!/bin/sh\ncase " $* " in *" --watch "*) "%s/bin/rdfticker-host" "$@" | tee -a "%s"; exit ;; esac\nexec "%s/bin/rdfticker-host" "$@"\n' \
  "$wl" "$wl_lines" "$wl" >"$wl/classes-bin/rdfticker-host"
chmod +x "$wl/classes-bin/rdfticker-host"
python3 - "$wl/style.css" <<'EOF' || fail "the README's style snippets name none of the classes checked"
# Marks by class: the README's selector for each class, its declarations replaced by the mark.
import re, sys
marks = {"feed-harbour-gazette": "background-color: #ff0000;", "feed-2": "border-bottom: 4px solid #00ff00;",
         "new": "border-right: 12px solid #0000ff;", "highlight": "border-left: 12px solid #ffff00;",
         "paused": "border-top: 4px solid #ff00ff;"}
readme = open("README.md").read()
rules = []
for block in re.findall(r"```css\n(.*?)```", readme, re.S):
    for selector in re.findall(r"^\s*([^{\n]+?)\s*\{", block, re.M):
        cls = selector.rsplit(".", 1)[-1]
        if cls in marks:
            rules.append("%s { %s }" % (selector, marks[cls]))
if len(rules) != len(marks):
    sys.exit("the README's style snippets give %d of the %d classes: %s" % (len(rules), len(marks), rules))
open(sys.argv[1], "w").write("* { border: none; border-radius: 0; background-image: none; background-color: #202020; }\n"
                             + "\n".join(rules) + "\n")
EOF
# Every command of the snippet names the feed: the clicks act on the watch of the same --feed.
snippet_classes=$(printf '%s\n' "$snippet" |
  sed -e 's/"exec": "\(rdfticker-host --watch [^"]*\)"/"exec": "\1 --highlight-words tide"/' -e 's/"rdfticker-host /&--feed 2 /')
[ "$snippet_classes" != "$snippet" ] || fail "the README's waybar snippet has no --watch exec"
waybar_config "$wl/classes.json" "$snippet_classes"
cat >"$wl/marks.py" <<'EOF'
# Which of the marks a picture of the bar shows, and which the watch's last line asks for:
# prints "shown|wanted|title", the classes sorted, for the check to compare.
import json, sys
marks = {(255, 0, 0): "feed-harbour-gazette", (0, 255, 0): "feed-2", (0, 0, 255): "new",
         (255, 255, 0): "highlight", (255, 0, 255): "paused"}
data = open(sys.argv[1], "rb").read()
header = data.split(b"\n", 3)
pixels = header[3]
shown = set()
for i in range(0, len(pixels) - 2, 3):
    name = marks.get((pixels[i], pixels[i + 1], pixels[i + 2]))
    if name:
        shown.add(name)
lines = open(sys.argv[2], encoding="utf-8").read().splitlines()
line = json.loads(lines[-1]) if lines else {"class": [], "text": ""}
wanted = set(line["class"]) & set(marks.values())
print("%s|%s|%s" % (",".join(sorted(shown)), ",".join(sorted(wanted)), line["text"]))
EOF
[ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$wl"
"${wl_run[@]}" PATH="$wl/classes-bin:$wl/bin:/usr/bin:/bin" waybar -c "$wl/classes.json" -s "$wl/style.css" -l debug \
  >"$wl/waybar-classes.log" 2>&1 &
waybar_pid=$!
pids+=($waybar_pid)
# The bar agrees with the watch's last line: prints that line's classes and text.
marks_now() { shot "$wl/classes.ppm" && python3 "$wl/marks.py" "$wl/classes.ppm" "$wl_lines"; }
bar_agrees() {  # lines at least
  [ -f "$wl_lines" ] && [ "$(wc -l <"$wl_lines")" -ge "$1" ] || return 1
  local now
  now=$(marks_now) || return 1
  case $now in "|"*) return 1 ;; esac  # no mark at all: not drawn yet
  [ "${now%%|*}" = "$(printf '%s' "$now" | cut -d'|' -f2)" ]
}
seen=
agree() {  # lines at least, what is checked
  wait_for bar_agrees "$1" ||
    fail "waybar $2: the bar shows the marks [$(marks_now | cut -d'|' -f1)] for a line of classes [$(marks_now | cut -d'|' -f2)] ($(tail -n 1 "$wl_lines" 2>/dev/null)); see $wl/classes.ppm, $wl/waybar-classes.log"
  local now
  now=$(marks_now)
  seen="$seen ${now%%|*},"
  title=${now##*|}
}
lines_now() { wc -l <"$wl_lines"; }
agree 1 "shows the snippet's classes"
case $(head -n 1 "$wl_lines") in *'"new"'*'"feed-harbour-gazette"'*'"feed-2"'*) ;;
  *) fail "waybar's first line is not new in feed-harbour-gazette, feed-2: $(head -n 1 "$wl_lines")" ;; esac
wheel() {  # mask of the button, what it is
  local n
  n=$(lines_now)
  "${wl_run[@]}" python3 "$wl/click.py" "$vnc_port" 0,20,15 "$1,20,15" 0,20,15 0,700,150 || fail "the $2 was not delivered"
  agree $((n + 1)) "after the $2"
}
# The watch steps by itself until it is paused: the paused line may come after one of those.
last_paused() { tail -n 1 "$wl_lines" | grep -q '"text":"⏸ '; }
"${wl_run[@]}" python3 "$wl/click.py" "$vnc_port" 0,20,15 2,20,15 0,20,15 0,700,150 || fail "the middle click was not delivered"
wait_for last_paused || fail "waybar's middle click did not pause the watch: $(tail -n 1 "$wl_lines")"
agree "$(lines_now)" "after the middle click"
titles=("$title")
for _ in 1 2 3; do
  wheel 16 "scroll down"
  [ "$title" != "${titles[-1]}" ] || fail "waybar's scroll-down did not step the paused watch on: [$title]"
  case $title in "⏸ "*) ;; *) fail "waybar's scroll-down resumed the watch: [$title]" ;; esac
  titles+=("$title")
done
wheel 8 "scroll up"
[ "$title" = "${titles[2]}" ] || fail "waybar's scroll-up did not step back to [${titles[2]}]: [$title]"
wheel 2 "second middle click"
[ "$title" = "${titles[2]#⏸ }" ] || fail "waybar's second middle click did not resume on [${titles[2]#⏸ }]: [$title]"
for marks in "new" "highlight" "paused"; do
  case $seen in *"$marks"*) ;; *) fail "waybar never showed the class $marks: $seen" ;; esac
done
case $seen in *" feed-2,feed-harbour-gazette,"*) ;; *) fail "waybar never showed a headline without new, highlight and paused: $seen" ;; esac
kill "$waybar_pid"; wait "$waybar_pid" 2>/dev/null || true
echo "-- waybar: the README's selectors for paused, new, feed-harbour-gazette, feed-2 and highlight take each line's classes; its wheel steps the paused watch on and back"

# waybar: the README's template line in place of the snippet's exec, beside waybars fed a line
# by cat: the span waybar would be given for the feed's name, and the text without it. The bar's
# picture must match the first and differ from the second.
waybar_template() {
  local exec_line
  exec_line=$(awk '/^The feed.s name in waybar in a colour of its own/ { found = 1 }
    found && /^```json/ { inside = 1; next } inside && /^```/ { exit } inside { sub(/^ +/, ""); print }' README.md)
  case $exec_line in '"exec": '*'--template'*) ;; *) fail "the README's waybar template line was not found" ;; esac
  printf '[Ticker Options]\nNumStreams=1\nChangeEvery=600\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Quay News|http://127.0.0.1:%s/still.rss\n' \
    "$port" "$port" >"$wl/module/rdfticker.ini"
  mkdir -p "$wl/still-bin"
  printf '#!/bin/sh\n"%s/bin/rdfticker-host" "$@" | tee "%s/still.ready"\n' "$wl" "$wl" >"$wl/still-bin/rdfticker-host"
  chmod +x "$wl/still-bin/rdfticker-host"
  printf '%s\n' '{"text": "<span color=\"#7fb4ca\">Quay News</span> Ferry timetable"}' >"$wl/still-coloured.line"
  printf '%s\n' '{"text": "Quay News Ferry timetable"}' >"$wl/still-plain.line"
  printf '* { font-family: "DejaVu Sans"; font-size: 13px; border: none; background-color: #202020; color: #ffffff; }\n' \
    >"$wl/still.css"
  waybar_config "$wl/still-template.json" "$(printf '%s\n' "$snippet" | grep -vF '"exec":' |
    sed "s|^\\(\"custom/rdfticker\": {\\)\$|\\1\\n    $(printf '%s' "$exec_line" | sed 's/[&|\\]/\\&/g')|")"
  grep -qF -- '--template' "$wl/still-template.json" || fail "the template line did not go into the waybar settings"
  for name in coloured plain; do
    waybar_config "$wl/still-$name.json" \
      "\"custom/rdfticker\": { \"exec\": \"cat $wl/still-$name.line; touch $wl/still.ready\", \"return-type\": \"json\" }"
  done
  [ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$wl"
  for name in template coloured plain; do
    rm -f "$wl/still.ready"
    "${wl_run[@]}" PATH="$wl/still-bin:$wl/bin:/usr/bin:/bin" waybar -c "$wl/still-$name.json" -s "$wl/still.css" -l debug \
      >"$wl/waybar-still-$name.log" 2>&1 &
    waybar_pid=$!
    pids+=($waybar_pid)
    wait_for test -e "$wl/still.ready" || fail "waybar ($name) was given no line: $(cat "$wl/waybar-still-$name.log")"
    steady "still-$name" || fail "waybar's bar ($name) does not settle"
    kill "$waybar_pid"; wait "$waybar_pid" 2>/dev/null || true
  done
  ! cmp -s "$wl/still-coloured.ppm" "$wl/still-plain.ppm" || fail "waybar's span changes nothing: the check sees nothing"
  cmp -s "$wl/still-template.ppm" "$wl/still-coloured.ppm" ||
    fail "waybar drew the template line otherwise than the feed's name in #7fb4ca (see $wl/still-template.ppm, $wl/still-coloured.ppm)"
  echo "-- waybar: the template line draws the feed's name in its colour, as waybar draws the span itself"
}
waybar_template

# waybar: the README's marquee line in place of the snippet's exec, styled by the README's
# marquee rule with a background added: the window must move (several pictures of the bar
# differ) while the module's width, the run of its background, stays the same.
waybar_marquee() {
  local exec_line rule widths
  exec_line=$(awk '/^A marquee in waybar/ { found = 1 }
    found && /^```json/ { inside = 1; next } inside && /^```/ { exit } inside { sub(/^ +/, ""); print }' README.md)
  rule=$(awk '/^A marquee in waybar/ { found = 1 }
    found && /^```css/ { inside = 1; next } inside && /^```/ { exit } inside { print }' README.md)
  case $exec_line in '"exec": '*'--scroll'*) ;; *) fail "the README's waybar marquee line was not found" ;; esac
  case $rule in '#custom-rdfticker {'*'}') ;; *) fail "the README's waybar marquee style was not found" ;; esac
  printf '<rss><channel><item><title>%s</title><link>http://x/t1</link></item></channel></rss>\n' \
    "Ferry timetable changes from Monday onwards for the whole winter, with more sailings at weekends" \
    >"$work/feeds/marquee.rss"
  printf '[Ticker Options]\nNumStreams=1\nChangeEvery=600\nProbeAddress=http://127.0.0.1:%s/\n[Feed List]\nfeed1=Quay Marquee|http://127.0.0.1:%s/marquee.rss\n' \
    "$port" "$port" >"$wl/module/rdfticker.ini"
  { printf '* { border: none; background-image: none; background-color: #202020; color: #ffffff; }\n'
    printf '%s\n' "${rule%\}} background-color: #ff0000; }"; } >"$wl/marquee.css"
  waybar_config "$wl/marquee.json" "$(printf '%s\n' "$snippet" | grep -vF '"exec":' |
    sed "s|^\\(\"custom/rdfticker\": {\\)\$|\\1\\n    $(printf '%s' "$exec_line" | sed 's/[&|\\]/\\&/g')|")"
  [ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$wl"
  rm -f "$wl/still.ready"
  "${wl_run[@]}" PATH="$wl/still-bin:$wl/bin:/usr/bin:/bin" waybar -c "$wl/marquee.json" -s "$wl/marquee.css" -l debug \
    >"$wl/waybar-marquee.log" 2>&1 &
  waybar_pid=$!
  pids+=($waybar_pid)
  wait_for test -s "$wl/still.ready" || fail "waybar's marquee was given no line: $(cat "$wl/waybar-marquee.log")"
  rm -f "$wl"/marquee-*.ppm
  marquee_pictures() {  # takes a picture; true once 6 different ones were taken
    shot "$wl/marquee-$(date +%s%N).ppm"
    [ "$(md5sum "$wl"/marquee-*.ppm | cut -d' ' -f1 | sort -u | wc -l)" -ge 6 ]
  }
  wait_for marquee_pictures || fail "waybar's marquee did not move (see $wl/marquee-*.ppm)"
  # The module's extent: from the first to the last column holding its background, in each picture.
  widths=$(for picture in "$wl"/marquee-*.ppm; do python3 -c '
import sys
data = open(sys.argv[1], "rb").read().split(b"\n", 3)
width, height = map(int, data[1].split())
pixels = data[3]
columns = [x for x in range(width) if any(pixels[3 * (y * width + x):3 * (y * width + x) + 3] == b"\xff\x00\x00" for y in range(height))]
print(columns[-1] - columns[0] + 1 if columns else 0)' "$picture"; done | sort -u)
  # The first pictures may be taken before the first line was drawn.
  widths=$(printf '%s\n' "$widths" | grep -vx 0)
  [ "$(printf '%s\n' "$widths" | wc -l)" -eq 1 ] ||
    fail "waybar's marquee changes the module's width as it moves: $(printf '%s ' $widths)px (see $wl/marquee-*.ppm)"
  kill "$waybar_pid"; wait "$waybar_pid" 2>/dev/null || true
  echo "-- waybar: the marquee line moves its window along the headline, the module $widths px wide all along"
}
waybar_marquee

#!/usr/bin/env bash
# The host as status bars run it, beside what users would run instead, on one installed module
# with a fresh copy of the 10 KB bench feed:
# - `rdfticker-host --once` on a fresh cache (CPU per run, median of 31 runs, taken in turn
#   with those of the rival on one processor) beside `xmllint --xpath` reading the first title
#   of the same copy;
# - `rdfticker-host --watch --interval 1` (plain and --json) beside a Python loop that parses
#   the copy again only when it changes (bench/watch_loop.py) and the least C loop
#   (rdfticker-watch-loop: two stats, one print): CPU per answer from the kernel's own count of
#   each process's run time (/proc/PID/schedstat) over a stretch of polls (each contender on a
#   processor of its own; the median of 3 stretches), and system calls per
#   answer from a strace of another stretch, the host's by name: beyond the module's own calls
#   and the wait, a poll may make the settings file's stat, one write of the record and one of
#   the line, and no file opened, renamed or removed. All contenders run side by side. The
#   record is written at each new headline only in $XDG_RUNTIME_DIR (as inherited); without
#   it, only when an --open asks, which none does here.
#
# Usage: bench/host_watch.sh [build-dir] [seconds] [rounds]   (default build/bench, 20, 3;
# exits 1 when a goal is missed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
seconds=${2:-20}
rounds=${3:-3}
warm=3
host=$build/host/rdfticker-host
loop=$build/bench/rdfticker-watch-loop
driver=$build/bench/rdfticker-warm-call
for program in "$host" "$loop" "$driver"; do
  [ -x "$program" ] || { echo "host_watch.sh: build $program first (scripts/bench.sh does)" >&2; exit 1; }
done
command -v xmllint >/dev/null || scripts/deps.sh libxml2-utils
command -v strace >/dev/null || scripts/deps.sh strace
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "${module_dir:-}"
}
trap cleanup EXIT
export RDFTICKER_BENCH_TEMP=$work/temp TEMP=$work/temp
# The watch's record of seen items in a place of the run's own, not the user's.
export XDG_STATE_HOME=$work/state
module=$("$driver" --setup small --install-only)
module_dir=$(dirname "$module")
settings=$module_dir/rdfticker.ini
copy="$TEMP/Tesselor.RDF.Ticker/Bench Wire.rdf"
sleep 4  # the settings file's times must lie behind it before the module trusts its copy
status=0

# Each contender on a processor of its own (the last ones), so none pays for moves between
# caches or wakes beside another; nothing is pinned on a machine of fewer than 5.
cpus=$(nproc)
pinned() {  # index: the taskset words for contender index, or nothing
  if command -v taskset >/dev/null && [ "$cpus" -ge 5 ]; then echo "taskset -c $((cpus - 1 - $1))"; fi
}

# Median CPU milliseconds of one run of each of two commands (split by a lone "--"), over 31
# runs of each taken in turn on one processor, so that what the machine does meanwhile falls
# on both alike.
cpu_per_run() {
  local -a pin
  read -r -a pin <<<"$(pinned 0)"
  "${pin[@]}" python3 - "$@" <<'EOF'
import resource, statistics, subprocess, sys
split = sys.argv.index("--")
commands = [sys.argv[1:split], sys.argv[split + 1:]]
runs = [[], []]
for _ in range(31):
    for i, command in enumerate(commands):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(command, stdout=subprocess.DEVNULL, check=False)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        runs[i].append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1e3)
print(" ".join("%.2f" % statistics.median(r) for r in runs))
EOF
}

read -r once xmllint_ms < <(cpu_per_run "$host" --module "$module" --once -- \
  xmllint --xpath '/rss/channel/item[1]/title/text()' "$copy")
verdict=met
ratio=$(awk -v t="$once" -v x="$xmllint_ms" 'BEGIN {printf "%.2f", t / x}')
awk -v r="$ratio" 'BEGIN {exit !(r <= 0.5)}' || { verdict=MISSED; status=1; }
echo "| one-shot run, fresh cache | CPU per run (median of 31) | beside xmllint | goal: at most 0.5× xmllint |"
echo "|---|---|---|---|"
echo "| rdfticker-host --once | $once ms | ${ratio}× | $verdict |"
echo "| xmllint --xpath (first title of the same copy) | $xmllint_ms ms | 1× | |"
echo

# A watch that ran before has seen the copy's headlines: a poll then writes no record of them.
"$host" --module "$module" --watch --interval 0.01 --max-lines 5 >/dev/null
names=("rdfticker-host --watch --interval 1" "rdfticker-host --watch --interval 1 --json"
       "Python loop, parses again on change" "C loop: two stats, one print")
commands=("$host --module $module --watch --interval 1"
          "$host --module $module --watch --interval 1 --json"
          "python3 bench/watch_loop.py $settings COPY"
          "$loop $settings COPY")
start() {  # index prefix...: starts contender i with its output in $work/out.i
  local i=$1
  shift
  local -a argv
  read -r -a argv <<<"${commands[$i]}"
  for j in "${!argv[@]}"; do [ "${argv[$j]}" = COPY ] && argv[$j]=$copy; done
  "$@" "${argv[@]}" >"$work/out.$i" 2>/dev/null &
  pids+=($!)
}

# CPU: the kernel's run time of each process over `seconds` polls, after `warm` seconds, each
# contender pinned; `rounds` such stretches, each contender's median of them.
declare -a samples
for round in $(seq "$rounds"); do
  for i in "${!commands[@]}"; do
    read -r -a pin <<<"$(pinned "$i")"
    start "$i" "${pin[@]}"
  done
  sleep "$warm"
  declare -a ran lines
  for i in "${!commands[@]}"; do
    ran[$i]=$(awk '{print $1}' "/proc/${pids[$i]}/schedstat")
    lines[$i]=$(wc -l <"$work/out.$i")
  done
  sleep "$seconds"
  for i in "${!commands[@]}"; do
    now=$(awk '{print $1}' "/proc/${pids[$i]}/schedstat")
    answers=$(( $(wc -l <"$work/out.$i") - lines[$i] ))
    samples[$i]="${samples[$i]:-} $(awk -v a="${ran[$i]}" -v b="$now" -v n="$answers" \
      'BEGIN {if (n > 0) printf "%.1f", (b - a) / n / 1000; else print "n/a"}')"
    kill "${pids[$i]}"
  done
  wait 2>/dev/null || true
  pids=()
done
declare -a cpu
for i in "${!commands[@]}"; do
  cpu[$i]=$(echo ${samples[$i]} | tr ' ' '\n' | grep -v n/a | sort -n |
    awk '{v[NR] = $1} END {if (NR == 0) print "n/a"; else printf "%.0f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
done

# System calls: the calls each makes between its warm-up and the end of a strace'd stretch,
# per answer printed (a write to standard output).
for i in "${!commands[@]}"; do start "$i" strace -f -qq -ttt -o "$work/trace.$i"; done
sleep $((warm + seconds / 2))
for pid in "${pids[@]}"; do  # each traced program, then strace ends with it
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do kill "$child" 2>/dev/null || true; done
done
wait 2>/dev/null || true
pids=()
declare -a calls
for i in "${!commands[@]}"; do
  calls[$i]=$(awk -v warm="$warm" '
    $2 ~ /^[0-9]+\.[0-9]+$/ {
      if (first == "") first = $2
      if ($2 - first < warm || $3 ~ /resumed>/ || $3 !~ /^[a-z_0-9]+\(/) next
      pending++
      if ($3 !~ /^write\(1,/) next
      # From one answer to the next: the start-up before and the ending after do not count.
      if (seen) {n += pending; answers++}
      seen = 1
      pending = 0
    }
    END {if (answers > 0) printf "%.1f", n / answers; else print "n/a"}' "$work/trace.$i")
done
# The host's calls per answer by name, and what a poll may not make at all.
declare -a kinds floor
for i in 0 1; do
  read -r kinds[$i] floor[$i] < <(awk -v warm="$warm" '
    $2 ~ /^[0-9]+\.[0-9]+$/ {
      if (first == "") first = $2
      if ($2 - first < warm || $3 ~ /resumed>/ || $3 !~ /^[a-z_0-9]+\(/) next
      name = $3; sub(/\(.*/, "", name)
      if ($3 ~ /^write\(1,/) name = "write-line"
      # The module reads its copies (and with --json its report); the host opens no record.
      if ($3 ~ /^(openat|open|mkdir)\(.*rdfticker"/) name = "record-open"
      pending[name]++
      if (name != "write-line") next
      if (seen) {for (k in pending) count[k] += pending[k]; answers++}
      seen = 1
      split("", pending)
    }
    END {
      if (answers == 0) {print "n/a MISSED"; exit}
      text = ""
      for (k in count) text = text (text == "" ? "" : ",") k "=" sprintf("%.1f", count[k] / answers)
      bad = count["rename"] + count["renameat"] + count["renameat2"] + count["unlink"] + count["unlinkat"] + count["record-open"]
      ok = bad == 0 && count["pwrite64"] <= answers && count["write-line"] == answers
      print text, (ok ? "met" : "MISSED")
    }' "$work/trace.$i")
done

least=${cpu[3]}
echo "| status-bar loop at 1 Hz | CPU per answer | beside the C loop | system calls per answer | goal: CPU at most 1.3× the C loop's | goal: the host's floor |"
echo "|---|---|---|---|---|---|"
for i in "${!commands[@]}"; do
  cpuGoal="" callGoal="" kind=""
  ratio=$(awk -v c="${cpu[$i]}" -v l="$least" 'BEGIN {if (l > 0 && c > 0) printf "%.2f", c / l; else print "n/a"}')
  if [ "$i" -le 1 ]; then
    cpuGoal=met callGoal=${floor[$i]} kind=" (${kinds[$i]})"
    awk -v r="$ratio" 'BEGIN {exit !(r != "n/a" && r <= 1.3)}' || { cpuGoal=MISSED; status=1; }
    [ "$callGoal" = met ] || status=1
  fi
  echo "| ${names[$i]} | ${cpu[$i]} µs | ${ratio}× | ${calls[$i]}$kind | $cpuGoal | $callGoal |"
done
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  echo
  echo "The watches' record of the shown headline: in \$XDG_RUNTIME_DIR, written at each new headline."
else
  echo
  echo "The watches' record of the shown headline: on disk (no XDG_RUNTIME_DIR), written only when an --open asks."
fi
exit $status

#!/usr/bin/env bash
# The ticker on this machine without any internet: builds the module, the host and a small feed
# server, serves the sample feeds of examples/demo on loopback, and shows them through the host,
# first once, then rotating for DEMO_SECONDS seconds (default 20; 0 runs until Ctrl-C).
# BUILD_DIR picks the build folder (default build/default). Installs missing packages as root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build/default}
seconds=${DEMO_SECONDS:-20}

scripts/deps.sh build-essential cmake pkg-config libcurl4-openssl-dev libjsmn-dev libexpat1-dev \
  libgtest-dev libgmock-dev googletest
echo "rdfticker demo: building in $build" >&2
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target rdfticker rdfticker-host rdfticker-feed-server >/dev/null

demo=$(mktemp -d "${TMPDIR:-/tmp}/rdfticker-demo.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$demo"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The module reads the settings file beside itself: give it a folder of its own.
mkdir -p "$demo/module" "$demo/feeds" "$demo/temp"
cp "$build/rdfticker.so" "$demo/module/"
cp examples/demo/*.rss examples/demo/*.rdf examples/demo/*.png "$demo/feeds/"

"$build/tests/support/rdfticker-feed-server" --dir "$demo/feeds" --port 0 \
  --port-file "$demo/port" >/dev/null &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$demo/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "rdfticker demo: the feed server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$demo/port" ] || { echo "rdfticker demo: the feed server gave no port" >&2; exit 1; }
port=$(cat "$demo/port")

# The sample addresses name port 8642; point them, and the feeds' picture and item
# addresses, at the port the server was given.
sed "s/127\.0\.0\.1:8642/127.0.0.1:$port/g" examples/demo/rdfticker.ini >"$demo/module/rdfticker.ini"
for feed in "$demo"/feeds/*.rss "$demo"/feeds/*.rdf; do
  sed -i "s/127\.0\.0\.1:8642/127.0.0.1:$port/g" "$feed"
done

# Loopback only: no proxy of the environment may stand between the module and the server.
export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost
export TEMP="$demo/temp"
host=("$root/$build/host/rdfticker-host" --module "$demo/module/rdfticker.so")

echo "== rdfticker-host --once --links   (feeds served on 127.0.0.1:$port)"
"${host[@]}" --once --links
echo
echo "== rdfticker-host --once --json --count 2   (what waybar reads)"
"${host[@]}" --once --json --count 2
echo
if [ "$seconds" = 0 ]; then
  echo "== rdfticker-host --watch   (Ctrl-C ends it)"
  "${host[@]}" --watch --count 4
else
  echo "== rdfticker-host --watch   (for $seconds s; DEMO_SECONDS changes that, Ctrl-C ends it)"
  "${host[@]}" --watch --count 4 --max-seconds "$seconds"
fi

#!/usr/bin/env bash
# The 32-bit Windows DLL: cross-built with mingw-w64, its suite run under Wine, and its export
# and import tables checked. Installs the cross compiler and Wine when they are missing.
# RDFTICKER_WIN32_BUILD names another build directory (default: the win32 preset's).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${RDFTICKER_WIN32_BUILD:-build/win32}

# Wine runs 32-bit programs through the i386 architecture's libraries.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "rdfticker: run as root, or first: sudo dpkg --add-architecture i386" >&2
    exit 1
  fi
  dpkg --add-architecture i386
fi
scripts/deps.sh g++-mingw-w64-i686 wine wine32

# One fresh prefix for the whole stage: its first start is the slow one. No Mono or Gecko
# prompts, no debug chatter, and no proxy from this shell for Wine's internet library.
WINEPREFIX=$(mktemp -d /tmp/rdfticker-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap finish EXIT
wineserver -p
wineboot -i >/dev/null 2>&1

# The watchdog that runs each test runs on this machine: built here by the native compiler.
mkdir -p "$build"
c++ -std=c++17 -O1 -I. tests/support/watchdog.cpp tests/support/stacks.cpp -o "$build/rdfticker-test-watchdog"
cmake --preset win32 -B "$build" -DRDFTICKER_TEST_WATCHDOG="$PWD/$build/rdfticker-test-watchdog" >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ "$build" = build/win32 ]; then
  ctest --preset win32 -j"$(nproc)"
else
  # The preset's options for another build directory (a preset fixes its own directory).
  ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 600 -j"$(nproc)"
fi
scripts/check-dll.sh "$build/rdfticker.dll"

# Name servers that never answer, where this runs as root: the tests that need one run again in
# network and mount namespaces of their own, a resolv.conf naming a loopback socket that reads
# queries and answers none (20 s a lookup), and a Wine prefix of their own.
if [ "$(id -u)" -eq 0 ] && command -v python3 >/dev/null && command -v ip >/dev/null &&
   unshare -n -m true 2>/dev/null; then
  silent=$(mktemp -d /tmp/rdfticker-silent.XXXXXX)
  printf 'nameserver 127.0.0.1\noptions timeout:20 attempts:1\n' >"$silent/resolv.conf"
  RDFTICKER_SILENT_DIR=$silent RDFTICKER_BUILD=$PWD/$build unshare -n -m bash -s <<'INNER'
set -euo pipefail
mount --make-rprivate /
mount --bind "$RDFTICKER_SILENT_DIR/resolv.conf" /etc/resolv.conf
ip link set lo up
python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 53))
t = socket.socket(); t.bind(("127.0.0.1", 53)); t.listen(64)
while True: s.recv(4096)' &
server=$!
export WINEPREFIX=$RDFTICKER_SILENT_DIR/prefix RDFTICKER_SILENT_NAME=silent.example
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
status=0
for test in win32_platform_test win32_module_test; do
  timeout 170 wine "$RDFTICKER_BUILD/tests/win32/$test.exe" --gtest_filter='*.ASilentNameServer*' ||
    status=1
done
wineserver -k || true
kill "$server"
exit "$status"
INNER
  rm -rf "$silent"
fi

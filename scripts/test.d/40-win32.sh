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

#!/usr/bin/env bash
# The .deb as a system meets it, in a throw-away root: lintian on it, then install, run the
# installed host against the installed feed server, edit the settings file, upgrade to a newer
# build, check the edit survived, remove and purge. dpkg --root runs the package's scripts
# chrooted, so the root gets a shell and the libraries the programs need. Needs root (dpkg
# changes owners); skipped elsewhere. BUILD_DIR picks the build folder (default build/default).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/default}
if [ "$(id -u)" -ne 0 ]; then
  echo "-- skipped: the package check needs root"
  exit 0
fi
scripts/deps.sh dpkg-dev lintian file
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target rdfticker rdfticker-host-installed rdfticker-feed-server \
  rdfticker_host_docs >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rdfticker-package.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "50-package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/v1" >"$work/cpack1.log" 2>&1) || { cat "$work/cpack1.log"; fail "cpack failed"; }
(cd "$build" && cpack -G DEB -B "$work/v2" -R 0.1.0+1 >"$work/cpack2.log" 2>&1) || { cat "$work/cpack2.log"; fail "cpack failed"; }
v1=$(ls "$work"/v1/rdfticker_*.deb)
v2=$(ls "$work"/v2/rdfticker_*.deb)

# lintian: clean but for the tags the README explains.
lintian --allow-root "$v1" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.log" | grep -v 'maintscript-calls-ldconfig'; then
  fail "lintian has tags the README does not explain"
fi
echo "-- lintian: $(grep -c '^[EW]: ' "$work/lintian.log" || true) tags, all explained"

# The throw-away root: an empty dpkg database, a shell and ldconfig for the package's scripts,
# and the libraries of the programs in the package.
root=$work/root
mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers} "$root"/tmp "$root"/usr/bin "$root"/usr/sbin
ln -s usr/bin "$root/bin" && ln -s usr/sbin "$root/sbin"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
chmod 1777 "$root/tmp"
cp /usr/bin/dash "$root/usr/bin/sh"
cp /sbin/ldconfig "$root/usr/sbin/ldconfig"
dpkg-deb -x "$v1" "$work/unpacked"
# The module loads the internet library by name at its first download: no link names it.
curl=$(ldconfig -p | grep -o '/[^ ]*/libcurl\.so\.4$' | head -n 1)
[ -n "$curl" ] || fail "libcurl.so.4 is not installed"
cp --parents -L "$curl" "$root/"
for program in /usr/bin/dash "$work"/unpacked/usr/bin/* "$work"/unpacked/usr/lib/rdfticker/rdfticker.so "$curl"; do
  for library in $(ldd "$program" | grep -o '/[^ ]*'); do
    cp --parents -L -n "$library" "$root/" 2>/dev/null || cp --parents -L "$library" "$root/"
  done
done
# The host finds the module from its own path in /proc, and the lock lives in /dev/shm: both
# mounted for the one command only.
mkdir -p "$root/proc" "$root/dev/shm"
in_root_env=(env -i PATH=/usr/bin:/usr/sbin:/bin HOME=/root TEMP=/tmp NO_PROXY=127.0.0.1)
in_root() {
  "${in_root_env[@]}" unshare -m --propagation private sh -c 'mount -t proc proc "$0/proc" && mount -t tmpfs tmpfs "$0/dev/shm" && exec chroot "$0" "$@"' "$root" "$@"
}

dpkg --root="$root" --force-depends -i "$v1" </dev/null >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "install failed"; }
[ -f "$root/etc/rdfticker/rdfticker.ini" ] || fail "no /etc/rdfticker/rdfticker.ini"
[ "$(readlink "$root/usr/lib/rdfticker/rdfticker.ini")" = /etc/rdfticker/rdfticker.ini ] ||
  fail "/usr/lib/rdfticker/rdfticker.ini is no link to /etc/rdfticker/rdfticker.ini"
grep -qx /etc/rdfticker/rdfticker.ini "$root/var/lib/dpkg/info/rdfticker.conffiles" ||
  fail "the settings file is no configuration file of the package"
in_root rdfticker-host --status >"$work/status.txt" || true  # judged by what it says
grep -q '^module: *\/usr\/lib\/rdfticker\/rdfticker.so' "$work/status.txt" &&
  grep -q 'a link to /etc/rdfticker/rdfticker.ini): readable' "$work/status.txt" ||
  { cat "$work/status.txt"; fail "the installed host does not find the installed module and settings"; }
for file in usr/share/man/man1/rdfticker-host.1.gz usr/share/bash-completion/completions/rdfticker-host \
            usr/share/zsh/vendor-completions/_rdfticker-host usr/share/fish/vendor_completions.d/rdfticker-host.fish; do
  [ -s "$root/$file" ] || fail "no /$file"
done
echo "-- installed: module, settings file under /etc with the link beside the module, man page and completions"

# The user's edit: the demo feeds, served by the installed feed server.
# Started without a subshell between, so server_pid is the server itself (each step execs).
"${in_root_env[@]}" unshare -m --propagation private sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' \
  "$root" rdfticker-feed-server --dir /usr/share/rdfticker/demo --port 0 --port-file /tmp/port >/dev/null &
server_pid=$!
for _ in $(seq 100); do [ -s "$root/tmp/port" ] && break; sleep 0.1; done
[ -s "$root/tmp/port" ] || fail "the installed feed server did not start"
port=$(cat "$root/tmp/port")
{ sed "s/127\.0\.0\.1:8642/127.0.0.1:$port/g" "$root/usr/share/rdfticker/demo/rdfticker.ini"
  echo "; edited by the user"; } >"$root/etc/rdfticker/rdfticker.ini"
edited=$(sha256sum <"$root/etc/rdfticker/rdfticker.ini")
in_root rdfticker-host --once --count 1 >"$work/once.txt"
head -n 1 "$work/once.txt" | grep -q 'Harbour Gazette' || { cat "$work/once.txt"; fail "the installed host shows no demo feed"; }
[ "$(sha256sum <"$root/etc/rdfticker/rdfticker.ini")" = "$edited" ] ||
  fail "a root host rewrote the settings file that already held its values"
echo "-- the installed host shows the demo feeds of the installed feed server: $(sed -n 2p "$work/once.txt")"

dpkg --root="$root" --force-depends -i "$v2" </dev/null >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "upgrade failed"; }
grep -A8 '^Package: rdfticker$' "$root/var/lib/dpkg/status" | grep -qx 'Version: 0.1.0+1' || fail "the upgrade did not happen"
[ "$(sha256sum <"$root/etc/rdfticker/rdfticker.ini")" = "$edited" ] || fail "the upgrade lost the edited settings file"
[ -L "$root/usr/lib/rdfticker/rdfticker.ini" ] || fail "the upgrade lost the link"
in_root rdfticker-host --once --count 1 | head -n 1 | grep -q 'Harbour Gazette' || fail "after the upgrade the host shows no demo feed"
echo "-- upgraded to 0.1.0+1: the edited settings file kept"

dpkg --root="$root" --force-depends -r rdfticker </dev/null >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "remove failed"; }
[ ! -e "$root/usr/bin/rdfticker-host" ] && [ ! -e "$root/usr/lib/rdfticker" ] && [ ! -e "$root/usr/share/rdfticker" ] ||
  fail "remove left files of the package"
[ -f "$root/etc/rdfticker/rdfticker.ini" ] || fail "remove took the settings file (only purge should)"
dpkg --root="$root" --force-depends -P rdfticker </dev/null >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "purge failed"; }
[ ! -e "$root/etc/rdfticker" ] || fail "purge left /etc/rdfticker"
echo "-- removed (settings kept), purged (settings gone)"

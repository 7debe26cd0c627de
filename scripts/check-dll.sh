#!/usr/bin/env bash
# Checks the Windows DLL's export and import tables: exactly the five exports and ReportStatus,
# undecorated, and imports from system DLLs only. Usage: scripts/check-dll.sh [path/to/rdfticker.dll]
set -euo pipefail
dll=${1:-build/win32/rdfticker.dll}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
[ -f "$dll" ] || { echo "check-dll: no such file: $dll" >&2; exit 1; }
table=$("$objdump" -p "$dll")

grep -Eq '^Magic[[:space:]]+010b' <<<"$table" || {
  echo "check-dll: $dll is not a 32-bit PE image" >&2
  exit 1
}

# The names listed under the export table's name pointer table.
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF; next} on {on=0}' \
  <<<"$table" | sort)
expected=$(printf '%s\n' GetHeadline GetImage GetTitle ReportStatus getparam init | sort)
imports=$(awk '/DLL Name:/ {print toupper($NF)}' <<<"$table" | sort -u)

status=0
if [ "$exports" != "$expected" ]; then
  echo "check-dll: exports differ from the five functions and ReportStatus:" >&2
  diff <(echo "$expected") <(echo "$exports") >&2 || true
  status=1
fi
# System DLLs: the kernel, the internet library and the C runtime (msvcrt or the universal
# CRT's api sets). Anything else would have to travel with the module.
while read -r name; do
  [ -n "$name" ] || continue
  case "$name" in
    KERNEL32.DLL | WININET.DLL | MSVCRT.DLL | UCRTBASE.DLL | API-MS-WIN-CRT-*.DLL) ;;
    *) echo "check-dll: imports a DLL that is not a system DLL: $name" >&2; status=1 ;;
  esac
done <<<"$imports"
[ -n "$imports" ] || { echo "check-dll: no import table found" >&2; status=1; }

if [ $status -eq 0 ]; then
  echo "check-dll: $dll exports $(echo $exports) and imports $(echo $imports)"
fi
exit $status

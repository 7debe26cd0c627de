// The current UTC time on Windows. Kept apart from the other services so that tests can link a
// clock of their own in its place.
#include <windows.h>

#include "platform/platform.h"

static FileTime FromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FileTime CurrentFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return FromFileTime(now);
}

FileTime CurrentFileTimeMillis() {
  SYSTEMTIME broken;
  GetSystemTime(&broken);
  FILETIME now;
  if (!SystemTimeToFileTime(&broken, &now)) {
    // Cannot happen for a time the system itself answered; keep the millisecond cut anyway.
    FileTime full = CurrentFileTime();
    return full - full % 10000;
  }
  return FromFileTime(now);
}

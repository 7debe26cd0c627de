// The current UTC time on POSIX, from the real-time clock. Kept apart from the other services
// so that tests can link a clock of their own in its place.
#include <ctime>

#include "platform/platform.h"

static const uint64_t kUnixEpochTicks = 116444736000000000ULL;  // 1970-01-01 as FILETIME

FileTime CurrentFileTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return kUnixEpochTicks + static_cast<uint64_t>(now.tv_sec) * kTicksPerSecond +
         static_cast<uint64_t>(now.tv_nsec) / 100;
}

FileTime CurrentFileTimeMillis() {
  FileTime now = CurrentFileTime();
  return now - now % 10000;
}

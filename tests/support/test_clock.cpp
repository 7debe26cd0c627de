// The test clock. Starts at the real time of the process start, so file times written by the
// tests are near it.
#include "tests/support/test_clock.h"

#include <ctime>

namespace {
FileTime g_now = RealFileTimeNow();
}

FileTime RealFileTimeNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return 116444736000000000ULL + static_cast<uint64_t>(now.tv_sec) * kTicksPerSecond +
         static_cast<uint64_t>(now.tv_nsec) / 100;
}

void TestClockSet(FileTime now) { g_now = now; }

void TestClockAdvance(uint64_t ticks) { g_now += ticks; }

FileTime CurrentFileTime() { return g_now; }

FileTime CurrentFileTimeMillis() { return g_now - g_now % 10000; }

// Forks that never land in the middle of an allocation.
#include "tests/support/fork_guard.h"

#include <unistd.h>

#include <atomic>

namespace {
std::atomic<int> g_busyThreads{0};
}

void BusyEnter() { g_busyThreads++; }

void BusyLeave() { g_busyThreads--; }

void WaitForQuiet() {
  // Only how long a fork waits depends on the clock, never what a test sees.
  for (int tries = 0; tries < 5000 && g_busyThreads.load() > 0; tries++) usleep(1000);
}

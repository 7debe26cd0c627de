// The hand-made ticker state of the core tests.
#include "tests/spine/hand_ticker.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "base/bounded.h"

std::string HandLockName() { return "rdfticker-test-" + std::to_string(getpid()); }

std::string LockObjectName(const std::string& lockName) {
  return "/" + lockName + "-" + std::to_string(getuid());
}

HandTicker::HandTicker(const std::string& settingsPath, int numStreams, int changeEvery,
                       const std::string& lock)
    : lockName(lock) {
  ts = TickerStateCreate();
  if (ts == nullptr) abort();
  ts->tickerLock = NamedLockOpen(lockName.c_str());
  CopyText(ts->settings.settingsPath, kPathCapacity, settingsPath.c_str());
  ts->settings.settingsPathKnown = true;
  ts->settings.numStreams = numStreams;
  ts->settings.changeEvery = changeEvery;
  // Port 9 on loopback: a probe that fails at once, never a connection beyond this machine.
  CopyText(ts->fetcher.probeAddress, kAddressCapacity, "http://127.0.0.1:9/");
  g_ticker = ts;
}

HandTicker::~HandTicker() {
  g_ticker = nullptr;
  TickerStateRelease(ts);
  shm_unlink(LockObjectName(lockName).c_str());
}

// A ticker state set up by hand for tests that link the core: a lock of its own (so such
// tests run beside each other and beside the module's), a settings file, and chosen options.
#pragma once

#include <string>

#include "plugin/ticker_state.h"

// The name of this process's private lock.
std::string HandLockName();

// The shared-memory object behind a lock of that name for this user, as the platform names it.
std::string LockObjectName(const std::string& lockName);

// Makes g_ticker a fresh state reading settingsPath, with the options given and the lock of
// that name; removes it and its lock's object when it goes.
struct HandTicker {
  HandTicker(const std::string& settingsPath, int numStreams, int changeEvery,
             const std::string& lockName = HandLockName());
  ~HandTicker();
  HandTicker(const HandTicker&) = delete;
  HandTicker& operator=(const HandTicker&) = delete;
  TickerState* ts;
  std::string lockName;
};

// The texts the exports answer in place of a result, and the lock the data calls take: named
// here once, for the exports and for the status report that explains them.
#pragma once

extern const char kMutexTimeout[];          // "ERROR: Mutex timeout."
extern const char kInvalidConfiguration[];  // "Invalid configuration file for plugin"
extern const char kNoImage[];               // "NO IMAGE FOUND"
extern const char kTickerLockName[];        // "rdfticker": the system-wide lock's name
const unsigned kLockWaitMilliseconds = 5000;  // how long a data call waits for the lock

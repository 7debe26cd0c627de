// The lock the data calls take: named here once, for the exports and for the status report
// that explains them. The texts the calls answer in place of a result are in base/errors.h.
#pragma once

extern const char kTickerLockName[];        // "rdfticker": the system-wide lock's name
const unsigned kLockWaitMilliseconds = 5000;  // how long a data call waits for the lock

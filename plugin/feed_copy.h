// The rule that ties freshness, downloading and reading together: a feed's copy is refreshed
// on demand before it is read.
#pragma once

#include "base/errors.h"
#include "plugin/call_frame.h"
#include "plugin/ticker_state.h"

// Refreshes feed k's cached copy when it is stale or missing, then loads it into the store.
// Returns kNone when the store holds the copy; a missing copy that cannot be fetched answers the
// fetch's failure, one that cannot be loaded the load's (see LoadCacheText). A stale copy that
// cannot be refreshed is read as it is. With the background refresh on, a stale copy is read as
// it is while its download is queued, and a missing one answers kLoading when its download has
// not ended within kMissingCopyWaitMilliseconds (kMutexTimeout when the lock, let go meanwhile,
// cannot be had again). frame is the data call's: feed k's entry is read through it, and the
// wait lets its lock go and takes it again.
TickerError LoadFeedCopy(TickerState* ts, CallFrame* frame, int k);

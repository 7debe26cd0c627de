// Feed copies refreshed on demand.
#include "plugin/feed_copy.h"

#include "base/bounded.h"
#include "plugin/call_frame.h"

const char* CurrentFeedName(TickerState* ts, int k) {
  return FeedName(&ts->feedList, ts->settings.settingsPath, ts->fetcher.callSerial, k);
}

const char* CurrentFeedAddress(TickerState* ts, int k) {
  return FeedAddress(&ts->feedList, ts->settings.settingsPath, ts->fetcher.callSerial, k);
}

// The background refresh of feed k's copy at *path, stale or missing: a stale copy answers at
// once; a missing one waits at most kMissingCopyWaitMilliseconds for its download, the
// system-wide lock let go meanwhile, then answers the download's failure or kLoading. *inCall
// set: no worker could be started, and the call downloads as without the background refresh.
static TickerError RefreshInBackground(TickerState* ts, CallFrame* frame, int k,
                                       CacheStateValue state, const char** path, bool* inCall) {
  CacheStore* store = &ts->store;
  FetchRequest request = {CurrentFeedAddress(ts, k), *path, kFeedBodyLimit,
                          FeedFetchKind(ts->reader->conditional, state)};
  // Left to another process, or failed moments ago: nothing to queue.
  TickerError result = RecordedAttempt(&ts->fetcher, request);
  if (state == CacheStateValue::kStale) {
    if (result == TickerError::kNone &&
        RefreshAsk(&ts->refresher, ts->tickerLock, request, RefreshTurn::kFeed, &result) ==
            RefreshState::kNoWorker)
      *inCall = true;
    return TickerError::kNone;
  }
  if (result != TickerError::kNone) return result;
  RefreshState asked = RefreshAsk(&ts->refresher, ts->tickerLock, request, RefreshTurn::kFeed, &result);
  if (asked == RefreshState::kNoWorker) {
    *inCall = true;
    return TickerError::kNone;
  }
  if (asked == RefreshState::kWaiting) {
    char target[kPathCapacity];
    CopyText(target, sizeof target, *path);
    FrameReleaseLock(frame);
    asked = RefreshAwait(&ts->refresher, target, kMissingCopyWaitMilliseconds, &result);
    if (!FrameTakeLock(frame)) return TickerError::kMutexTimeout;
  }
  if (asked == RefreshState::kWaiting) return TickerError::kLoading;
  if (result != TickerError::kNone) return result;
  *path = FeedCachePath(store, CurrentFeedName(ts, k));
  return TickerError::kNone;
}

// Refreshes feed k's copy when it is stale or missing (see LoadFeedCopy); *renewed: a download
// replaced a copy since the last load, so the one in memory is not taken as it is (set here
// too when the file is no longer the one read: another process renewed it). Sets *path to the
// copy to read and returns kNone, or returns the failure.
static TickerError RefreshFeedCopy(TickerState* ts, CallFrame* frame, int k, bool* renewed,
                                   const char** path) {
  CacheStore* store = &ts->store;
  unsigned serial = ts->fetcher.callSerial;
  int interval = ts->settings.downloadInterval;
  // The warm case: the copy in memory is still feed k's and fresh; nothing is read. Its time
  // is read once per data call: a second lookup in the same call takes the first one's.
  *path = *renewed ? NULL : LoadedFeedCopyPath(store, CurrentFeedName(ts, k));
  if (*path != NULL) {
    bool seen = serial != 0 && ts->freshSerial == serial && ts->freshFeed == k;
    bool replaced = false;
    if (seen || (LoadedCopyState(store, *path, interval, &replaced) == CacheStateValue::kFresh && !replaced)) {
      ts->freshSerial = serial;
      ts->freshFeed = k;
      return TickerError::kNone;
    }
    if (replaced) *renewed = true;
  }
  *path = FeedCachePath(store, CurrentFeedName(ts, k));
  CacheStateValue state = CacheState(*path, interval);
  if (state != CacheStateValue::kFresh && ts->refresher.lock != NULL) {
    if ((*path)[0] == '\0') return TickerError::kWriteError;
    bool inCall = false;
    TickerError result = RefreshInBackground(ts, frame, k, state, path, &inCall);
    if (!inCall) return result;
  }
  if (state != CacheStateValue::kFresh) {
    const char* address = CurrentFeedAddress(ts, k);
    TickerError result =
        FetchFeed(&ts->fetcher, store, FeedCachePath(store, CurrentFeedName(ts, k)), address,
                  FeedFetchKind(ts->reader->conditional, state));
    if (result != TickerError::kNone && state == CacheStateValue::kMissing) return result;
    // The download took its time; the path is formed again for the copy it left.
    *path = FeedCachePath(store, CurrentFeedName(ts, k));
  }
  return TickerError::kNone;
}

// True when the background refresh committed a download since the call last looked: without it
// never, and a warm call pays one atomic read for it.
static bool CopyRenewed(TickerState* ts) {
  if (ts->refresher.lock == NULL) return false;
  unsigned commits = RefreshCommits(&ts->refresher);
  if (commits == ts->seenCommits) return false;
  ts->seenCommits = commits;
  return true;
}

TickerError LoadFeedCopy(TickerState* ts, CallFrame* frame, int k) {
  // A fresh copy is read under the path just formed, which a host calling many times a second
  // would otherwise pay for twice in every lookup.
  const char* path = NULL;
  bool renewed = CopyRenewed(ts);
  TickerError refreshed = RefreshFeedCopy(ts, frame, k, &renewed, &path);
  if (refreshed != TickerError::kNone) return refreshed;
  // A download that ended while the call waited for it is read, not the copy in memory.
  if (CopyRenewed(ts)) renewed = true;
  return LoadCacheText(&ts->store, path, renewed ? CopyLoad::kAgain : CopyLoad::kIfNew);
}

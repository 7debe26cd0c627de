// Feed copies refreshed on demand.
#include "plugin/feed_copy.h"

#include "base/bounded.h"
#include "plugin/call_frame.h"

// The background refresh of feed k's copy at *path, stale or missing: a stale copy answers at
// once; a missing one waits at most kMissingCopyWaitMilliseconds for its download, the
// system-wide lock let go meanwhile, then answers the download's failure or kLoading. *asked
// says what came of asking the queue (kEnded when nothing was asked); kNoWorker: no worker
// could be started, and the call downloads as without the background refresh.
static TickerError RefreshInBackground(TickerState* ts, CallFrame* frame, int k,
                                       CacheStateValue state, const char** path,
                                       RefreshState* asked) {
  CacheStore* store = &ts->store;
  FetchRequest request = {FeedAddress(&frame->feeds, k), *path, kFeedBodyLimit,
                          FeedFetchKind(ts->reader->conditional, state)};
  // Left to another process, or failed moments ago: nothing to queue.
  TickerError result = RecordedAttempt(&ts->fetcher, request);
  *asked = RefreshState::kEnded;
  if (state == CacheStateValue::kStale) {
    if (result == TickerError::kNone)
      *asked = RefreshAsk(&ts->refresher, frame->lock, request, RefreshTurn::kFeed, &result);
    return TickerError::kNone;
  }
  if (result != TickerError::kNone) return result;
  *asked = RefreshAsk(&ts->refresher, frame->lock, request, RefreshTurn::kFeed, &result);
  if (*asked == RefreshState::kNoWorker) return TickerError::kNone;
  if (*asked == RefreshState::kWaiting) {
    char target[kPathCapacity];
    CopyText(target, sizeof target, *path);
    FrameReleaseLock(frame);
    *asked = RefreshAwait(&ts->refresher, target, kMissingCopyWaitMilliseconds, &result);
    if (!FrameTakeLock(frame)) return TickerError::kMutexTimeout;
  }
  if (*asked == RefreshState::kWaiting) return TickerError::kLoading;
  if (result != TickerError::kNone) return result;
  *path = FeedCachePath(store, FeedName(&frame->feeds, k));
  return TickerError::kNone;
}

// Refreshes feed k's copy when it is stale or missing (see LoadFeedCopy); *load kAgain: a
// download replaced a copy since the last load, so the one in memory is not taken as it is
// (set here too when the file is no longer the one read: another process renewed it). Sets
// *path to the copy to read and returns kNone, or returns the failure.
static TickerError RefreshFeedCopy(TickerState* ts, CallFrame* frame, int k, CopyLoad* load,
                                   const char** path) {
  CacheStore* store = &ts->store;
  FeedLookup* feeds = &frame->feeds;
  int interval = ts->settings.downloadInterval;
  // The warm case: the copy in memory is still feed k's and fresh; nothing is read. Its time
  // is read once per data call: a second lookup in the same call takes the first one's.
  *path = *load == CopyLoad::kAgain ? NULL : LoadedFeedCopyPath(store, FeedName(feeds, k));
  if (*path != NULL) {
    bool seen = frame->freshFeed == k;
    bool replaced = false;
    if (seen || (LoadedCopyState(store, *path, interval, &replaced) == CacheStateValue::kFresh && !replaced)) {
      frame->freshFeed = k;
      return TickerError::kNone;
    }
    if (replaced) *load = CopyLoad::kAgain;
  }
  *path = FeedCachePath(store, FeedName(feeds, k));
  CacheStateValue state = CacheState(*path, interval);
  if (state != CacheStateValue::kFresh && ts->refresher.lock != NULL) {
    if ((*path)[0] == '\0') return TickerError::kWriteError;
    RefreshState asked;
    TickerError result = RefreshInBackground(ts, frame, k, state, path, &asked);
    if (asked != RefreshState::kNoWorker) return result;
  }
  if (state != CacheStateValue::kFresh) {
    const char* address = FeedAddress(feeds, k);
    TickerError result =
        FetchFeed(&ts->fetcher, &frame->fetch, store, FeedCachePath(store, FeedName(feeds, k)),
                  address, FeedFetchKind(ts->reader->conditional, state));
    if (result != TickerError::kNone && state == CacheStateValue::kMissing) return result;
    // The download took its time; the path is formed again for the copy it left.
    *path = FeedCachePath(store, FeedName(feeds, k));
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
  CopyLoad load = CopyRenewed(ts) ? CopyLoad::kAgain : CopyLoad::kIfNew;
  TickerError refreshed = RefreshFeedCopy(ts, frame, k, &load, &path);
  if (refreshed != TickerError::kNone) return refreshed;
  // A download that ended while the call waited for it is read, not the copy in memory.
  if (CopyRenewed(ts)) load = CopyLoad::kAgain;
  return LoadCacheText(&ts->store, path, load);
}

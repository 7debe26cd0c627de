// Feed copies refreshed on demand.
#include "plugin/feed_copy.h"

const char* CurrentFeedName(TickerState* ts, int k) {
  return FeedName(&ts->feedList, ts->settings.settingsPath, ts->fetcher.callSerial, k);
}

const char* CurrentFeedAddress(TickerState* ts, int k) {
  return FeedAddress(&ts->feedList, ts->settings.settingsPath, ts->fetcher.callSerial, k);
}

// Refreshes feed k's copy when it is stale or missing (see LoadFeedCopy). Sets *path to the
// copy to read and returns kNone, or returns the failure.
static TickerError RefreshFeedCopy(TickerState* ts, int k, const char** path) {
  CacheStore* store = &ts->store;
  unsigned serial = ts->fetcher.callSerial;
  int interval = ts->settings.downloadInterval;
  // The warm case: the copy in memory is still feed k's and fresh; nothing is read. Its time
  // is read once per data call: a second lookup in the same call takes the first one's.
  *path = LoadedFeedCopyPath(store, CurrentFeedName(ts, k));
  if (*path != NULL) {
    bool seen = serial != 0 && ts->freshSerial == serial && ts->freshFeed == k;
    if (seen || CacheState(*path, interval) == Fresh) {
      ts->freshSerial = serial;
      ts->freshFeed = k;
      return TickerError::kNone;
    }
  }
  *path = FeedCachePath(store, CurrentFeedName(ts, k));
  CacheStateValue state = CacheState(*path, interval);
  if (state != Fresh) {
    const char* address = CurrentFeedAddress(ts, k);
    TickerError result =
        FetchFeed(&ts->fetcher, store, FeedCachePath(store, CurrentFeedName(ts, k)), address,
                  ts->reader->conditional, state == Stale);
    if (result != TickerError::kNone && state == Missing) return result;
    // The download took its time; the path is formed again for the copy it left.
    *path = FeedCachePath(store, CurrentFeedName(ts, k));
  }
  return TickerError::kNone;
}

TickerError LoadFeedCopy(TickerState* ts, int k) {
  // A fresh copy is read under the path just formed, which a host calling many times a second
  // would otherwise pay for twice in every lookup.
  const char* path = NULL;
  TickerError refreshed = RefreshFeedCopy(ts, k, &path);
  if (refreshed != TickerError::kNone) return refreshed;
  return LoadCacheText(&ts->store, path, false);
}

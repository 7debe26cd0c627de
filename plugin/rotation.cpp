// The rotation clock and the look past failing feeds.
#include "plugin/rotation.h"

#include "base/bounded.h"

// How feed k stands for the rotation: with a copy, without one a download may still bring, or
// failing (*failure set).
enum class Standing { kCopy, kNoCopy, kFailing };

static Standing FeedStanding(TickerState* ts, FeedLookup* feeds, int k, TickerError* failure) {
  *failure = TickerError::kNone;
  char path[kPathCapacity];
  // A copy that cannot even be named is left to the call, which answers for it as it does.
  if (CopyText(path, sizeof path, FeedCachePath(&ts->store, FeedName(feeds, k))) ||
      path[0] == '\0')
    return Standing::kNoCopy;
  FileTime written;
  if (FileLastWriteTime(path, &written) == 0) return Standing::kCopy;
  FetchRequest request = {FeedAddress(feeds, k), path, kFeedBodyLimit, FetchKind::kPlain};
  TickerError recorded = RecordedAttempt(&ts->fetcher, request);
  // A download still running (kLoading) may yet bring the copy.
  if (recorded != TickerError::kConnectionFailed && recorded != TickerError::kWriteError)
    return Standing::kNoCopy;
  *failure = recorded;
  return Standing::kFailing;
}

void PassFailingFeed(TickerState* ts, FeedLookup* feeds, int k, FeedSkip* skip) {
  skip->shown = k;
  int streams = ts->settings.numStreams;
  if (streams < 1 || k < 1 || k > streams ||
      FeedStanding(ts, feeds, k, &skip->failure) != Standing::kFailing)
    return;
  int answering = 0;
  bool copyElsewhere = false;
  int reach = streams - 1 < kSkipReach ? streams - 1 : kSkipReach;
  for (int step = 1; step <= reach && !copyElsewhere; step++) {
    int j = (k - 1 + step) % streams + 1;
    TickerError ignored;
    Standing standing = FeedStanding(ts, feeds, j, &ignored);
    if (standing == Standing::kFailing) continue;
    if (answering == 0) answering = j;
    copyElsewhere = standing == Standing::kCopy;
  }
  // With no copy anywhere, the failure is answered as without the option: moving on would only
  // start the next feed's download early.
  if (copyElsewhere) skip->shown = answering;
}

void AdvanceFeed(TickerState* ts, FeedLookup* feeds, CallLook look) {
  bool startsLook = look == CallLook::kStarts;
  FileTime now = CurrentFileTime();
  // A clock set back before the last change restarts the turn from now: measured against the
  // old deadline, the feed would stay for as long as the clock was set back.
  if (now < ts->lastChange) {
    ts->lastChange = now;
  } else {
    // A negative interval would put the deadline beyond the clock's range and stop the
    // rotation for good; it counts as 0.
    int64_t every = ts->settings.changeEvery > 0 ? ts->settings.changeEvery : 0;
    FileTime deadline =
        ts->lastChange + static_cast<uint64_t>(every * static_cast<int64_t>(kTicksPerSecond));
    if (now >= deadline) {
      ts->lastChange = now;
      ts->currentFeed = ts->currentFeed == ts->settings.numStreams ? 1 : ts->currentFeed + 1;
      startsLook = true;  // a new turn is a new look for every call
    }
  }
  // Only where a look starts: headlines and pictures of one look stay with the feed its title
  // named, even when the look's own download failed.
  if (!ts->settings.skipFailingFeeds || !startsLook) return;
  FeedSkip skip;
  PassFailingFeed(ts, feeds, ts->currentFeed, &skip);
  if (skip.shown == ts->currentFeed) return;
  ts->currentFeed = skip.shown;
  ts->lastChange = now;
}

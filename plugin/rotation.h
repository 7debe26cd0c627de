// The rotation: which feed is current, moved on by the clock, and with SkipFailingFeeds=1 a
// failing feed's turn given to the next one that can answer.
#pragma once

#include "base/errors.h"
#include "plugin/feed_list.h"
#include "plugin/ticker_state.h"

// How many feeds after a failing one the rotation looks at for one to give its turn to: the
// look runs under the system-wide lock, and a list of thousands stays cheap.
const int kSkipReach = 64;

// What the rotation makes of feed k with SkipFailingFeeds=1.
struct FeedSkip {
  int shown;            // the feed that takes k's turn; k itself when k keeps it
  TickerError failure;  // the failure k's missing copy answers now; kNone when it has a copy,
                        // or none that a failure holds back from a download
};

// Feed k as the rotation sees it with SkipFailingFeeds=1, into *skip: k fails when its copy is
// missing and its last download failed within the failure hold (its refresh record, shared by
// every process of the user, says so); a failing k gives its turn to the first of the next
// kSkipReach feeds that can answer (one with a copy, or one no failure holds back) when one of
// them has a copy, else keeps it. The entries are read through feeds (a data call's, or one of
// a look from outside any call); besides them only the cache directory and the records are
// read: nothing is downloaded. The option's value is not looked at.
void PassFailingFeed(TickerState* ts, FeedLookup* feeds, int k, FeedSkip* skip);

// Where a data call stands in a host's look at the current feed: starting it (GetTitle, which a
// host calls before the headlines of the same feed) or within it (the headlines, the picture).
enum class CallLook { kStarts, kWithin };

// Moves currentFeed on by one when changeEvery seconds have passed since lastChange; a clock
// that stands before lastChange (set back) starts the current feed's turn again from now. With
// SkipFailingFeeds=1, a feed the rotation has just moved to, or the current one when the call
// starts a look, gives its turn to the feed PassFailingFeed names, whose turn starts now; within
// a look the feed stays. feeds are the data call's entries.
void AdvanceFeed(TickerState* ts, FeedLookup* feeds, CallLook look);

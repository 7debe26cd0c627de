// The position of the shown feed in the user's list, for the classes a bar styles feeds by.
#pragma once

#include <string>

#include "host/ticker_module.h"

// What the watch last learned of a feed's position.
struct FeedNumberCache {
  std::string feed;  // the feed it was asked for
  int number = 0;    // its position, 0 when unknown
};

// The position from 1 of the feed named feed in the module's list, from the module's report:
// the first feed of that name (made one line). 0 when the report names none such.
int FeedNumberOf(const TickerModule& module, const std::string& feed);

// The position of feed for a run: fixed, when the run shows one feed of the list (--feed N,
// fixed N), else FeedNumberOf asked again only when the feed is another than last time.
int ShownFeedNumber(const TickerModule& module, int fixed, const std::string& feed,
                    FeedNumberCache* cache);

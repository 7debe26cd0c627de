// Feed entries: "feedK=Name|address" in the feed section of the settings file.
#include "cache/feed_list.h"

#include <cstring>

#include "text/bounded.h"

const char kFeedSection[] = "Feed List";

static const char kMissingEntry[] = "ERROR";

// Reads feed entry k into ResultText, seeing at most capacity - 1 characters of it.
static void ReadFeedEntry(TickerState* ts, int k, size_t capacity) {
  FormatText(ts->FeedKey, kFeedKeyCapacity, "feed%d", k);
  ProfileReadString(kFeedSection, ts->FeedKey, kMissingEntry, ts->ResultText, capacity,
                    ts->SettingsPath);
}

const char* FeedName(TickerState* ts, int k) {
  ReadFeedEntry(ts, k, kNameReadCapacity);
  char* bar = strchr(ts->ResultText, '|');
  if (bar) *bar = '\0';
  return ts->ResultText;
}

const char* FeedAddress(TickerState* ts, int k) {
  ReadFeedEntry(ts, k, kAddressCapacity);
  const char* bar = strchr(ts->ResultText, '|');
  CopyText(ts->FeedAddressText, kAddressCapacity, bar ? bar + 1 : "");
  return ts->FeedAddressText;
}

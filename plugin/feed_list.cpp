// Feed entries: "feedK=Name|address" in the feed section of the settings file.
#include "plugin/feed_list.h"

#include <cstring>

#include "base/bounded.h"

const char kFeedSection[] = "Feed List";

static const char kMissingEntry[] = "ERROR";

// Feed entry k as this data call sees it: read once per call, so its name and its address
// come from one version of the settings file even when the file is rewritten meanwhile.
// Outside a data call (CallSerial 0) it is read at every lookup.
static const char* FeedEntry(TickerState* ts, int k) {
  if (ts->CallSerial != 0 && ts->FeedEntrySerial == ts->CallSerial && ts->FeedEntryNumber == k)
    return ts->FeedEntryText;
  FormatText(ts->FeedKey, kFeedKeyCapacity, "feed%d", k);
  ProfileReadString(kFeedSection, ts->FeedKey, kMissingEntry, ts->FeedEntryText, kResultCapacity,
                    ts->SettingsPath);
  ts->FeedEntryNumber = k;
  ts->FeedEntrySerial = ts->CallSerial;
  return ts->FeedEntryText;
}

const char* FeedName(TickerState* ts, int k) {
  // A name lookup sees the first 259 characters of the entry.
  CopyTextN(ts->ResultText, kNameReadCapacity, FeedEntry(ts, k), kNameReadCapacity - 1);
  char* bar = strchr(ts->ResultText, '|');
  if (bar) *bar = '\0';
  return ts->ResultText;
}

const char* FeedAddress(TickerState* ts, int k) {
  const char* entry = FeedEntry(ts, k);
  const char* bar = strchr(entry, '|');
  // An address that does not fit is not fetched: a cut one would be some other address. An
  // entry that filled the whole area may have been cut, its address with it.
  if (bar == NULL || strlen(entry) >= kResultCapacity - 1 ||
      CopyText(ts->FeedAddressText, kAddressCapacity, bar + 1))
    ts->FeedAddressText[0] = '\0';
  return ts->FeedAddressText;
}

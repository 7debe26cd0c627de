// Feed entries: "feedK=Name|address" in the feed section of the settings file.
#include "plugin/feed_list.h"

#include <cstring>

#include "base/bounded.h"
#include "platform/platform.h"

const char kFeedSection[] = "Feed List";

static const char kMissingEntry[] = "ERROR";

// Feed entry k as this data call sees it: read once per call, so its name and its address
// come from one version of the settings file even when the file is rewritten meanwhile.
// Outside a data call (callSerial 0) it is read at every lookup.
static const char* FeedEntry(FeedList* list, const char* settingsPath, unsigned callSerial,
                             int k) {
  if (callSerial != 0 && list->feedEntrySerial == callSerial && list->feedEntryNumber == k)
    return list->feedEntryText;
  FormatText(list->feedKey, kFeedKeyCapacity, "feed%d", k);
  ProfileReadString(kFeedSection, list->feedKey, kMissingEntry, list->feedEntryText,
                    kFeedEntryCapacity, settingsPath);
  list->feedEntryNumber = k;
  list->feedEntrySerial = callSerial;
  return list->feedEntryText;
}

const char* FeedName(FeedList* list, const char* settingsPath, unsigned callSerial, int k) {
  // A name lookup sees the first 259 characters of the entry.
  CopyTextN(list->feedNameText, kNameReadCapacity, FeedEntry(list, settingsPath, callSerial, k),
            kNameReadCapacity - 1);
  char* bar = strchr(list->feedNameText, '|');
  if (bar) *bar = '\0';
  return list->feedNameText;
}

const char* FeedAddress(FeedList* list, const char* settingsPath, unsigned callSerial, int k) {
  const char* entry = FeedEntry(list, settingsPath, callSerial, k);
  const char* bar = strchr(entry, '|');
  // An address that does not fit is not fetched: a cut one would be some other address. An
  // entry that filled the whole area may have been cut, its address with it.
  if (bar == NULL || strlen(entry) >= kFeedEntryCapacity - 1 ||
      CopyText(list->feedAddressText, kAddressCapacity, bar + 1))
    list->feedAddressText[0] = '\0';
  return list->feedAddressText;
}

// Feed entries: "feedK=Name|address" in the feed section of the settings file.
#include "plugin/feed_list.h"

#include <cstring>

#include "base/bounded.h"
#include "platform/platform.h"

const char kFeedSection[] = "Feed List";

static const char kMissingEntry[] = "ERROR";

void FeedLookupBegin(FeedLookup* lookup, const char* settingsPath, EntryReading reading) {
  lookup->settingsPath = settingsPath;
  lookup->reading = reading;
  lookup->entry.number = 0;
  lookup->entry.name[0] = '\0';
  lookup->entry.address[0] = '\0';
}

// "feed<k>", the key of entry k, into key (size bytes, cut to fit): formed by hand rather than
// through the formatter, as it is at every lookup.
static void FeedKey(char* key, size_t size, int k) {
  char text[32] = "feed";
  char digits[16];
  size_t n = 0, at = 4;
  unsigned long long value = k < 0 ? 0ULL - static_cast<unsigned long long>(k)
                                   : static_cast<unsigned long long>(k);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (k < 0) text[at++] = '-';
  while (n > 0) text[at++] = digits[--n];
  text[at] = '\0';
  CopyText(key, size, text);
}

// Feed entry k as the lookup sees it, name and address taken from one reading.
static const FeedEntryRead* LookUpEntry(FeedLookup* lookup, int k) {
  FeedEntryRead* entry = &lookup->entry;
  if (lookup->reading == EntryReading::kOncePerCall && entry->number == k && k != 0)
    return entry;
  char key[kFeedKeyCapacity];
  char text[kFeedEntryCapacity];
  FeedKey(key, sizeof key, k);
  ProfileReadString(kFeedSection, key, kMissingEntry, text, sizeof text, lookup->settingsPath);
  entry->number = k;
  // A name lookup sees the first 259 characters of the entry.
  CopyTextN(entry->name, kNameReadCapacity, text, kNameReadCapacity - 1);
  char* nameBar = strchr(entry->name, '|');
  if (nameBar) *nameBar = '\0';
  const char* bar = strchr(text, '|');
  // An address that does not fit is not fetched: a cut one would be some other address. An
  // entry that filled the whole area may have been cut, its address with it.
  if (bar == NULL || strlen(text) >= kFeedEntryCapacity - 1 ||
      CopyText(entry->address, kAddressCapacity, bar + 1))
    entry->address[0] = '\0';
  return entry;
}

const char* FeedName(FeedLookup* lookup, int k) { return LookUpEntry(lookup, k)->name; }

const char* FeedAddress(FeedLookup* lookup, int k) { return LookUpEntry(lookup, k)->address; }

// The feed entries of the settings file ("Feed List"): each feed's display name, which names
// its cached copy, and its address, which the copy is fetched from. Looked up on demand.
#pragma once

#include <cstddef>

#include "fetch/fetch.h"

// Capacities, terminator included.
const size_t kFeedEntryCapacity = 2340;   // one feed entry as read
const size_t kFeedKeyCapacity = 16;       // "feed" and a 32-bit number
const size_t kNameReadCapacity = 260;     // how much of a feed entry a name lookup sees

extern const char kFeedSection[];  // "Feed List"

// One reading of a feed entry: which feed, and the name and address found in that reading.
struct FeedEntryRead {
  int number;                         // the feed read; 0 before any reading
  char name[kNameReadCapacity];       // its display name
  char address[kAddressCapacity];     // its address; empty when it has none that fits
};

// How long a reading of an entry stands: for the rest of the data call, so its name and its
// address come from one version of the settings file even when the file is rewritten meanwhile;
// or for one lookup, outside any data call.
enum class EntryReading { kEveryLookup, kOncePerCall };

// The entries one data call, or one look from outside any call, reads: the settings file, how
// long a reading stands, and the latest reading.
struct FeedLookup {
  const char* settingsPath;           // the settings file the entries are read from
  EntryReading reading;               // whether entry stands for the rest of the call
  FeedEntryRead entry;                // the entry read last
};

// A lookup of the entries of the settings file at settingsPath, nothing read yet.
void FeedLookupBegin(FeedLookup* lookup, const char* settingsPath, EntryReading reading);

// The display name of feed k, the first 259 characters of its entry before a bar ("ERROR" for
// an entry that is absent), as lookup reads the entry: read now, unless the call read feed k's
// last. Stays as it is until the lookup reads another entry.
const char* FeedName(FeedLookup* lookup, int k);

// The address of feed k, after the first bar of the entry as FeedName reads it: the empty text
// for an entry without a bar or with an address longer than 2,083 characters.
const char* FeedAddress(FeedLookup* lookup, int k);

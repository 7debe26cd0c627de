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

// The feed list's record: the entry of the current data call, and the name and address found
// in it.
struct FeedList {
  char feedKey[kFeedKeyCapacity];           // key of the feed entry being looked up
  char feedEntryText[kFeedEntryCapacity];   // feed entry as this data call read it
  int feedEntryNumber;                      // which feed feedEntryText is; 0 for none
  unsigned feedEntrySerial;                 // the data call that read it
  char feedNameText[kNameReadCapacity];     // the name of a feed entry
  char feedAddressText[kAddressCapacity];   // the address of a feed entry
};

// The display name of feed k of the settings file at settingsPath, in list->feedNameText.
// Name and address come from one reading of the entry per data call (callSerial; 0 outside
// any call, when the entry is read at every lookup).
const char* FeedName(FeedList* list, const char* settingsPath, unsigned callSerial, int k);

// The address of feed k, as FeedName reads the entry, in list->feedAddressText: the empty text
// for an entry without a bar or with an address longer than 2,083 characters.
const char* FeedAddress(FeedList* list, const char* settingsPath, unsigned callSerial, int k);

// The feed entries of the settings file ("Feed List"): each feed's display name, which names
// its cached copy, and its address, which the copy is fetched from. Looked up on demand.
#pragma once

#include "plugin/ticker_state.h"

extern const char kFeedSection[];  // "Feed List"

// The display name of feed k, in ts->ResultText.
const char* FeedName(TickerState* ts, int k);

// The address of feed k, in ts->FeedAddressText: the empty text for an entry without a bar or
// with an address longer than 2,083 characters. Name and address come from one reading of the
// entry per data call.
const char* FeedAddress(TickerState* ts, int k);

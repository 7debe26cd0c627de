// The dates of the shown feed's items, taken from the module's report of itself, so a headline
// can show its age. Asked only when something shown holds an age (ShowsAges).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host/render.h"
#include "host/ticker_module.h"

// The dates of items 1, 2, ... of the first feed whose display name (made one line) is feed,
// as the module's ReportStatus gives them (kStatusNoDate for an item without one); empty when
// the module gives no report, no dates (its feeds read plainly) or names no such feed. Reads
// files only: nothing is downloaded and the rotation does not move.
std::vector<long long> ItemDatesOf(const TickerModule& module, const std::string& feed);

// Gives each headline of view whose number dates covers the date found there.
void DateHeadlines(TickerView* view, const std::vector<long long>& dates);

// The time now in seconds since 1970-01-01 00:00 UTC, for the ages.
long long SecondsNow();

// What a --watch keeps of the shown feed's dates between polls.
struct ItemDateCache {
  std::string feed;                           // the feed they are of
  std::vector<long long> dates;               // its items' dates
  std::chrono::steady_clock::time_point due;  // when they are asked again
};

// Dates view's headlines from cache, asked of the module again when the feed changed or every
// seconds (a refreshed copy may bring new items); nothing is asked for a message.
void DateShownHeadlines(const TickerModule& module, TickerView* view, ItemDateCache* cache,
                        int seconds);

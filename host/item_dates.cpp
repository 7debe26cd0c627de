// The items' dates, read from the module's report (plugin/status_report.h).
#include "host/item_dates.h"

#include <cstddef>

#include "host/feed_condition.h"

#include "plugin/status_report.h"

namespace {

// Passed through ReportEachFeed as the untyped context; feed points at the string of ItemDatesOf's
// caller, which outlives the call.
struct Sought {
  const std::string* feed;  // the name looked for
  bool found = false;
  std::vector<long long> dates;
};

// Takes the first feed whose one-line name matches and ignores those after it.
void OnFeed(void* context, const StatusFeedFacts* facts) {
  Sought* sought = static_cast<Sought*>(context);
  if (sought->found || facts->name == nullptr || OneLine(facts->name) != *sought->feed) return;
  // Set before the dates are checked, so a later feed of the same name cannot supply them when
  // this one has none.
  sought->found = true;
  // A module whose report predates the dates gives none.
  if (facts->size < offsetof(StatusFeedFacts, itemDates) + sizeof(const long long*) ||
      facts->itemDates == nullptr)
    return;
  // The module's count is held to 0..kStatusItemDates before it bounds the copy.
  int count = facts->itemDateCount;
  if (count < 0) count = 0;
  if (count > kStatusItemDates) count = kStatusItemDates;
  sought->dates.assign(facts->itemDates, facts->itemDates + count);
}

}  // namespace

std::vector<long long> ItemDatesOf(const TickerModule& module, const std::string& feed) {
  if (module.report == nullptr || feed.empty()) return {};
  Sought sought;
  sought.feed = &feed;
  ReportEachFeed(module, &sought, OnFeed);
  return sought.dates;
}

void DateHeadlines(TickerView* view, const std::vector<long long>& dates) {
  for (Headline& headline : view->headlines) {
    // Items count from 1: headline 3 takes dates[2], while number 0 or one past the end leaves the
    // headline undated.
    size_t k = static_cast<size_t>(headline.number);
    headline.dated = !headline.message && k >= 1 && k <= dates.size() &&
                     dates[k - 1] != kStatusNoDate;
    headline.date = headline.dated ? dates[k - 1] : 0;
  }
}

long long SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void DateShownHeadlines(const TickerModule& module, TickerView* view, ItemDateCache* cache,
                        int seconds) {
  if (view->feedMessage || view->headlines.empty()) return;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  // An empty answer is kept too, so a feed without dates is asked again only once due passes or
  // the feed changes.
  if (view->feed != cache->feed || now >= cache->due) {
    cache->feed = view->feed;
    cache->dates = ItemDatesOf(module, view->feed);
    cache->due = now + std::chrono::seconds(seconds);
  }
  DateHeadlines(view, cache->dates);
}

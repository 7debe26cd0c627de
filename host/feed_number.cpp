// The shown feed's position, taken from the module's report of itself.
#include "host/feed_number.h"

#include "host/feed_condition.h"
#include "host/render.h"
#include "plugin/status_report.h"

namespace {

// Finds a feed's position by walking the module's report: FeedNumberOf passes a Sought through
// ReportEachFeed as the context, and OnFeed fills in its number at the first match.
struct Sought {
  const std::string* feed;  // the name looked for
  int number = 0;           // its position once found
};

void OnFeed(void* context, const StatusFeedFacts* facts) {
  Sought* sought = static_cast<Sought*>(context);
  // A number still 0 means nothing has matched yet, so of two feeds with the same name the first
  // reported wins.
  if (sought->number == 0 && facts->name != nullptr && OneLine(facts->name) == *sought->feed)
    sought->number = facts->number;
}

}  // namespace

int FeedNumberOf(const TickerModule& module, const std::string& feed) {
  if (module.report == nullptr || feed.empty()) return 0;
  Sought sought;
  sought.feed = &feed;
  ReportEachFeed(module, &sought, OnFeed);
  return sought.number;
}

int ShownFeedNumber(const TickerModule& module, int fixed, const std::string& feed,
                    FeedNumberCache* cache) {
  if (fixed > 0) return fixed;
  // A cached 0 is asked again on each call, even for the same feed.
  if (cache->feed != feed || cache->number == 0) {
    cache->feed = feed;
    cache->number = FeedNumberOf(module, feed);
  }
  return cache->number;
}

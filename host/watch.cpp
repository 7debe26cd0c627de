// --watch: polls the module and prints a line whenever what it shows changes; with --clicks,
// opens the headline shown on a bar's click.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/clicks.h"
#include "host/console.h"
#include "host/feed_condition.h"
#include "host/host.h"
#include "host/open_link.h"
#include "host/render.h"
#include "host/ticker_module.h"
#include "host/user_files.h"

namespace {

const int kConditionSeconds = 10;  // how old the watch lets the shown copy's condition get

// What --watch follows between polls.
struct WatchState {
  std::string feed;  // the feed shown last
  int next = 1;      // the headline to show at the next poll
};

// One poll of --watch: the current feed and one headline of it, the next in turn.
TickerView LookNext(const TickerModule& module, int count, WatchState* state) {
  TickerView view;
  for (int attempt = 0; attempt < 3; attempt++) {
    view = TickerView();
    view.feed = FeedAnswer(module);
    view.feedMessage = IsModuleMessage(view.feed);
    if (view.feed != state->feed) state->next = 1;
    state->feed = view.feed;
    if (view.feedMessage) return view;
    if (module.headline.function == nullptr) return view;
    int n = module.headline.takesNumber ? state->next : 1;
    std::string answer = HeadlineAnswer(module, n);
    if (answer.empty() && n > 1) answer = HeadlineAnswer(module, n = 1);
    if (FeedAnswer(module) != view.feed) continue;  // the feed changed under the headline
    if (!answer.empty()) view.headlines.push_back(SplitHeadline(answer));
    bool restart = answer.empty() || view.headlines.back().message || n >= count;
    state->next = restart ? 1 : n + 1;
    return view;
  }
  return view;
}

}  // namespace

int RunWatch(const TickerModule& module, const Options& options, const std::string& recordKey) {
  std::string why;
  ShownPlace place = ShownPlaceOf(recordKey, &why);
  if (place.directory.empty())
    fprintf(stderr, "rdfticker-host: --open will not find what this shows: %s\n", why.c_str());
  std::string recorded;
  // --clicks: click events on standard input, one JSON object a line as i3blocks writes them
  // to a persistent block; button 1 on this block opens the story.
  bool clicks = options.clicks;
  BlockIdentity block = BlockIdentityFromEnvironment();
  ClickLines clickLines;
  FeedCondition condition = kConditionCurrent;  // of conditionFeed's copy, as last reported
  std::string conditionFeed;
  Clock::time_point conditionDue;
  std::string link;
  Clock::time_point start = Clock::now();
  Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.maxSeconds));
  long intervalMs = static_cast<long>(options.interval * 1000.0 + 0.5);
  if (intervalMs < 1) intervalMs = 1;
  WatchState state;
  std::string shown;
  bool first = true;
  long printed = 0;
  WatchForStop();
  OpenerChildren openers;  // a click's opener runs on while the watch shows on
  while (!g_stop) {
    ReapOpeners(&openers, &why);
    if (!why.empty()) fprintf(stderr, "rdfticker-host: the link clicked was not opened: %s\n", why.c_str());
    TickerView view = LookNext(module, options.count, &state);
    if (FormatRowOf(options.render.format).condition) {
      // The report reads every feed's copy: asked when the feed changes, else now and then.
      Clock::time_point now = Clock::now();
      if (view.feed != conditionFeed || now >= conditionDue) {
        condition = ConditionOf(module, view.feedMessage ? "" : view.feed);
        conditionFeed = view.feed;
        conditionDue = now + std::chrono::seconds(kConditionSeconds);
      }
      view = WithCondition(view, condition);
    }
    std::string line = WatchOutput(ViewForReader(view, options.render), options.render);
    std::string record = ShownRecordOf(view);
    if (!record.empty()) link = view.headlines[0].link;
    // Written when the headline changes, before it is shown: a click on it finds it.
    if (!place.directory.empty() && !record.empty() && record != recorded &&
        WritePrivateFile(place.directory, place.name, record, &why))
      recorded = record;
    if (first || line != shown) {
      if (!Emit(line + '\n', ReaderWantsUtf8(options.render))) break;
      shown = line;
      first = false;
      if (options.maxLines > 0 && ++printed >= options.maxLines) break;
    }
    // One sleep until the next poll is due, or until the time limit when that comes first.
    Clock::time_point wake = Clock::now() + std::chrono::milliseconds(intervalMs);
    bool limited = options.maxSeconds > 0 && end <= wake;
    WaitEnd ended;
    while ((ended = WaitUntil(limited ? end : wake, clicks)) == kWaitInput) {
      std::string input;
      std::vector<std::string> lines;
      if (!ReadInput(&input)) clicks = false;
      SplitClickLines(&clickLines, input.data(), input.size(), &lines);
      for (const std::string& each : lines) {
        ClickEvent event = ReadClickLine(each, block);
        if (event.kind == kClickBarStream) {
          // i3blocks before 1.5: what the watch reads, i3blocks misses.
          fprintf(stderr, "rdfticker-host: --clicks: standard input is i3bar's stream of every "
                          "block's clicks (i3blocks before 1.5), not this block's: not read\n");
          clicks = false;
          break;
        }
        if (event.kind == kClickOwn && event.button == 1)
          OpenChecked(link, "the headline shown", &openers);
      }
    }
    if (ended == kWaitStop || limited) break;
  }
  return 0;
}

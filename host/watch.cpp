// --watch: polls the module and prints a line whenever what it shows changes; with --clicks,
// opens the headline shown on a bar's click. The commands of the control channel and a bar's
// other buttons pause it, step it on and step it back through the headlines it showed. It loads
// the module again when its settings change.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "host/clicks.h"
#include "host/console.h"
#include "host/control.h"
#include "host/feed_condition.h"
#include "host/feed_number.h"
#include "host/guarded_file.h"
#include "host/headline_words.h"
#include "host/host.h"
#include "host/item_dates.h"
#include "host/marquee.h"
#include "host/new_items.h"
#include "host/open_link.h"
#include "host/live_settings.h"
#include "host/render.h"
#include "host/settings_file.h"
#include "host/shown_record.h"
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
std::string AskModule(const void* module, int n) {
  return HeadlineAnswer(*static_cast<const TickerModule*>(module), n);
}

// Headline n or the first after it the words do not hide (a module without numbers has one).
std::string ShownAnswer(const TickerModule& module, int* n, const HeadlineWords& words) {
  int last = module.headline.takesNumber ? *n + kHiddenRunMax : *n;
  return FirstShownAnswer(AskModule, &module, n, last, words);
}

TickerView LookNext(const TickerModule& module, int count, const HeadlineWords& words,
                    WatchState* state) {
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
    std::string answer = ShownAnswer(module, &n, words);
    if (answer.empty() && n > 1) answer = ShownAnswer(module, &(n = 1), words);
    if (FeedAnswer(module) != view.feed) continue;  // the feed changed under the headline
    if (!answer.empty()) view.headlines.push_back(Highlighted(SplitHeadline(answer), words));
    if (!answer.empty()) view.headlines.back().number = n;
    bool restart = answer.empty() || view.headlines.back().message || n >= count;
    state->next = restart ? 1 : n + 1;
    return view;
  }
  return view;
}

const size_t kHistory = 32;  // headlines the watch keeps for --previous

// The pace of the watch: whether the user holds it, and the headlines it showed, for steps back.
struct Pace {
  bool paused = false;          // --pause: the headline shown stays
  std::deque<TickerView> shown;  // the views shown, the latest last; at most kHistory
  size_t back = 0;              // how many steps back from the latest the one shown is
  bool look = true;             // the module is to be asked for the next headline
};

// What a view is, for the history: the same headline whose copy's condition changed is one.
// Compared in place, not through a key made at every poll (the parts are one line each).
bool SameHeadline(const TickerView& a, const TickerView& b) {
  if (a.feed != b.feed || a.headlines.empty() != b.headlines.empty()) return false;
  return a.headlines.empty() || (a.headlines[0].title == b.headlines[0].title &&
                                 a.headlines[0].link == b.headlines[0].link);
}

// Takes a view from the module into the history and shows it.
void Remember(Pace* pace, const TickerView& view) {
  if (!pace->shown.empty() && SameHeadline(pace->shown.back(), view))
    pace->shown.back() = view;
  else
    pace->shown.push_back(view);
  if (pace->shown.size() > kHistory) pace->shown.pop_front();
  pace->back = 0;
}

// The view to show now, marked paused when it is.
TickerView Showing(const Pace& pace) {
  TickerView view = pace.shown[pace.shown.size() - 1 - pace.back];
  view.paused = pace.paused;
  return view;
}

// The step of the watch when its time comes: nothing while paused, the next of the history
// after steps back, else the module's next headline.
void Step(Pace* pace) {
  if (pace->back > 0)
    pace->back--;
  else
    pace->look = true;
}

// Acts on a command (of the control channel or a bar's button).
void Command(Pace* pace, ControlCommand command) {
  switch (command) {
    case kControlPause: pace->paused = true; break;
    case kControlResume: pace->paused = false; break;
    case kControlToggle: pace->paused = !pace->paused; break;
    case kControlNext: Step(pace); break;
    case kControlPrevious:
      if (pace->back + 1 < pace->shown.size()) pace->back++;
      break;
    case kControlNone:
    case kControlShown: break;
  }
}

// The command of a bar's button on the block: 2 pauses and resumes, the wheel steps.
ControlCommand ButtonCommand(int button) {
  switch (button) {
    case 2: return kControlToggle;
    case 4: return kControlPrevious;
    case 5: return kControlNext;
    default: return kControlNone;
  }
}

// What the watch follows of the settings file that the module it runs reads.
struct LiveSettings {
  std::string path;  // the user's settings file (the link a copy reads, followed)
  SettingsLook seen;  // what the last look saw
};

// The one-run copy's settings made again from the user's file at path, for the feed the options
// name. False with *why set when the file cannot be read or no longer lists that feed.
bool RemakeOneRunSettings(const std::string& path, const Options& options, Session* session,
                          std::string* why) {
  std::string text;
  if (ReadUserFile(path, kSettingsFileLimit, &text, why) != kUserFileRead) {
    if (why->empty()) *why = path + ": cannot be read";
    return false;
  }
  SettingsFile file = ParseSettings(text);
  std::vector<FeedEntry> feeds = SettingsFeeds(file);
  int feed = options.feed > 0 ? options.feed : 1;
  if (feed > static_cast<int>(feeds.size())) {
    *why = "--feed " + Number(feed) + ": " + path + " lists " +
           Number(static_cast<int>(feeds.size())) + " feeds (NumStreams)";
    return false;
  }
  session->feeds = feeds;
  session->base = SectionLines(file, kTickerOptions, {"NumStreams"});
  return RewriteCopySettings(session->oneRun, OneFeedSettings(*session, feeds[feed - 1]), why);
}

// Loads the module again when its settings file changed since the last look, so what --add,
// --import-opml or an edit changed shows at once (the module reads its settings as it loads).
// 0 when nothing changed or the module was loaded again, 1 when the change was not taken up
// (*why says why; the module runs on as it was), 2 when no module could be loaded again.
int TakeSettingsChange(LiveSettings* live, const Options& options, Session* session,
                       TickerModule* module, std::string* why) {
  SettingsLook now = LookAtSettings(live->path);
  if (SameSettings(now, live->seen)) return 0;
  live->seen = now;
  if (!session->oneRun.module.empty() && !RemakeOneRunSettings(live->path, options, session, why))
    return 1;
  TickerModuleClose(module);
  // The module's unload may add a missing option to the file: that is no change to take up.
  live->seen = LookAtSettings(live->path);
  std::string error;
  if (OpenSessionModule(*session, session->module, module, &error) == 0) return 0;
  *why = "cannot load the module again: " + error;
  return 2;
}

// What the watch keeps of its record of the headline shown, for --open.
struct ShownAnswers {
  bool eachHeadline = true;  // the record follows every headline shown; else only on request
  bool any = false;          // a headline was shown
  ShownHeadline last;        // the last headline shown, when any
  std::string written;       // the body the record holds as the watch last wrote it
};

// Notes the headline view shows, if it shows one.
void NoteShown(ShownAnswers* shown, const TickerView& view) {
  if (view.feedMessage || view.headlines.empty() || view.headlines[0].message) return;
  shown->any = true;
  shown->last.feed = view.feed;
  shown->last.title = view.headlines[0].title;
  shown->last.link = view.headlines[0].link;
}

// Writes the record of the last headline shown when it changed since the last write, or at
// once when answer names an --open's request (which then finds what is shown now, or that
// nothing was).
void WriteShown(const ShownRecordFile& file, ShownAnswers* shown, const std::string& answer) {
  std::string body = shown->any ? ShownRecord(shown->last) : "";
  if (answer.empty() && (body.empty() || body == shown->written)) return;
  std::string why;
  if (WriteShownRecord(file, body, answer, &why)) shown->written = body;
}

// Says on standard error why a newly shown view is a message, each cause once a run.
void SayCauseOnce(const TickerModule& module, const TickerView& view,
                  std::set<std::string>* said) {
  if (!ViewHasMessage(view)) return;
  std::string line = CauseLine(module, view);
  if (line.empty() || !said->insert(line).second) return;
  if (said->size() > 64) said->clear();  // a long run with causes changing: said again at worst
  fputs(line.c_str(), stderr);
}

}  // namespace

int RunWatch(TickerModule* loaded, const Options& options, Session* session,
             const std::string& settings) {
  const TickerModule& module = *loaded;
  const std::string& recordKey = session->recordKey;
  std::string why;
  ShownPlace place = ShownPlaceOf(recordKey, &why);
  ShownRecordFile shownRecord;
  if (!place.directory.empty() && !OpenShownRecord(place.directory, place.name, &shownRecord, &why))
    place.directory.clear();
  if (place.directory.empty())
    fprintf(stderr, "rdfticker-host: --open will not find what this shows: %s\n", why.c_str());
  LiveSettings live;
  live.path = settings;
  live.seen = LookAtSettings(settings);
  int result = 0;
  ControlChannel control;
  if (!place.directory.empty() &&
      !OpenControl(place.directory, ControlName(recordKey), &control, &why) && !why.empty())
    fprintf(stderr, "rdfticker-host: --pause, --next and the like will not reach this: %s\n",
            why.c_str());
  // The record follows each headline shown when it lives in memory (the runtime directory) or
  // --open cannot ask for it; on disk it is written only when an --open asks (through the
  // control channel) and when the watch ends, so a poll writes nothing there.
  ShownAnswers kept;
  kept.eachHeadline = place.runtime || control.socket < 0;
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
  // --scroll: the watch ticks a column at a time, its headline staying as long as MarqueeTick says.
  double tick = options.render.scroll > 0 ? options.scrollRate : options.interval;
  long intervalMs = static_cast<long>(tick * 1000.0 + 0.5);
  if (intervalMs < 1) intervalMs = 1;
  WatchState state;
  Pace pace;
  long refusals = 0;  // commands refused from other users' processes
  Marquee marquee;            // --scroll: the headline the window moves along
  marquee.rest = MarqueeRest(options.interval, options.scrollRate);
  FeedNumberCache numbers;    // the shown feed's position, for its class
  ItemDateCache dates;        // the shown feed's items' dates, when an age is shown
  bool ages = ShowsAges(options.render);
  std::string shown;
  bool first = true;
  long printed = 0;
  std::set<std::string> causes;  // said on standard error already
  WatchForStop();
  OpenerChildren openers;  // a click's opener runs on while the watch shows on
  NewItems newItems;  // what this and earlier watches of these settings showed
  OpenNewItems(recordKey, &newItems, &why);
  if (!why.empty()) fprintf(stderr, "rdfticker-host: new items: %s\n", why.c_str());
  newItems.command.command = options.onNew;
  newItems.command.perMinute = options.onNewPerMinute;
  while (!g_stop) {
    ReapOpeners(&openers, &why);
    if (!why.empty()) fprintf(stderr, "rdfticker-host: the link clicked was not opened: %s\n", why.c_str());
    int change = TakeSettingsChange(&live, options, session, loaded, &why);
    if (change != 0)
      fprintf(stderr, "rdfticker-host: the settings changed, not taken up: %s\n", why.c_str());
    if (change == 2) {
      result = 1;
      break;
    }
    if (pace.look) {
      TickerView view = LookNext(module, options.count, options.words, &state);
      // The feed's position is one of the classes, which only a format styled by them carries.
      if (FormatRowOf(options.render.format).condition)
        view.position = ShownFeedNumber(module, options.feed, view.feedMessage ? "" : view.feed, &numbers);
      if (ages) DateShownHeadlines(module, &view, &dates, kConditionSeconds);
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
      Remember(&pace, view);
      pace.look = false;
    }
    TickerView view = Showing(pace);
    if (ages) view.now = SecondsNow();
    NoteShownItem(&newItems, &view, Clock::now(), &why);
    if (!why.empty()) fprintf(stderr, "rdfticker-host: new items: %s\n", why.c_str());
    RenderOptions render = options.render;
    TickerView marked = WithNewMark(ViewForReader(view, render), options.newMark, render.format);
    if (render.scroll > 0) render.scrollOffset = MarqueeTick(&marquee, marked, render);
    std::string line = WatchOutput(marked, render);
    NoteShown(&kept, view);
    bool headline = !view.feedMessage && !view.headlines.empty() && !view.headlines[0].message;
    link = headline ? view.headlines[0].link : "";
    // Written when the headline changes, before it is shown: a click on it finds it.
    if (kept.eachHeadline && !place.directory.empty()) WriteShown(shownRecord, &kept, "");
    if (first || line != shown) {
      if (!Emit(line + '\n', ReaderWantsUtf8(options.render))) break;
      shown = line;
      first = false;
      SayCauseOnce(module, view, &causes);
      if (options.maxLines > 0 && ++printed >= options.maxLines) break;
    }
    // One sleep until the next step is due, or until the time limit when that comes first; a
    // command or a button cuts it short and the headline it brings gets the whole time again.
    // A paused watch lets its steps pass.
    Clock::time_point wake = Clock::now() + std::chrono::milliseconds(intervalMs);
    bool limited = false, acted = false;
    WaitEnd ended = kWaitDue;
    while (!acted) {
      limited = options.maxSeconds > 0 && end <= wake;
      ended = WaitUntil(limited ? end : wake, clicks, control.socket);
      if (ended == kWaitStop || (ended == kWaitDue && limited)) break;
      if (ended == kWaitDue) {
        if (!pace.paused) {
          if (!MarqueeHolds(marquee)) Step(&pace);  // the marquee keeps its headline to the end
          break;
        }
        wake = Clock::now() + std::chrono::milliseconds(intervalMs);
        continue;
      }
      if (ended == kWaitControl) {
        std::string refused;
        ControlCommand command;
        while ((command = ReadControl(&control, &refused)) != kControlNone || !refused.empty()) {
          if (!refused.empty() && refusals++ == 0)  // a flood of them writes one line
            fprintf(stderr, "rdfticker-host: %s (further refusals are not noted)\n",
                    refused.c_str());
          else if (refused.empty() && command == kControlShown)
            WriteShown(shownRecord, &kept, control.argument);
          else if (refused.empty())
            Command(&pace, command), acted = true;
        }
        continue;
      }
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
        if (event.kind != kClickOwn) continue;
        if (event.button == 1) OpenChecked(link, "the headline shown", &openers);
        ControlCommand command = ButtonCommand(event.button);
        if (command != kControlNone) Command(&pace, command), acted = true;
      }
    }
    if (ended == kWaitStop || (ended == kWaitDue && limited)) break;
  }
  CloseControl(&control);
  // What --open finds once the watch has ended: the last headline it showed.
  if (!place.directory.empty()) WriteShown(shownRecord, &kept, "");
  CloseShownRecord(&shownRecord);
  return result;
}

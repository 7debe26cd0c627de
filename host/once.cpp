// --once: the current feed's name, its headlines and its picture, printed once (--all: every
// feed of the list in turn).
#include <chrono>
#include <cstdio>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "host/console.h"
#include "host/feed_condition.h"
#include "host/feed_number.h"
#include "host/headline_words.h"
#include "host/host.h"
#include "host/item_dates.h"
#include "host/module_copy.h"
#include "host/render.h"
#include "host/ticker_module.h"
#include "host/user_files.h"

namespace {

// The current feed with headlines 1..count (up to the first empty one) and, when asked, its
// picture. Looks again when the rotation moved on meanwhile, so name and headlines match.
TickerView LookOnce(const TickerModule& module, int count, bool withImage,
                    const HeadlineWords& words) {
  TickerView view;
  for (int attempt = 0; attempt < 3; attempt++) {
    view = TickerView();
    view.feed = FeedAnswer(module);
    view.feedMessage = IsModuleMessage(view.feed);
    if (view.feedMessage) return view;
    // Hidden headlines are passed over: the ones after them move up.
    int last = module.headline.takesNumber ? count + kHiddenRunMax : 1;
    for (int n = 1; n <= last && static_cast<int>(view.headlines.size()) < count &&
                    module.headline.function != nullptr; n++) {
      std::string answer = HeadlineAnswer(module, n);
      if (answer.empty()) break;
      Headline headline = SplitHeadline(answer);
      if (HiddenHeadline(headline, words)) continue;
      headline.number = n;
      view.headlines.push_back(Highlighted(headline, words));
      if (view.headlines.back().message) break;
    }
    if (withImage && module.image.function != nullptr)
      view.image = OneLine(TickerModuleCall(module.image, ""));
    if (FeedAnswer(module) == view.feed) return view;
  }
  return view;
}

// The picture's path as conky's ${image} can take it: as it is when it holds no white space,
// "$", "{" or "}", else a link without them to it under the user's cache place.
std::string ConkyPicturePath(const std::string& path) {
  bool plain = true;
  for (unsigned char c : path) plain = plain && c > ' ' && c != '$' && c != '{' && c != '}';
  if (plain) return path;
#ifdef _WIN32
  return path;
#else
  std::string cache = CacheDirectory();
  if (cache.empty()) return path;
  // Made and written only through a checked handle: a link planted there leads nowhere.
  std::string directory = cache + "/pictures", why;
  int dir = OpenCheckedDirectory(directory, 2, 022, true, &why);
  if (dir < 0) return path;
  size_t dot = path.rfind('.');
  std::string suffix = dot != std::string::npos && path.find('/', dot) == std::string::npos
                           ? path.substr(dot) : "";
  for (char c : suffix)
    if (c <= ' ' || c == '$' || c == '{' || c == '}') suffix.clear();
  std::string name = NameFor(path) + suffix;
  bool linked = ReplaceLinkAt(dir, directory, name, path, &why);
  close(dir);
  return linked ? directory + "/" + name : path;
#endif
}

// The view of one --once look as the reader gets it: for waybar the condition of the feed's
// copy, for conky a picture path it can take.
TickerView ForReader(const TickerModule& module, TickerView view, const Options& options) {
  const OutputFormatRow& format = FormatRowOf(options.render.format);
  // The condition and the feed's position are classes, which only a format styled by them
  // carries; each takes a report that reads every copy.
  if (format.condition) {
    view = WithCondition(view, ConditionOf(module, view.feedMessage ? "" : view.feed));
    FeedNumberCache numbers;
    view.position = ShownFeedNumber(module, options.feed, view.feedMessage ? "" : view.feed, &numbers);
  }
  if (ShowsAges(options.render) && !view.feedMessage) {
    DateHeadlines(&view, ItemDatesOf(module, view.feed));
    view.now = SecondsNow();
  }
  if (format.picture == kPictureImage && !view.image.empty() && !IsModuleMessage(view.image))
    view.image = ConkyPicturePath(view.image);
  return view;
}

// Why view shows a message, said once on standard error, when the module's report knows.
void SayCause(const TickerModule& module, const TickerView& view) {
  fputs(CauseLine(module, view).c_str(), stderr);
}

void ComplainAboutMessages(bool any) {
  // The message itself stays as the module wrote it; where to look goes to standard error,
  // which bars keep out of the way.
  if (any)
    fputs("rdfticker-host: the module answered a message; rdfticker-host --status says why\n",
          stderr);
}

// A --once run of a module that refreshes in the background would abandon, at its unload,
// the downloads its calls asked for: the picture whose path it answered would never arrive,
// at this run or the next. Its answer is out, so its output is let go (a reader waiting for
// the end of it goes on) and the run stays until the module's report shows no download
// running at two looks in a row, kLingerLook apart, at most kLingerSeconds.
const int kLingerSeconds = 35;  // the default TransferTimeout and a margin
const std::chrono::milliseconds kLingerLook(300);

}  // namespace

TickerView WithCondition(TickerView view, FeedCondition condition) {
  view.stale = condition == kConditionStale;
  view.loading = condition == kConditionLoading;
  return view;
}

void LetBackgroundDownloadsEnd(const TickerModule& module) {
  if (BackgroundDownloadsOf(module) == kBackgroundOff) return;
  fflush(stdout);
#ifdef _WIN32
  freopen("NUL", "w", stdout);
#else
  freopen("/dev/null", "w", stdout);
#endif
  Clock::time_point until = Clock::now() + std::chrono::seconds(kLingerSeconds);
  for (int idle = 0; idle < 2 && Clock::now() < until;) {
    if (WaitUntil(Clock::now() + kLingerLook, false) == kWaitStop) return;
    idle = BackgroundDownloadsOf(module) == kBackgroundRunning ? 0 : idle + 1;
  }
}

int RunOnce(const TickerModule& module, const Options& options, const Session& session) {
  // The JSON readers show one line; a picture's path has no place in it.
  const OutputFormatRow& format = FormatRowOf(options.render.format);
  bool withImage = format.picture != kPictureNone && !options.noPicture;
  if (!options.all || session.oneRun.settings.empty()) {
    TickerView view = ForReader(module, LookOnce(module, options.count, withImage, options.words), options);
    Emit(OnceOutput(ViewForReader(view, options.render), options.render),
         ReaderWantsUtf8(options.render));
    SayCause(module, view);
    ComplainAboutMessages(ViewHasMessage(view));
    return 0;
  }
  // Every feed in turn: the list of the copy's settings is read at every look, so the next
  // feed is one rewrite of it away, the module staying loaded.
  bool messages = false;
  bool line = format.object == nullptr;
  for (size_t k = 0; k < session.feeds.size(); k++) {
    std::string why;
    if (k > 0 && !RewriteCopySettings(session.oneRun, OneFeedSettings(session, session.feeds[k]),
                                      &why)) {
      fprintf(stderr, "rdfticker-host: %s\n", why.c_str());
      return 1;
    }
    TickerView view = ForReader(module, LookOnce(module, options.count, withImage, options.words), options);
    view.position = static_cast<int>(k + 1);
    // An empty line between the feeds of the line formats; the JSON ones are a line each.
    if (!Emit((k > 0 && line ? "\n" : "") +
                  OnceOutput(ViewForReader(view, options.render), options.render),
              ReaderWantsUtf8(options.render)))
      break;
    SayCause(module, view);
    messages = messages || ViewHasMessage(view);
  }
  ComplainAboutMessages(messages);
  return 0;
}

// The shown feed's condition, taken from the module's report of itself.
#include "host/feed_condition.h"

#include <cstddef>
#include <cstring>

#include "host/render.h"

namespace {

// Travels through the sink's context pointer: ConditionOf fills in the name, OnFeed the rest. The
// condition starts as current, so a feed absent from the report counts as current.
struct Wanted {
  const std::string* feed;  // the name looked for
  bool found = false;
  FeedCondition condition = kConditionCurrent;
};

void IgnoreModule(void*, const StatusModuleFacts*) {}

// Called once per reported feed. With an empty wanted name, one running copy download among the
// feeds gives loading, and stale is never given. With a name, the first feed that matches decides
// and later ones of the same name are passed over.
void OnFeed(void* context, const StatusFeedFacts* facts) {
  Wanted* wanted = static_cast<Wanted*>(context);
  // A module whose report predates the refresh record tells the copy's age alone.
  bool attempts = facts->size >= offsetof(StatusFeedFacts, copyAttempt) + sizeof(StatusAttempt);
  if (wanted->feed->empty()) {
    if (attempts && facts->copyAttempt.running) wanted->condition = kConditionLoading;
    return;
  }
  // The report's name is compared in the form OneLine gives it, the wanted name just as it was
  // passed in.
  if (wanted->found || facts->name == nullptr || OneLine(facts->name) != *wanted->feed) return;
  wanted->found = true;
  // A running download wins over stale. Otherwise a copy is stale by its own state, or when it is
  // still fresh but its last recorded attempt failed.
  if (attempts && facts->copyAttempt.running)
    wanted->condition = kConditionLoading;
  else if (facts->copyState == kStatusCopyStale ||
           (attempts && facts->copyState == kStatusCopyFresh && facts->copyAttempt.recorded &&
            facts->copyAttempt.failed))
    wanted->condition = kConditionStale;
}

struct Cause {
  const std::string* feed;  // the name looked for
  bool found = false;
  std::string text;         // what the report says of its message
};

// What a copy's message is owed to, by the report's cause.
const char* CopyCause(int cause) {
  switch (cause) {
    case kStatusCauseCannotOpen: return "the copy cannot be opened";
    case kStatusCauseEmpty: return "the copy is empty";
    case kStatusCauseUnread: return "nothing of the copy could be read";
    case kStatusCauseNoItem: return "the copy holds no item";
    case kStatusCauseUnclosed: return "the first title is not closed within the bytes read";
    // A cause not listed here reads as none, and CauseLine then gives no line.
    default: return "";
  }
}

// The first explanation that holds wins: offline, then the failed attempt's own outcome, then the
// message's cause. A failed attempt with an empty outcome falls through to the last. When none
// holds, the text stays empty.
void OnFeedCause(void* context, const StatusFeedFacts* facts) {
  Cause* cause = static_cast<Cause*>(context);
  if (cause->found || facts->name == nullptr || OneLine(facts->name) != *cause->feed) return;
  cause->found = true;
  // Each fact only from a module whose report holds it.
  bool attempts = facts->size >= offsetof(StatusFeedFacts, copyAttempt) + sizeof(StatusAttempt);
  // The size test must stay left of the &&, so that copyOffline is not read from shorter facts.
  bool offline = facts->size >= offsetof(StatusFeedFacts, copyProbe) + sizeof(const char*) &&
                 facts->copyOffline;
  if (offline) {
    std::string probe = facts->copyProbe != nullptr ? OneLine(facts->copyProbe) : "";
    cause->text = probe.empty() ? "the system says it is not connected to a network"
                                : "connection check to " + probe +
                                      " failed; set ProbeAddress= for feeds on this machine";
  } else if (attempts && facts->copyAttempt.recorded && facts->copyAttempt.failed &&
             facts->copyAttempt.outcome != nullptr && facts->copyAttempt.outcome[0] != '\0') {
    cause->text = OneLine(facts->copyAttempt.outcome);
  } else if (facts->headlineState == kStatusHeadlineMessage) {
    cause->text = CopyCause(facts->messageCause);
  }
}

// Shared by both passes of BackgroundDownloadsOf; running is only ever raised, so one busy feed is
// enough.
struct Downloads {
  bool background = false;
  bool running = false;
};

void OnModule(void* context, const StatusModuleFacts* facts) {
  // Named in the options, among others, only when it is on.
  static const char kOn[] = "RefreshInBackground=1";
  const char* options = facts->options != nullptr ? facts->options : "";
  bool on = false;
  // Only a whole word counts: "RefreshInBackground=10" fails because a 0 follows the match, and
  // the search goes on one character further.
  for (const char* at = strstr(options, kOn); at != nullptr && !on; at = strstr(at + 1, kOn)) {
    char after = at[sizeof kOn - 1];
    // The test for the start of the string comes first, so at[-1] never reads before it.
    on = (at == options || at[-1] == ' ') && (after == '\0' || after == ' ');
  }
  static_cast<Downloads*>(context)->background = on;
}

void OnFeedDownloads(void* context, const StatusFeedFacts* facts) {
  if (facts->size < offsetof(StatusFeedFacts, pictureAttempt) + sizeof(StatusAttempt)) return;
  if (facts->copyAttempt.running || facts->pictureAttempt.running)
    static_cast<Downloads*>(context)->running = true;
}

}  // namespace

// Without a report function onFeed is never called and the context keeps its defaults. Callers
// read their context as soon as this returns, and the sink lives on this stack, so the callbacks
// must run inside the report call.
void ReportEachFeed(const TickerModule& module, void* context,
                    void (*onFeed)(void* context, const StatusFeedFacts* facts)) {
  if (module.report == nullptr) return;
  StatusSink sink;
  sink.size = sizeof sink;
  sink.context = context;
  sink.feedsWanted = 1000;
  sink.module = IgnoreModule;
  sink.feed = onFeed;
  module.report(&sink);
}

std::string MessageCauseOf(const TickerModule& module, const std::string& feed) {
  if (module.report == nullptr || feed.empty()) return "";
  Cause cause;
  cause.feed = &feed;
  ReportEachFeed(module, &cause, OnFeedCause);
  return cause.text;
}

// Empty unless the view has a message, that message is not the feed's own (feedMessage), and the
// report gives a cause for it.
std::string CauseLine(const TickerModule& module, const TickerView& view) {
  if (!ViewHasMessage(view) || view.feedMessage) return "";
  std::string cause = MessageCauseOf(module, view.feed);
  return cause.empty() ? "" : "rdfticker-host: " + OneLine(view.feed) + ": " + cause + "\n";
}

BackgroundDownloads BackgroundDownloadsOf(const TickerModule& module) {
  if (module.report == nullptr) return kBackgroundOff;
  Downloads downloads;
  StatusSink sink;
  sink.size = sizeof sink;
  sink.context = &downloads;
  // The module's facts alone tell whether it refreshes in the background; the feeds' (which
  // read every copy) are asked for only then.
  sink.feedsWanted = 0;
  sink.module = OnModule;
  sink.feed = OnFeedDownloads;
  module.report(&sink);
  if (!downloads.background) return kBackgroundOff;
  sink.feedsWanted = 1000;
  module.report(&sink);
  // The second report ran OnModule again and overwrote background, so a setting turned off between
  // the two still gives off.
  if (!downloads.background) return kBackgroundOff;
  return downloads.running ? kBackgroundRunning : kBackgroundIdle;
}

// An empty feed name asks about all reported feeds at once; a module without a report counts as
// current.
FeedCondition ConditionOf(const TickerModule& module, const std::string& feed) {
  if (module.report == nullptr) return kConditionCurrent;
  Wanted wanted;
  wanted.feed = &feed;
  ReportEachFeed(module, &wanted, OnFeed);
  return wanted.condition;
}

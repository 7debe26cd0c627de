// The --status report. The loaded module reports on itself through its ReportStatus export
// (plugin/status_report.h), so paths, options, copies and messages come out as the module forms,
// reads and answers them; no data function is called: nothing is fetched, no rotation moves.
// The host only lays the facts out, every text from a file made visible.
#include "host/status.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/render.h"
#include "plugin/status_report.h"

namespace {

const int kFeedsShown = 100;        // a report for people; more feeds are only counted
const size_t kHeadlineShown = 100;  // characters of a headline shown as a sample
#ifdef _WIN32
const bool kCodePage = true;  // the console shows the ANSI code page the module answers in
#else
const bool kCodePage = false;
#endif

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string Minutes(int64_t minutes) {
  return std::to_string(minutes) + (minutes == 1 || minutes == -1 ? " minute" : " minutes");
}

// Text from a file or the settings, fit for one line of the report.
std::string Shown(const std::string& text) { return VisibleText(OneLine(text), kCodePage); }

// A file name or a link target: every byte kept but control bytes, which are made visible.
std::string ShownName(const std::string& text) { return VisibleText(text, kCodePage); }

std::string Text(const char* text) { return text ? text : ""; }

#ifdef _WIN32
bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, NULL);
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string LinkNote(const std::string&) { return ""; }

// "readable", or why the file cannot be read.
std::string Readability(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file != nullptr) {
    fclose(file);
    return "readable";
  }
  return errno == ENOENT ? "absent" : std::string("cannot be read: ") + strerror(errno);
}
#else
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string FullPath(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  if (full == nullptr) return path;
  std::string text = full;
  free(full);
  return text;
}

bool IsSeparator(char c) { return c == '/'; }

// " (a link to target)" when path is a symbolic link.
std::string LinkNote(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
  char target[4096];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return " (a link)";
  return " (a link to " + ShownName(std::string(target, static_cast<size_t>(n))) + ")";
}

// "readable", or why the file cannot be read; tried without blocking on a FIFO.
std::string Readability(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    close(fd);
    return "readable";
  }
  return errno == ENOENT ? "absent" : std::string("cannot be read: ") + strerror(errno);
}
#endif

void Line(std::string* report, const std::string& label, const std::string& value) {
  std::string padded = label + ":";
  if (padded.size() < 17) padded.resize(17, ' ');
  *report += padded + " " + value + "\n";
}

// What the module reported, in the order it came.
struct Collected {
  std::string* report;
  bool stop = false;  // the module knows no settings file: nothing more to say
  bool cacheUnusable = false;  // no cache directory serves: no copy can be stored
  std::string writeError;      // what a download answers then
};

// Whether record (of size bytes) reaches as far as the field that ends at end.
template <typename Record>
bool Holds(const Record* record, size_t end) { return record->size >= end; }

// A count of bytes as people write it: "10,240".
std::string Bytes(unsigned long long count) {
  std::string digits = std::to_string(count), text;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

void ModuleFacts(void* context, const StatusModuleFacts* m) {
  Collected* c = static_cast<Collected*>(context);
  std::string* report = c->report;
  std::string settings = Text(m->settingsPath);
  if (settings.empty()) {
    Line(report, "settings file", "none: the module's path is too long to derive one");
    c->stop = true;
    return;
  }
  bool readable = m->settingsState == kStatusFileReadable;
  std::string link = m->settingsLink == nullptr ? ""
                     : m->settingsLink[0] == '\0' ? " (a link)"
                                                  : " (a link to " + ShownName(m->settingsLink) + ")";
  std::string why = Text(m->settingsWhy);
  Line(report, "settings file",
       ShownName(settings) + link + ": " +
           (readable ? "readable" : why == "absent" ? why : "cannot be read: " + why));
  Line(report, "options", Text(m->options));
  std::string probe = Text(m->probeAddress);
  Line(report, "probe address",
       !probe.empty() ? Shown(probe) + " (checked before a download, the answer kept 2 minutes)"
                      : std::string("none (ProbeAddress= is empty: no check before a download)"));
  *report += "                  options take effect when the module is next loaded, feed entries "
             "at once\n";
  if (m->numStreams <= 0) {
    Line(report, "shows",
         Quote(Text(m->configurationMessage)) + ": " +
             (readable ? "NumStreams in [Ticker Options] is missing or below 1"
                       : "the settings file cannot be read"));
  }
  std::string usual = ShownName(Text(m->cacheUsual));
  c->cacheUnusable = m->cacheState == kStatusCacheUnusable;
  c->writeError = Text(m->writeError);
  std::string refusal =
      Holds(m, offsetof(StatusModuleFacts, cacheRefusal) + sizeof(const char*))
          ? ShownName(Text(m->cacheRefusal))
          : "";
  if (m->cacheState == kStatusCacheUnusable)
    Line(report, "cache directory",
         usual + ": not usable (" +
             (refusal.empty() ? "it must be a directory of your own that nobody else may write"
                              : refusal) +
             "): downloads answer " + Quote(Text(m->writeError)));
  else if (m->cacheState == kStatusCacheElsewhere)
    Line(report, "cache directory", ShownName(Text(m->cacheUsed)) + ": usable (" + usual +
                                        " is someone else's, so the user's cache place serves)");
  else
    Line(report, "cache directory",
         usual + (m->cacheState == kStatusCacheMade ? ": usable (made just now)" : ": usable"));
  std::string timeout = Quote(Text(m->timeoutMessage));
  std::string held =
      m->lockState == kStatusLockRefused ? "cannot be opened: every call answers " + timeout
      : (m->lockState == kStatusLockHeld ? std::string("held by a call right now") : "free") +
            "; a call that waits for it more than " + std::to_string(m->lockWaitSeconds) +
            " seconds answers " + timeout;
  Line(report, "lock", ShownName(Text(m->lockPlace)) + ": " + held);
}

// A span of time for the report: seconds up to two minutes, else whole minutes.
std::string Span(long long seconds) {
  return seconds <= 120 ? std::to_string(seconds) + " s" : Minutes(seconds / 60);
}

// The last download of a copy or picture, as its refresh record tells every process of the
// user; nothing from a module that does not report it.
void ReportAttempt(std::string* report, const char* label, const StatusFeedFacts* f,
                   const StatusAttempt* attempt, const char* file) {
  if (f->size < offsetof(StatusFeedFacts, pictureAttempt) + sizeof(StatusAttempt)) return;
  std::string said = attempt->recorded
                         ? Span(attempt->secondsAgo) + " ago: " + Shown(Text(attempt->outcome))
                         : std::string("none recorded for this address");
  if (attempt->retrySeconds > 0) {
    // What ends the hold: what failed changing, or its record going (a missing copy's
    // deletion would change nothing).
    bool offline = attempt == &f->copyAttempt &&
                   Holds(f, offsetof(StatusFeedFacts, copyProbe) + sizeof(const char*)) &&
                   f->copyOffline;
    std::string record = file != nullptr && file[0] != '\0'
                             ? "deleting " + ShownName(std::string(file) + ".~tags")
                             : std::string("deleting its .~tags record");
    said += "; no process of this user tries again for " + Span(attempt->retrySeconds) + " (" +
            (offline ? "emptying or changing ProbeAddress" : "a change of the address") +
            " or " + record + " ends that)";
  }
  if (attempt->running)
    said += "; a download began " + Span(attempt->runningSeconds) + " ago and is running";
  Line(report, label, said);
}

// What SkipFailingFeeds=1 makes of a failing feed; nothing from a module that does not say.
void ReportSkip(std::string* report, const StatusFeedFacts* f) {
  if (!Holds(f, offsetof(StatusFeedFacts, skipShown) + sizeof(int))) return;
  std::string hold = f->copyAttempt.retrySeconds > 0
                         ? " for " + Span(f->copyAttempt.retrySeconds) + ", while the failure holds"
                         : std::string(" while the failure holds");
  if (f->skipState == kStatusSkipPassed)
    Line(report, "  rotation", "skipped (SkipFailingFeeds=1): feed " +
                                   std::to_string(f->skipShown) + " takes its turn" + hold);
  else if (f->skipState == kStatusSkipKept)
    Line(report, "  rotation",
         "not skipped (SkipFailingFeeds=1): no other feed has a copy to show in its place");
}

void FeedFacts(void* context, const StatusFeedFacts* f) {
  Collected* c = static_cast<Collected*>(context);
  if (c->stop) return;
  std::string* report = c->report;
  Line(report, "feed " + std::to_string(f->number), Quote(Shown(Text(f->name))));
  if (!f->entryPresent) {
    Line(report, "  shows", Quote(Text(f->name)) + " as its name: " + Text(f->key) +
                                " is missing from [Feed List]");
    return;
  }
  // What the module adds to the first form of the record, when it does.
  bool told = Holds(f, offsetof(StatusFeedFacts, copyBytes) + sizeof(long long));
  std::string address = Text(f->address);
  Line(report, "  address", !address.empty() ? Shown(address)
                            : told && f->addressSeparated
                                ? "none: the entry's address is empty"
                                : "none: the entry has no '|' before an address");
  if (f->copyState == kStatusCopyUnnamed) {
    Line(report, "  copy", c->cacheUnusable
                               ? "none: no cache directory serves, so a download answers " +
                                     Quote(c->writeError)
                               : std::string("none: its path would be too long, so it cannot be "
                                             "stored"));
    return;
  }
  Line(report, "  cache file", ShownName(Text(f->cacheFile)));
  ReportAttempt(report, "  last attempt", f, &f->copyAttempt, f->cacheFile);
  if (f->copyState == kStatusCopyMissing && told && f->copyAttempt.failed) {
    std::string failure = Text(f->copyFailureMessage);
    Line(report, "  state", "missing: the last download came to " +
                                Shown(Text(f->copyAttempt.outcome)) + ", so the ticker shows " +
                                Quote(failure.empty() ? Text(f->missingMessage) : failure) +
                                " until a download succeeds");
    ReportSkip(report, f);
    return;
  }
  if (f->copyState == kStatusCopyMissing) {
    Line(report, "  state",
         "missing: the next look downloads it; if that fails the ticker shows " +
             Quote(Text(f->missingMessage)));
    return;
  }
  if (f->copyState == kStatusCopyFresh)
    Line(report, "  state", "fresh, " + Minutes(f->ageMinutes) +
                                " old (fetched again when older than " +
                                Minutes(f->downloadInterval) + ")");
  else
    Line(report, "  state", "stale, " + Minutes(f->ageMinutes) +
                                " old: the next look fetches it again, and shows this copy when "
                                "that fails");
  std::string message = Quote(Text(f->message));
  // What was read: the window, or the whole copy when it is shorter.
  std::string bytes =
      told && f->copyBytes >= 0 && static_cast<unsigned long long>(f->copyBytes) < f->windowBytes
          ? "copy's " + Bytes(static_cast<unsigned long long>(f->copyBytes)) + " bytes"
          : "first " + Bytes(f->windowBytes) + " bytes";
  if (f->headlineState == kStatusHeadlineMessage) {
    switch (f->messageCause) {
      case kStatusCauseCannotOpen:
        Line(report, "  shows", message + ": the copy cannot be opened");
        return;
      case kStatusCauseEmpty:
        Line(report, "  shows", message + ": the copy is empty, until it turns stale and is "
                                          "fetched again");
        return;
      case kStatusCauseUnread:
        Line(report, "  shows", message + ": nothing of the copy could be read");
        return;
      case kStatusCauseNoItem:
        Line(report, "  shows", message + ": the " + bytes +
                                    (f->modern ? " hold no <item> and no <entry>" : " hold no <item>") +
                                    (told && f->modernWouldRead
                                         ? "; it looks like an Atom feed or a JSON Feed, which "
                                           "ModernFeeds=1 in [Ticker Options] reads"
                                         : ""));
        break;
      case kStatusCauseUnclosed:
        Line(report, "  shows", message + ": the first item's <title> is not closed within "
                                          "the " + bytes);
        break;
      default:
        Line(report, "  shows", message);
    }
  } else if (f->headlineState == kStatusHeadlineNone) {
    Line(report, "  shows", f->modern ? "nothing: no item has a title"
                                      : "nothing: no <title> after the first item");
  } else if (f->headlineState == kStatusHeadlineFound) {
    Line(report, "  headline 1", Quote(CutToWidth(Shown(Text(f->headline)), kHeadlineShown)));
  }
  bool pictureMessage = f->size >= offsetof(StatusFeedFacts, pictureMessage) + sizeof(const char*) &&
                        f->pictureState == kStatusPictureMessage;
  if (pictureMessage) {
    Line(report, "  picture", "none: GetImage answers " + Quote(Text(f->pictureMessage)));
    return;
  }
  std::string picture = OneLine(Text(f->picture));
  if (f->pictureState == kStatusPictureNone || picture.empty()) {
    Line(report, "  picture", "none: the copy names none, GetImage answers " +
                                  Quote(Text(f->noImageMessage)));
    return;
  }
  Line(report, "  picture", Shown(picture));
  if (f->pictureState == kStatusPictureUnnamed) {
    Line(report, "  picture file", "none: its path cannot be formed, GetImage answers the empty text");
    return;
  }
  bool pictureFailed = f->pictureState == kStatusPictureNotFetched &&
                       Holds(f, offsetof(StatusFeedFacts, pictureAttempt) + sizeof(StatusAttempt)) &&
                       f->pictureAttempt.recorded;
  Line(report, "  picture file",
       ShownName(Text(f->pictureFile)) +
           (f->pictureState == kStatusPicturePresent ? std::string(" (present)")
            : pictureFailed
                ? " (not there: its last fetch came to " + Shown(Text(f->pictureAttempt.outcome)) +
                      "; GetImage answers the path all the same)"
                : std::string(" (not fetched yet: GetImage fetches it once and answers the path "
                              "even when that fails)")));
  ReportAttempt(report, "  picture fetch", f, &f->pictureAttempt, f->pictureFile);
}

}  // namespace

int StatusReport(const StatusModule& found, std::string* report) {
  report->clear();
  if (found.path.empty()) {
    Line(report, "module", "none found; looked for:");
    for (const std::string& place : found.candidates) *report += "    " + ShownName(place) + "\n";
    return 1;
  }
  std::string where = found.named ? "named with --module" : "the first of the default places";
  std::string full = FullPath(found.path);
  Line(report, "module", ShownName(full) + " (" + where + ")");
  if (!found.named) {
    for (const std::string& place : found.candidates)
      *report += "    " + ShownName(place) + (PathExists(place) ? " (present)" : " (absent)") + "\n";
  }
  if (found.module == nullptr) {
    // No module to ask: its settings file by the module's own rule, as it would read it.
    std::vector<char> settings(full.size() + 5);
    if (SettingsPathFor(full.c_str(), IsSeparator, settings.data(), settings.size()) == 0)
      Line(report, "settings file", ShownName(settings.data()) + LinkNote(settings.data()) + ": " +
                                        Readability(settings.data()));
    Line(report, "loaded", "no: " + found.error);
    return 1;
  }
  if (found.module->report == nullptr) {
    Line(report, "loaded", "yes, but it gives no report of itself (it exports no ReportStatus)");
    return 0;
  }
  Collected collected;
  collected.report = report;
  StatusSink sink;
  sink.size = sizeof sink;
  sink.context = &collected;
  sink.feedsWanted = kFeedsShown;
  sink.module = ModuleFacts;
  sink.feed = FeedFacts;
  int streams = found.module->report(&sink);
  if (streams < 0) {
    Line(report, "loaded", "yes, but it could not report (memory was short)");
    return 0;
  }
  if (!collected.stop && streams > kFeedsShown)
    *report += "... and " + std::to_string(streams - kFeedsShown) + " more feeds\n";
  return 0;
}

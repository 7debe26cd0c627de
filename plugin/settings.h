// The settings file beside the module: its path, the options read at load and written back at
// unload, and the rotation clock. The feed entries are looked up in plugin/feed_list.h.
#pragma once

#include <cstddef>

#include "base/errors.h"
#include "platform/platform.h"

// The settings file sits wherever the host installed the module: PATH_MAX on POSIX. The
// Windows adapter answers no module path beyond 259 characters, as its system call does.
const size_t kSettingsPathCapacity = 4096;

extern const char kOptionsSection[];  // "Ticker Options"

// The keys of kOptionsSection the module reads, one row each of kTickerOptions.
enum class TickerOption {
  kNumStreams,
  kChangeEvery,
  kDownloadInterval,
  kConnectTimeout,
  kStallTimeout,
  kTransferTimeout,
  kProbeAddress,
  kModernFeeds,
  kFeedWindow,
  kRefreshInBackground,
  kSkipFailingFeeds,
  kCount
};

// One option: its key and the value read where the file has none.
struct TickerOptionRow {
  const char* name;  // the key in kOptionsSection
  int fallback;      // the default of a number; ProbeAddress's default is an address, and
                     // FeedWindow's the reading's window
};

// The options' rows, in TickerOption's order: the settings reader and the report name each
// option from here.
extern const TickerOptionRow kTickerOptions[static_cast<int>(TickerOption::kCount)];

// The key of option.
const char* OptionName(TickerOption option);

// The options as read at load.
struct TickerSettings {
  char settingsPath[kSettingsPathCapacity]; // the settings file beside the module; empty if unknown
  bool settingsPathKnown;                   // false when the module's own path was not found
  int numStreams;                           // number of configured feeds
  int changeEvery;                          // seconds a feed stays current
  int downloadInterval;                     // minutes a cached copy stays fresh
  int modernFeeds;                          // 1: every item, Atom, clean text, conditional requests
  int refreshInBackground;                  // 1: stale copies answered at once, downloads on a
                                            // worker thread; 0: downloads within the data call
  int skipFailingFeeds;                     // 1: a feed that would answer its failure gives its
                                            // turn to the next feed that can answer
};

// How many feeds after a failing one the rotation looks at for one to give its turn to: the
// look runs under the system-wide lock, and a list of thousands stays cheap.
const int kSkipReach = 64;

// What the rotation makes of feed k with SkipFailingFeeds=1.
struct FeedSkip {
  int shown;            // the feed that takes k's turn; k itself when k keeps it
  TickerError failure;  // the failure k's missing copy answers now; kNone when it has a copy,
                        // or none that a failure holds back from a download
};

struct TickerState;

// Writes into area (size bytes) the settings path for the module file at modulePath: the three
// characters after the last full stop of the file name become "ini"; a shorter extension is
// replaced by "ini" and a name without one gets ".ini". Returns 0, or 1 when it does not fit.
int DeriveSettingsPath(const char* modulePath, char* area, size_t size);

// Sets settingsPath from the module containing `module` and reads numStreams, changeEvery,
// downloadInterval, the fetcher's connectTimeout, stallTimeout, transferTimeout (below 1: the
// default) and probeAddress, refreshInBackground (any value but 1 reads as 0), and
// modernFeeds (any value but 1 reads as 0), which chooses the
// reader. When the module's path is unknown or does not fit, settingsPath is empty and nothing
// is read (numStreams stays 0).
void ReadOptions(TickerState* ts, const void* module);

// The FeedWindow option, read at load: bytes of a copy that are read, terminator included,
// held to 10,240..8,388,608; its default is the reader's window (10,240 for the plain reading,
// 8,388,608 for the modern one).
size_t FeedWindow(const TickerSettings* settings, size_t readerWindow);

// Adds downloadInterval to the settings file when the file holds no such key; a value there is
// left as it is. Returns 0 when the key is in the file afterwards, 1 otherwise.
int WriteBackOptions(const TickerSettings* settings);

// Feed k as the rotation sees it with SkipFailingFeeds=1, into *skip: k fails when its copy is
// missing and its last download failed within the failure hold (its refresh record, shared by
// every process of the user, says so); a failing k gives its turn to the first of the next
// kSkipReach feeds that can answer (one with a copy, or one no failure holds back) when one of
// them has a copy, else keeps it. Reads the cache directory and the records only: nothing is
// downloaded. The option's value is not looked at.
void PassFailingFeed(TickerState* ts, int k, FeedSkip* skip);

// Where a data call stands in a host's look at the current feed: starting it (GetTitle, which a
// host calls before the headlines of the same feed) or within it (the headlines, the picture).
enum class CallLook { kStarts, kWithin };

// Moves currentFeed on by one when changeEvery seconds have passed since lastChange; a clock
// that stands before lastChange (set back) starts the current feed's turn again from now. With
// SkipFailingFeeds=1, a feed the rotation has just moved to, or the current one when the call
// starts a look, gives its turn to the feed PassFailingFeed names, whose turn starts now; within
// a look the feed stays.
void AdvanceFeed(TickerState* ts, CallLook look);

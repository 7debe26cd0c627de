// The settings file beside the module: its path, the options read at load and written back at
// unload, and the rotation clock. The feed entries are looked up in plugin/feed_list.h.
#pragma once

#include <cstddef>

#include "base/errors.h"
#include "fetch/fetch.h"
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

// Writes into area (size bytes) the settings path for the module file at modulePath: the three
// characters after the last full stop of the file name become "ini"; a shorter extension is
// replaced by "ini" and a name without one gets ".ini". Returns 0, or 1 when it does not fit.
int DeriveSettingsPath(const char* modulePath, char* area, size_t size);

// Sets settings->settingsPath from the module containing `module` and reads numStreams,
// changeEvery, downloadInterval, refreshInBackground, modernFeeds and skipFailingFeeds (any
// value but 1 reads as 0 for the last three), and the fetcher's connectTimeout, stallTimeout,
// transferTimeout (below 1: the default) and probeAddress. When the module's path is unknown or does not fit, settingsPath is empty and nothing
// is read (numStreams stays 0).
void ReadOptions(TickerSettings* settings, Fetcher* fetcher, const void* module);

// The FeedWindow option, read at load: bytes of a copy that are read, terminator included,
// held to 10,240..8,388,608; its default is the reader's window (10,240 for the plain reading,
// 8,388,608 for the modern one).
size_t FeedWindow(const TickerSettings* settings, size_t readerWindow);

// Adds downloadInterval to the settings file when the file holds no such key; a value there is
// left as it is. Returns 0 when the key is in the file afterwards, 1 otherwise.
int WriteBackOptions(const TickerSettings* settings);

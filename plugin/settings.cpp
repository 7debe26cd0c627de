// Settings path, options and the rotation clock.
#include "plugin/settings.h"

#include <cstring>

#include "base/bounded.h"
#include "plugin/settings_path.h"
#include "plugin/ticker_state.h"

const char kOptionsSection[] = "Ticker Options";

int DeriveSettingsPath(const char* modulePath, char* area, size_t size) {
  return SettingsPathFor(modulePath, IsPathSeparator, area, size);
}

void ReadOptions(TickerState* ts, const void* module) {
  TickerSettings* settings = &ts->settings;
  Fetcher* fetcher = &ts->fetcher;
  char modulePath[kSettingsPathCapacity];
  settings->settingsPathKnown =
      ModuleFilePath(module, modulePath, sizeof modulePath) == 0 &&
      DeriveSettingsPath(modulePath, settings->settingsPath, kSettingsPathCapacity) == 0;
  if (!settings->settingsPathKnown) {
    // No settings of ours: a relative name such as "ERROR" would let whoever may write the
    // host's working directory choose the feeds. numStreams stays 0, so every data call
    // answers the configuration message.
    settings->settingsPath[0] = '\0';
    return;
  }
  const char* file = settings->settingsPath;
  settings->numStreams = ProfileReadInt(kOptionsSection, "NumStreams", 0, file);
  settings->changeEvery = ProfileReadInt(kOptionsSection, "ChangeEvery", 5, file);
  settings->downloadInterval = ProfileReadInt(kOptionsSection, "DownloadInterval", 60, file);
  // The transfer runs with the system-wide lock held, so its limits stay bounded.
  fetcher->connectTimeout = ProfileReadInt(kOptionsSection, "ConnectTimeout", 10, file);
  fetcher->stallTimeout = ProfileReadInt(kOptionsSection, "StallTimeout", 20, file);
  fetcher->transferTimeout =
      ProfileReadInt(kOptionsSection, "TransferTimeout", kDefaultTransferTimeout, file);
  if (fetcher->transferTimeout < 1) fetcher->transferTimeout = kDefaultTransferTimeout;
  // "ProbeAddress=" turns the probe off; without the key the default address is probed.
  if (ProfileReadString(kOptionsSection, "ProbeAddress", "", fetcher->probeAddress,
                        kAddressCapacity, file) == 0 &&
      !ProfileKeyPresent(kOptionsSection, "ProbeAddress", file))
    CopyText(fetcher->probeAddress, kAddressCapacity, kDefaultProbeAddress);
  settings->modernFeeds = ProfileReadInt(kOptionsSection, "ModernFeeds", 0, file) == 1 ? 1 : 0;
  ts->reader = settings->modernFeeds ? &kModernReader : &kPlainReader;
  settings->refreshInBackground =
      ProfileReadInt(kOptionsSection, "RefreshInBackground", 0, file) == 1 ? 1 : 0;
}

size_t FeedWindow(const TickerSettings* settings, size_t readerWindow) {
  if (!settings->settingsPathKnown) return kCacheTextCapacity;
  int fallback = static_cast<int>(readerWindow);
  int window = ProfileReadInt(kOptionsSection, "FeedWindow", fallback, settings->settingsPath);
  if (window < static_cast<int>(kCacheTextCapacity)) return kCacheTextCapacity;
  if (window > static_cast<int>(kLargestWindow)) return kLargestWindow;
  return static_cast<size_t>(window);
}

int WriteBackOptions(const TickerSettings* settings) {
  // Without the module's own path there is no settings file of ours: "ERROR" would name a
  // file in whatever directory the host happens to run in.
  if (!settings->settingsPathKnown) return 1;
  char value[16];
  FormatText(value, sizeof value, "%d", settings->downloadInterval);
  // Only an absent key is written: a value in the file, the user's edit made while the host ran
  // included, is theirs to keep.
  return ProfileAddString(kOptionsSection, "DownloadInterval", value, settings->settingsPath);
}

void AdvanceFeed(TickerState* ts) {
  FileTime now = CurrentFileTime();
  // A clock set back before the last change restarts the turn from now: measured against the
  // old deadline, the feed would stay for as long as the clock was set back.
  if (now < ts->lastChange) {
    ts->lastChange = now;
    return;
  }
  // A negative interval would put the deadline beyond the clock's range and stop the rotation
  // for good; it counts as 0.
  int64_t every = ts->settings.changeEvery > 0 ? ts->settings.changeEvery : 0;
  FileTime deadline =
      ts->lastChange + static_cast<uint64_t>(every * static_cast<int64_t>(kTicksPerSecond));
  if (now < deadline) return;
  ts->lastChange = now;
  ts->currentFeed = ts->currentFeed == ts->settings.numStreams ? 1 : ts->currentFeed + 1;
}

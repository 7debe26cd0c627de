// Settings path, options and the rotation clock.
#include "plugin/settings.h"

#include <cstring>

#include "base/bounded.h"
#include "plugin/status_report.h"

const char kOptionsSection[] = "Ticker Options";
const char kDefaultProbeAddress[] = "http://example.com/";

int DeriveSettingsPath(const char* modulePath, char* area, size_t size) {
  return SettingsPathFor(modulePath, IsPathSeparator, area, size);
}

void ReadOptions(TickerState* ts, const void* module) {
  char modulePath[kSettingsPathCapacity];
  ts->SettingsPathKnown =
      ModuleFilePath(module, modulePath, sizeof modulePath) == 0 &&
      DeriveSettingsPath(modulePath, ts->SettingsPath, kSettingsPathCapacity) == 0;
  if (!ts->SettingsPathKnown) {
    // No settings of ours: a relative name such as "ERROR" would let whoever may write the
    // host's working directory choose the feeds. NumStreams stays 0, so every data call
    // answers the configuration message.
    ts->SettingsPath[0] = '\0';
    return;
  }
  ts->NumStreams = ProfileReadInt(kOptionsSection, "NumStreams", 0, ts->SettingsPath);
  ts->ChangeEvery = ProfileReadInt(kOptionsSection, "ChangeEvery", 5, ts->SettingsPath);
  ts->DownloadInterval = ProfileReadInt(kOptionsSection, "DownloadInterval", 60, ts->SettingsPath);
  // The transfer runs with the system-wide lock held, so its limits stay bounded.
  ts->ConnectTimeout = ProfileReadInt(kOptionsSection, "ConnectTimeout", 10, ts->SettingsPath);
  ts->StallTimeout = ProfileReadInt(kOptionsSection, "StallTimeout", 20, ts->SettingsPath);
  ts->TransferTimeout = ProfileReadInt(kOptionsSection, "TransferTimeout", kDefaultTransferTimeout,
                                       ts->SettingsPath);
  if (ts->TransferTimeout < 1) ts->TransferTimeout = kDefaultTransferTimeout;
  // "ProbeAddress=" turns the probe off; without the key the default address is probed.
  if (ProfileReadString(kOptionsSection, "ProbeAddress", "", ts->ProbeAddress, kAddressCapacity,
                        ts->SettingsPath) == 0 &&
      !ProfileKeyPresent(kOptionsSection, "ProbeAddress", ts->SettingsPath))
    CopyText(ts->ProbeAddress, kAddressCapacity, kDefaultProbeAddress);
  ts->ModernFeeds = ProfileReadInt(kOptionsSection, "ModernFeeds", 0, ts->SettingsPath) == 1 ? 1 : 0;
}

size_t FeedWindow(TickerState* ts) {
  if (!ts->SettingsPathKnown) return kCacheTextCapacity;
  int fallback = static_cast<int>(ts->ModernFeeds ? kModernWindow : kCacheTextCapacity);
  int window = ProfileReadInt(kOptionsSection, "FeedWindow", fallback, ts->SettingsPath);
  if (window < static_cast<int>(kCacheTextCapacity)) return kCacheTextCapacity;
  if (window > static_cast<int>(kLargestWindow)) return kLargestWindow;
  return static_cast<size_t>(window);
}

int WriteBackOptions(TickerState* ts) {
  // Without the module's own path there is no settings file of ours: "ERROR" would name a
  // file in whatever directory the host happens to run in.
  if (!ts->SettingsPathKnown) return 1;
  char value[16];
  FormatText(value, sizeof value, "%d", ts->DownloadInterval);
  // Only an absent key is written: a value in the file, the user's edit made while the host ran
  // included, is theirs to keep.
  return ProfileAddString(kOptionsSection, "DownloadInterval", value, ts->SettingsPath);
}

void AdvanceFeed(TickerState* ts) {
  FileTime now = CurrentFileTime();
  // A negative interval would put the deadline beyond the clock's range and stop the rotation
  // for good; it counts as 0.
  int64_t every = ts->ChangeEvery > 0 ? ts->ChangeEvery : 0;
  FileTime deadline = ts->LastChange + static_cast<uint64_t>(every * static_cast<int64_t>(kTicksPerSecond));
  if (now < deadline) return;
  ts->LastChange = now;
  ts->CurrentFeed = ts->CurrentFeed == ts->NumStreams ? 1 : ts->CurrentFeed + 1;
}

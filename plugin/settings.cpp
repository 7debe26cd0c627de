// Settings path and the options read at load and written back at unload.
#include "plugin/settings.h"

#include <cstring>

#include "base/bounded.h"
#include "cache/cache.h"
#include "plugin/settings_path.h"

const char kOptionsSection[] = "Ticker Options";

const TickerOptionRow kTickerOptions[static_cast<int>(TickerOption::kCount)] = {
    {"NumStreams", 0},
    {"ChangeEvery", 5},
    {"DownloadInterval", 60},
    {"ConnectTimeout", 10},
    {"StallTimeout", 20},
    {"TransferTimeout", kDefaultTransferTimeout},
    {"ProbeAddress", 0},
    {"ModernFeeds", 0},
    {"FeedWindow", 0},
    {"RefreshInBackground", 0},
    {"SkipFailingFeeds", 0},
};

const char* OptionName(TickerOption option) {
  return kTickerOptions[static_cast<int>(option)].name;
}

// The number option reads from file, or its default.
static int ReadNumber(TickerOption option, const char* file) {
  const TickerOptionRow& row = kTickerOptions[static_cast<int>(option)];
  return ProfileReadInt(kOptionsSection, row.name, row.fallback, file);
}

int DeriveSettingsPath(const char* modulePath, char* area, size_t size) {
  return SettingsPathFor(modulePath, IsPathSeparator, area, size);
}

void ReadOptions(TickerSettings* settings, Fetcher* fetcher, const void* module) {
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
  settings->numStreams = ReadNumber(TickerOption::kNumStreams, file);
  settings->changeEvery = ReadNumber(TickerOption::kChangeEvery, file);
  settings->downloadInterval = ReadNumber(TickerOption::kDownloadInterval, file);
  // The transfer runs with the system-wide lock held, so its limits stay bounded.
  fetcher->connectTimeout = ReadNumber(TickerOption::kConnectTimeout, file);
  fetcher->stallTimeout = ReadNumber(TickerOption::kStallTimeout, file);
  fetcher->transferTimeout = ReadNumber(TickerOption::kTransferTimeout, file);
  if (fetcher->transferTimeout < 1) fetcher->transferTimeout = kDefaultTransferTimeout;
  // "ProbeAddress=" turns the probe off; without the key the default address is probed.
  const char* probe = OptionName(TickerOption::kProbeAddress);
  if (ProfileReadString(kOptionsSection, probe, "", fetcher->probeAddress, kAddressCapacity,
                        file) == 0 &&
      !ProfileKeyPresent(kOptionsSection, probe, file))
    CopyText(fetcher->probeAddress, kAddressCapacity, kDefaultProbeAddress);
  settings->modernFeeds = ReadNumber(TickerOption::kModernFeeds, file) == 1 ? 1 : 0;
  settings->refreshInBackground =
      ReadNumber(TickerOption::kRefreshInBackground, file) == 1 ? 1 : 0;
  settings->skipFailingFeeds = ReadNumber(TickerOption::kSkipFailingFeeds, file) == 1 ? 1 : 0;
}

size_t FeedWindow(const TickerSettings* settings, size_t readerWindow) {
  if (!settings->settingsPathKnown) return kCacheTextCapacity;
  int fallback = static_cast<int>(readerWindow);
  int window = ProfileReadInt(kOptionsSection, OptionName(TickerOption::kFeedWindow), fallback,
                              settings->settingsPath);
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
  return ProfileAddString(kOptionsSection, OptionName(TickerOption::kDownloadInterval), value,
                          settings->settingsPath);
}

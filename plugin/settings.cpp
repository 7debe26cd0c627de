// Settings path, options and the rotation clock.
#include "plugin/settings.h"

#include <cstring>

#include "base/bounded.h"
#include "plugin/feed_copy.h"
#include "plugin/settings_path.h"
#include "plugin/ticker_state.h"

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
  ts->reader = settings->modernFeeds ? &kModernReader : &kPlainReader;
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

// How feed k stands for the rotation: with a copy, without one a download may still bring, or
// failing (*failure set).
enum class Standing { kCopy, kNoCopy, kFailing };

static Standing FeedStanding(TickerState* ts, int k, TickerError* failure) {
  *failure = TickerError::kNone;
  char path[kPathCapacity];
  // A copy that cannot even be named is left to the call, which answers for it as it does.
  if (CopyText(path, sizeof path, FeedCachePath(&ts->store, CurrentFeedName(ts, k))) ||
      path[0] == '\0')
    return Standing::kNoCopy;
  FileTime written;
  if (FileLastWriteTime(path, &written) == 0) return Standing::kCopy;
  FetchRequest request = {CurrentFeedAddress(ts, k), path, kFeedBodyLimit, FetchKind::kPlain};
  TickerError recorded = RecordedAttempt(&ts->fetcher, request);
  // A download still running (kLoading) may yet bring the copy.
  if (recorded != TickerError::kConnectionFailed && recorded != TickerError::kWriteError)
    return Standing::kNoCopy;
  *failure = recorded;
  return Standing::kFailing;
}

void PassFailingFeed(TickerState* ts, int k, FeedSkip* skip) {
  skip->shown = k;
  int streams = ts->settings.numStreams;
  if (streams < 1 || k < 1 || k > streams ||
      FeedStanding(ts, k, &skip->failure) != Standing::kFailing)
    return;
  int answering = 0;
  bool copyElsewhere = false;
  int reach = streams - 1 < kSkipReach ? streams - 1 : kSkipReach;
  for (int step = 1; step <= reach && !copyElsewhere; step++) {
    int j = (k - 1 + step) % streams + 1;
    TickerError ignored;
    Standing standing = FeedStanding(ts, j, &ignored);
    if (standing == Standing::kFailing) continue;
    if (answering == 0) answering = j;
    copyElsewhere = standing == Standing::kCopy;
  }
  // With no copy anywhere, the failure is answered as without the option: moving on would only
  // start the next feed's download early.
  if (copyElsewhere) skip->shown = answering;
}

void AdvanceFeed(TickerState* ts, CallLook look) {
  bool startsLook = look == CallLook::kStarts;
  FileTime now = CurrentFileTime();
  // A clock set back before the last change restarts the turn from now: measured against the
  // old deadline, the feed would stay for as long as the clock was set back.
  if (now < ts->lastChange) {
    ts->lastChange = now;
  } else {
    // A negative interval would put the deadline beyond the clock's range and stop the
    // rotation for good; it counts as 0.
    int64_t every = ts->settings.changeEvery > 0 ? ts->settings.changeEvery : 0;
    FileTime deadline =
        ts->lastChange + static_cast<uint64_t>(every * static_cast<int64_t>(kTicksPerSecond));
    if (now >= deadline) {
      ts->lastChange = now;
      ts->currentFeed = ts->currentFeed == ts->settings.numStreams ? 1 : ts->currentFeed + 1;
      startsLook = true;  // a new turn is a new look for every call
    }
  }
  // Only where a look starts: headlines and pictures of one look stay with the feed its title
  // named, even when the look's own download failed.
  if (!ts->settings.skipFailingFeeds || !startsLook) return;
  FeedSkip skip;
  PassFailingFeed(ts, ts->currentFeed, &skip);
  if (skip.shown == ts->currentFeed) return;
  ts->currentFeed = skip.shown;
  ts->lastChange = now;
}

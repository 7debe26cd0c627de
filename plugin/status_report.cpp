// The status report (plugin/status_report.h): the module's settings, cache directory, lock and
// feeds as its own code finds them, on a state of the report's own, made as the load makes one,
// so that nothing the data calls keep is touched.
#include "plugin/status_report.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "base/bounded.h"
#include "base/errors.h"
#include "fetch/refresh_record.h"
#include "plugin/answers.h"
#include "plugin/feed_list.h"
#include "plugin/rotation.h"
#include "plugin/settings.h"
#include "plugin/ticker_state.h"
#include "text/feed_formats.h"

namespace {

const char kNoEntry[] = "\x01";  // a default no settings file holds
const size_t kWhyCapacity = 256;
const size_t kLockPlaceCapacity = 512;
const size_t kOptionsCapacity = 256;

// The areas of one feed's facts.
struct FeedAreas {
  char key[kFeedKeyCapacity];
  char name[kResultCapacity];
  char address[kAddressCapacity];
  char cacheFile[kPathCapacity];
  char headline[kElementCapacity];
  char message[kResultCapacity];
  char picture[kAddressCapacity];
  char pictureFile[kPathCapacity];
  char copyOutcome[kOutcomeCapacity];
  char pictureOutcome[kOutcomeCapacity];
  char copyProbe[kAddressCapacity];
  FeedLookup feeds;  // the entries, read at every lookup as outside any data call
  long long itemDates[kStatusItemDates];  // the items' dates handed out with the facts
};

// The last download of the file at path from address, from its refresh record, into attempt
// (its outcome text in outcome).
void ReadAttempt(TickerState* ts, const char* path, const char* address, char* outcome,
                 StatusAttempt* attempt, const char** failureMessage = NULL,
                 bool* offline = NULL, char* probe = NULL) {
  memset(attempt, 0, sizeof *attempt);
  attempt->outcome = outcome;
  char recordPath[kRecordPathCapacity];
  RefreshRecord record;
  if (RefreshRecordPath(path, recordPath, sizeof recordPath) ||
      ReadRefreshRecord(recordPath, address, &record, ts->fetcher.fetchChunk, kTransferChunk) !=
          0)
    return;
  FileTime now = CurrentFileTime();
  CopyText(outcome, kOutcomeCapacity, record.outcome);
  attempt->recorded = record.attempted != 0 && record.attempted <= now;
  if (attempt->recorded)
    attempt->secondsAgo = static_cast<long long>((now - record.attempted) / kTicksPerSecond);
  attempt->failed = attempt->recorded && record.failure != TickerError::kNone;
  if (attempt->failed && failureMessage != NULL) *failureMessage = ErrorText(record.failure);
  if (attempt->failed && record.offline && offline != NULL) {
    *offline = true;
    CopyText(probe, kAddressCapacity, record.probe);
  }
  FileTime holds = FailureHoldsFor(&record, path, now, ts->fetcher.probeAddress);
  attempt->retrySeconds = static_cast<long long>((holds + kTicksPerSecond - 1) / kTicksPerSecond);
  attempt->running = DownloadRunning(&ts->fetcher, &record, path, now);
  if (attempt->running)
    attempt->runningSeconds = static_cast<long long>((now - record.started) / kTicksPerSecond);
}

// The report's cause for a message a copy answers.
int CauseOf(TickerError error) {
  switch (error) {
    case TickerError::kCacheOpen: return kStatusCauseCannotOpen;
    case TickerError::kCacheEmpty: return kStatusCauseEmpty;
    case TickerError::kCacheRead: return kStatusCauseUnread;
    case TickerError::kIncompatibleStream: return kStatusCauseNoItem;
    case TickerError::kParseError: return kStatusCauseUnclosed;
    default: return kStatusCauseOther;
  }
}

// Whether the copy [text, text + length), in which the plain reading finds no item, is of a
// format that only the modern reading reads: an Atom feed or a JSON Feed, as the modern
// reading tells them.
bool ReadOnlyModern(const char* text, size_t length) {
  FeedFormat format = ModernFormatOf(text, length);
  return format == FeedFormat::kAtom || format == FeedFormat::kJsonFeed;
}

// Reads headline 1 and the picture of the copy at path into facts with the reading the data
// calls use, within the same bounds: what GetHeadline 1 and GetImage would show of it.
void ReadCopy(TickerState* ts, const char* path, FeedAreas* areas, StatusFeedFacts* facts) {
  TickerError loaded = LoadCacheText(&ts->store, path, CopyLoad::kIfNew);
  if (loaded != TickerError::kNone) {
    facts->headlineState = kStatusHeadlineMessage;
    facts->messageCause = CauseOf(loaded);
    CopyText(areas->message, kResultCapacity, ErrorText(loaded));
    return;
  }
  facts->copyBytes = static_cast<long long>(ts->store.cacheTextLength);
  InputFile file;
  if (InputFileOpen(path, &file) == 0) {
    int64_t length = InputFileLength(&file);
    if (length >= 0) facts->copyBytes = static_cast<long long>(length);
    InputFileClose(&file);
  }
  HeadlineParts headline;
  HeadlineParts* parts = &headline;
  ts->reader->headline(ts->reading, &ts->store, areas->address, 1, parts);
  if (parts->titleError != TickerError::kNone) {
    facts->headlineState = kStatusHeadlineMessage;
    facts->messageCause = CauseOf(parts->titleError);
    CopyText(areas->message, kResultCapacity, ErrorText(parts->titleError));
    if (!facts->modern && parts->titleError == TickerError::kIncompatibleStream)
      facts->modernWouldRead = ReadOnlyModern(ts->store.cacheText, ts->store.cacheTextLength);
  } else if (parts->title[0] == '\0') {
    facts->headlineState = kStatusHeadlineNone;
  } else {
    facts->headlineState = kStatusHeadlineFound;
    CopyText(areas->headline, kElementCapacity, parts->title);
    // As the answer is finished (the plain reading decodes its entities there).
    if (ts->reader->finishAnswer != NULL) ts->reader->finishAnswer(areas->headline);
  }
  // The items' dates, from the index the headline was just found in.
  for (int n = 1; ts->reader->date != NULL && parts->titleError == TickerError::kNone &&
                  n <= kStatusItemDates; n++) {
    int64_t date = 0;
    int dated = ts->reader->date(ts->reading, &ts->store, areas->address, n, &date);
    if (dated < 0) break;
    areas->itemDates[n - 1] = dated > 0 ? static_cast<long long>(date) : kStatusNoDate;
    facts->itemDateCount = n;
  }
  TickerError picture = ts->reader->picture(ts->reading, &ts->store, areas->address,
                                            areas->picture, kAddressCapacity);
  if (picture != TickerError::kNone) {
    facts->pictureState = kStatusPictureMessage;
    facts->pictureMessage = ErrorText(picture);
    areas->picture[0] = '\0';
    return;
  }
  if (areas->picture[0] == '\0') {
    facts->pictureState = kStatusPictureNone;
    return;
  }
  // Stored under the display name cut to a title's length, as GetImage stores it.
  char name[kTitleCapacity];
  CopyText(name, sizeof name, areas->name);
  ImageCachePath(areas->picture, name, areas->pictureFile, kPathCapacity);
  FileTime written;
  ReadAttempt(ts, areas->pictureFile, areas->picture, areas->pictureOutcome,
              &facts->pictureAttempt);
  facts->pictureState = areas->pictureFile[0] == '\0' ? kStatusPictureUnnamed
                        : FileLastWriteTime(areas->pictureFile, &written) == 0
                            ? kStatusPicturePresent
                            : kStatusPictureNotFetched;
}

void ReportFeed(TickerState* ts, int k, const StatusSink* sink, FeedAreas* areas) {
  memset(areas, 0, sizeof *areas);
  FeedLookupBegin(&areas->feeds, ts->settings.settingsPath, EntryReading::kEveryLookup);
  StatusFeedFacts facts;
  memset(&facts, 0, sizeof facts);
  facts.size = sizeof facts;
  facts.number = k;
  facts.key = areas->key;
  facts.name = areas->name;
  facts.address = areas->address;
  facts.cacheFile = areas->cacheFile;
  facts.downloadInterval = ts->settings.downloadInterval;
  facts.missingMessage = ErrorText(TickerError::kConnectionFailed);
  facts.headlineState = kStatusHeadlineUnread;
  facts.headline = areas->headline;
  facts.modern = ts->settings.modernFeeds != 0;
  facts.message = areas->message;
  facts.windowBytes = FeedWindow(&ts->settings, ts->reader->window);
  facts.copyFailureMessage = "";
  facts.copyBytes = -1;
  facts.picture = areas->picture;
  facts.pictureFile = areas->pictureFile;
  facts.noImageMessage = ErrorText(TickerError::kNoImage);
  facts.copyAttempt.outcome = areas->copyOutcome;
  facts.pictureAttempt.outcome = areas->pictureOutcome;
  facts.copyProbe = areas->copyProbe;
  facts.itemDates = areas->itemDates;

  FormatText(areas->key, kFeedKeyCapacity, "feed%d", k);
  char entry[kResultCapacity + kAddressCapacity];
  ProfileReadString(kFeedSection, areas->key, kNoEntry, entry, sizeof entry,
                    ts->settings.settingsPath);
  facts.entryPresent = strcmp(entry, kNoEntry) != 0;
  facts.addressSeparated = facts.entryPresent && strchr(entry, '|') != NULL;
  CopyText(areas->name, kResultCapacity, FeedName(&areas->feeds, k));
  if (facts.entryPresent) {
    CopyText(areas->address, kAddressCapacity, FeedAddress(&areas->feeds, k));
    CopyText(areas->cacheFile, kPathCapacity, FeedCachePath(&ts->store, areas->name));
    ReadAttempt(ts, areas->cacheFile, areas->address, areas->copyOutcome, &facts.copyAttempt,
                &facts.copyFailureMessage, &facts.copyOffline, areas->copyProbe);
    FileTime written;
    if (areas->cacheFile[0] == '\0') {
      facts.copyState = kStatusCopyUnnamed;
    } else if (FileLastWriteTime(areas->cacheFile, &written) != 0) {
      facts.copyState = kStatusCopyMissing;
    } else {
      facts.ageMinutes = CacheAgeMinutes(written, CurrentFileTimeMillis());
      facts.copyState = CacheState(areas->cacheFile, ts->settings.downloadInterval) == CacheStateValue::kFresh
                            ? kStatusCopyFresh
                            : kStatusCopyStale;
      ReadCopy(ts, areas->cacheFile, areas, &facts);
    }
  }
  if (facts.entryPresent && ts->settings.skipFailingFeeds) {
    FeedSkip skip;
    PassFailingFeed(ts, &areas->feeds, k, &skip);
    if (skip.shown != k) {
      facts.skipState = kStatusSkipPassed;
      facts.skipShown = skip.shown;
    } else if (skip.failure != TickerError::kNone) {
      facts.skipState = kStatusSkipKept;
    }
  }
  sink->feed(sink->context, &facts);
}

// The options as read, "NumStreams=1 ChangeEvery=5 ...", into area (size bytes, cut to fit).
void FormatOptions(const TickerState* ts, char* area, size_t size) {
  const TickerSettings* settings = &ts->settings;
  struct Shown {
    TickerOption option;
    long value;
    bool whenOn;  // named only when on, so the report of a default load reads as before
  };
  const Shown shown[] = {
      {TickerOption::kNumStreams, static_cast<long>(settings->numStreams), false},
      {TickerOption::kChangeEvery, static_cast<long>(settings->changeEvery), false},
      {TickerOption::kDownloadInterval, static_cast<long>(settings->downloadInterval),
       false},
      {TickerOption::kConnectTimeout, static_cast<long>(ts->fetcher.connectTimeout),
       false},
      {TickerOption::kStallTimeout, static_cast<long>(ts->fetcher.stallTimeout), false},
      {TickerOption::kTransferTimeout, static_cast<long>(ts->fetcher.transferTimeout),
       false},
      {TickerOption::kModernFeeds, static_cast<long>(settings->modernFeeds), false},
      {TickerOption::kFeedWindow,
       static_cast<long>(FeedWindow(settings, ts->reader->window)), false},
      {TickerOption::kRefreshInBackground,
       static_cast<long>(settings->refreshInBackground), true},
      {TickerOption::kSkipFailingFeeds, static_cast<long>(settings->skipFailingFeeds),
       true},
  };
  area[0] = '\0';
  size_t used = 0;
  for (const Shown& option : shown) {
    if (option.whenOn && option.value == 0) continue;
    if (FormatText(area + used, size - used, "%s%s=%ld", used == 0 ? "" : " ",
                   OptionName(option.option), option.value))
      return;
    used += strlen(area + used);
  }
}

void ReportModule(TickerState* ts, const StatusSink* sink) {
  StatusModuleFacts facts;
  memset(&facts, 0, sizeof facts);
  facts.size = sizeof facts;
  const TickerSettings* settings = &ts->settings;
  facts.settingsPath = settings->settingsPath;
  char link[kSettingsPathCapacity];
  if (settings->settingsPathKnown &&
      FileLinkTarget(settings->settingsPath, link, sizeof link) == 0)
    facts.settingsLink = link;
  char why[kWhyCapacity] = "";
  facts.settingsState = settings->settingsPathKnown &&
                                FileReadable(settings->settingsPath, why, sizeof why) != 0
                            ? kStatusFileUnreadable
                            : kStatusFileReadable;
  facts.settingsWhy = why;
  char options[kOptionsCapacity];
  FormatOptions(ts, options, sizeof options);
  facts.options = options;
  facts.probeAddress = ts->fetcher.probeAddress;
  facts.numStreams = settings->numStreams;
  facts.configurationMessage = ErrorText(TickerError::kInvalidConfiguration);

  // Formed as the data calls form it, which makes the directory when it is missing, as the
  // first look would.
  char usual[kSettingsPathCapacity];
  UsualCacheDirectory(usual, sizeof usual);
  FileTime written;
  bool existed = FileLastWriteTime(usual, &written) == 0;
  char directory[kPathCapacity];
  facts.cacheUsual = usual;
  facts.cacheUsed = directory;
  char refusal[kPathCapacity * 2 + 256];
  facts.cacheRefusal = refusal;
  facts.version = RDFTICKER_VERSION;
  if (CacheDirectoryExplained(directory, sizeof directory, refusal, sizeof refusal) != 0)
    facts.cacheState = kStatusCacheUnusable;
  else if (strcmp(usual, directory) != 0)
    facts.cacheState = kStatusCacheElsewhere;
  else
    facts.cacheState = existed ? kStatusCacheUsable : kStatusCacheMade;
  facts.writeError = ErrorText(TickerError::kWriteError);

  char place[kLockPlaceCapacity];
  LockQueryResult lock = NamedLockQuery(kTickerLockName, place, sizeof place);
  facts.lockPlace = place;
  facts.lockState = lock == kLockQueryHeld      ? kStatusLockHeld
                    : lock == kLockQueryRefused ? kStatusLockRefused
                                                : kStatusLockFree;
  facts.timeoutMessage = ErrorText(TickerError::kMutexTimeout);
  facts.lockWaitSeconds = static_cast<int>(kLockWaitMilliseconds / 1000);
  sink->module(sink->context, &facts);
}

// The smallest sink this module accepts: the first form of the record.
const size_t kFirstSinkSize = offsetof(StatusSink, feed) + sizeof(StatusSink::feed);

}  // namespace

extern "C" int ReportStatus(const StatusSink* sink) {
  if (g_ticker == NULL || sink == NULL || sink->size < kFirstSinkSize || sink->module == NULL ||
      sink->feed == NULL)
    return -1;
  // The options as the data calls read them, on a state of the report's own.
  TickerState* ts = TickerStateLoad(reinterpret_cast<const void*>(&ReportStatus));
  if (ts == NULL) return -1;
  ReportModule(ts, sink);
  FeedAreas* areas = new (std::nothrow) FeedAreas;
  int streams = ts->settings.numStreams;
  int shown = streams < sink->feedsWanted ? streams : sink->feedsWanted;
  for (int k = 1; areas != NULL && k <= shown; k++) ReportFeed(ts, k, sink, areas);
  delete areas;
  TickerStateRelease(ts);
  return streams;
}

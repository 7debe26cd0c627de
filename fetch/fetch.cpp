// The fetcher: connectivity memo, the memo of recent downloads, and downloads into the cache.
#include "fetch/fetch.h"

#include <cstring>

#include "base/bounded.h"

const char kUserAgent[] = "Tesselor RDF Ticker";
const char kDefaultProbeAddress[] = "http://example.com/";

static_assert(kTransferChunk >= kRecordCapacity, "a refresh record is read in the chunk");

void FetcherInit(Fetcher* fetcher) {
  fetcher->connectTimeout = 10;
  fetcher->stallTimeout = 20;
  fetcher->transferTimeout = kDefaultTransferTimeout;
  CopyText(fetcher->probeAddress, kAddressCapacity, kDefaultProbeAddress);
}

bool ConnectionAvailable(Fetcher* ts) {
  FileTime now = CurrentFileTime();
  if (now < ts->lastProbe + kProbeMemo) return ts->probeResult;
  ts->lastProbe = now;
  int probeSeconds = ts->connectTimeout > 0 && ts->connectTimeout < kProbeTimeout
                         ? ts->connectTimeout
                         : kProbeTimeout;
  // An empty probeAddress: no probe, the connected state alone decides.
  ts->probeResult = NetConnectedState(ts->probeAddress) &&
                    (ts->probeAddress[0] == '\0' ||
                     NetCheckConnection(ts->probeAddress, probeSeconds));
  return ts->probeResult;
}

void BeginDataCall(Fetcher* ts) {
  if (++ts->callSerial == 0) ts->callSerial = 1;
  ts->callSpent = 0;
}

// FNV-1a: the memo needs to tell addresses apart, not to keep them.
static uint64_t HashAddress(const char* address) {
  uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); *p; p++)
    hash = (hash ^ *p) * 1099511628211ULL;
  return hash;
}

static FileTime TargetTime(const char* path) {
  FileTime written = 0;
  if (path[0] == '\0' || FileLastWriteTime(path, &written) != 0) return 0;
  return written;
}

static FetchMemoEntry* FindMemo(Fetcher* ts, const char* path, uint64_t hash) {
  for (size_t i = 0; i < kFetchMemoEntries; i++) {
    FetchMemoEntry* entry = &ts->fetchMemo[i];
    if (entry->when != 0 && entry->addressHash == hash && strcmp(entry->path, path) == 0)
      return entry;
  }
  return NULL;
}

static void Remember(Fetcher* ts, const char* path, uint64_t hash, TickerError failure) {
  FetchMemoEntry* entry = FindMemo(ts, path, hash);
  if (entry == NULL) {
    // A free entry (time 0) is the oldest of all.
    entry = &ts->fetchMemo[0];
    for (size_t i = 1; i < kFetchMemoEntries; i++)
      if (ts->fetchMemo[i].when < entry->when) entry = &ts->fetchMemo[i];
  }
  if (CopyText(entry->path, kPathCapacity, path)) {
    entry->when = 0;  // a cut path would stand for some other file
    return;
  }
  entry->addressHash = hash;
  entry->when = CurrentFileTime();
  if (entry->when == 0) entry->when = 1;
  entry->fileTime = TargetTime(path);
  entry->callSerial = ts->callSerial;
  entry->failure = failure;
}

CopyResult CopyResponse(Fetcher* ts, NetHandle* request, OutputFile* file, int64_t bodyLimit,
                        size_t* copied) {
  int failures = 0;
  *copied = 0;
  for (;;) {
    size_t delivered = 0;
    bool ok = NetRead(request, ts->fetchChunk, kTransferChunk, &delivered);
    if (delivered == 0) {
      if (ok) return CopyResult::kComplete;
      if (++failures >= kReadRetries) return CopyResult::kStopped;
      continue;
    }
    if (static_cast<int64_t>(*copied + delivered) > bodyLimit) return CopyResult::kTooLong;
    size_t written = OutputFileWrite(file, ts->fetchChunk, delivered);
    *copied += written;
    if (written != delivered) return CopyResult::kWriteFailed;
    failures = 0;
  }
}

static TickerError FetchFailed(Fetcher* ts, TickerError error) {
  ts->lastFetchError = error;
  return error;
}

// Milliseconds of the call's transfer time that are left.
static int64_t TransferTimeLeft(const Fetcher* ts) {
  int64_t total = static_cast<int64_t>(ts->transferTimeout > 0 ? ts->transferTimeout
                                                               : kDefaultTransferTimeout) * 1000;
  if (ts->callSerial == 0) return total;  // outside a data call each download has it all
  int64_t spent = static_cast<int64_t>(ts->callSpent / 10000);
  return total - spent;
}

// A failure of the attempt in progress: its kind, what the user reads of it in the record,
// and the message the data call answers.
static TickerError AttemptFailed(Fetcher* ts, TickerError failure, const char* outcome) {
  CopyText(ts->record.outcome, kOutcomeCapacity, outcome);
  return FetchFailed(ts, failure);
}

// As AttemptFailed, with what the network library says of handle.
static TickerError NetworkFailed(Fetcher* ts, NetHandle* handle, const char* otherwise) {
  NetOutcome(handle, ts->record.outcome, kOutcomeCapacity);
  if (ts->record.outcome[0] == '\0') CopyText(ts->record.outcome, kOutcomeCapacity, otherwise);
  return FetchFailed(ts, TickerError::kConnectionFailed);
}

// The outcome of a body over bodyLimit.
static TickerError TooLarge(Fetcher* ts, int64_t bodyLimit) {
  FormatText(ts->record.outcome, kOutcomeCapacity, "larger than %lld MiB",
             static_cast<long long>(bodyLimit / (1024 * 1024)));
  return FetchFailed(ts, TickerError::kConnectionFailed);
}

// Takes the system-wide lock for what other processes read (the refresh record, the copy) when
// the fetcher is a worker's; a data call's holds it already. True when it is held: false when
// kCommitWaitMilliseconds passed without it, or the unload began meanwhile, and then the step
// is not to be made.
static bool HoldCommit(Fetcher* ts) {
  if (ts->commitLock == NULL || ts->commitHeld) return true;
  for (unsigned waited = 0; waited < kCommitWaitMilliseconds && !NetTransfersAbandoned();
       waited += kCommitWaitSlice) {
    LockWaitResult wait = NamedLockWait(ts->commitLock, kCommitWaitSlice);
    if (wait == kLockAcquired || wait == kLockAbandoned) {
      ts->commitHeld = true;
      return true;
    }
    if (wait == kLockFailed) break;
  }
  return false;
}

// A download left for later: the lock was not had for a step of it. Nothing was written, not
// tried, so not remembered; a worker's job ends as loading and is asked for again.
static TickerError LeftForLater(Fetcher* ts) {
  ts->elsewhere = true;
  return FetchFailed(ts, TickerError::kConnectionFailed);
}

// As HoldCommit without waiting at all: for what is put back while the unload may be waiting.
static bool HoldAtOnce(Fetcher* ts) {
  if (ts->commitLock == NULL || ts->commitHeld) return true;
  LockWaitResult wait = NamedLockWait(ts->commitLock, 0);
  ts->commitHeld = wait == kLockAcquired || wait == kLockAbandoned;
  return ts->commitHeld;
}

static void ReleaseCommit(Fetcher* ts) {
  if (!ts->commitHeld) return;
  ts->commitHeld = false;
  NamedLockRelease(ts->commitLock);
}

// The download itself, ts->record holding the record of the target as it stands, recordPath
// naming its file. Answers kNone, or the failure with lastFetchError set; either way
// ts->record.outcome says what came of it and its validators are those of the copy that stands
// afterwards.
static TickerError Download(Fetcher* ts, CacheStore* store, const FetchRequest& fetch,
                            const char* recordPath, int64_t milliseconds) {
  RefreshRecord* record = &ts->record;
  bool conditional =
      fetch.kind == FetchKind::kConditional && (record->etag[0] || record->lastModified[0]);
  NetHandle* session =
      NetOpenSession(kUserAgent, ts->connectTimeout, ts->stallTimeout, milliseconds);
  if (session == NULL)
    return AttemptFailed(ts, TickerError::kConnectionFailed, "internet library unavailable");
  NetHandle* request = fetch.kind == FetchKind::kPlain
                           ? NetOpenAddress(session, fetch.address)
                           : NetOpenFeedAddress(session, fetch.address,
                                                conditional ? record->etag : "",
                                                conditional ? record->lastModified : "");
  if (request == NULL) {
    TickerError failure = NetworkFailed(ts, session, "address could not be opened");
    NetClose(session);
    return failure;
  }

  TickerError failure = TickerError::kConnectionFailed;
  OutputFile* file = NULL;
  size_t copied = 0;
  CopyResult copy = CopyResult::kComplete;
  long status = NetStatusCode(request);
  int64_t announced = NetAnnouncedLength(request);
  if (status == 304 && conditional) {
    // Unchanged: the copy's bytes stand as if downloaded again, and it is fresh from now.
    if (!HoldCommit(ts)) {
      failure = LeftForLater(ts);
      goto done;
    }
    if (FileTouch(fetch.target) != 0) {
      failure = AttemptFailed(ts, TickerError::kWriteError, "write error");
      goto done;
    }
    NetOutcome(request, record->outcome, kOutcomeCapacity);
    if (store != NULL) LoadCacheText(store, fetch.target, true);
    failure = TickerError::kNone;
    goto done;
  }
  // Only a whole, plain answer replaces a copy: an error page, a partial body (206) or a
  // redirect that was not followed would poison it. Nor is a body over the bound written at all.
  if (status != 200 && status != 203) {
    failure = NetworkFailed(ts, request, "no status");
    goto done;
  }
  if (announced > fetch.bodyLimit) {
    failure = TooLarge(ts, fetch.bodyLimit);
    goto done;
  }
  if (fetch.target[0] == '\0' || (file = OutputFileCreateBeside(fetch.target)) == NULL) {
    failure = AttemptFailed(ts, TickerError::kWriteError, "write error");
    goto done;
  }
  copy = CopyResponse(ts, request, file, fetch.bodyLimit, &copied);
  if (copy != CopyResult::kComplete || copied == 0) {
    OutputFileDiscard(file);
    // A full disk is no fault of the connection.
    if (copy == CopyResult::kWriteFailed)
      failure = AttemptFailed(ts, TickerError::kWriteError, "write error");
    else if (copy == CopyResult::kTooLong)
      failure = TooLarge(ts, fetch.bodyLimit);
    else if (copy == CopyResult::kStopped)
      failure = NetworkFailed(ts, request, "transfer broke off");
    else
      failure = AttemptFailed(ts, TickerError::kConnectionFailed, "empty body");
    goto done;
  }
  // Without the lock the copy is not put in place: the part file goes (its claim with it), the
  // copy stays as it was.
  if (!HoldCommit(ts)) {
    OutputFileDiscard(file);
    failure = LeftForLater(ts);
    goto done;
  }
  // The old validators go first: a copy must never stand with validators not its own.
  if (recordPath[0]) FileRemove(recordPath);
  record->etag[0] = '\0';
  record->lastModified[0] = '\0';
  if (OutputFileCommit(file) != 0) {
    failure = AttemptFailed(ts, TickerError::kWriteError, "write error");
    goto done;
  }
  if (fetch.kind != FetchKind::kPlain)
    NetResponseValidators(request, record->etag, kValidatorCapacity, record->lastModified,
                          kValidatorCapacity);
  NetOutcome(request, record->outcome, kOutcomeCapacity);
  if (store != NULL) LoadCacheText(store, fetch.target, true);
  failure = TickerError::kNone;

done:
  NetClose(request);
  NetClose(session);
  return failure;
}

FileTime FailureHoldsFor(const RefreshRecord* record, const char* target, FileTime now) {
  if (record->failure == TickerError::kNone || record->attempted > now ||
      now - record->attempted >= kFailureMemo || TargetTime(target) != record->copyTime)
    return 0;
  return kFailureMemo - (now - record->attempted);
}

bool DownloadRunning(const Fetcher* ts, const RefreshRecord* record, const char* target,
                     FileTime now) {
  // The longest a download may take, and a margin for its files: one begun longer ago was
  // left by a process that ended.
  int seconds = ts->transferTimeout > 0 ? ts->transferTimeout : kDefaultTransferTimeout;
  return record->started != 0 && record->started <= now &&
         now - record->started < static_cast<FileTime>(seconds + 10) * kTicksPerSecond &&
         DownloadInProgress(target);
}

TickerError RecordedAttempt(Fetcher* ts, const FetchRequest& request) {
  char recordPath[kPathCapacity + 8];
  if (request.target[0] == '\0' ||
      FormatText(recordPath, sizeof recordPath, "%s%s", request.target, kValidatorFileSuffix))
    return TickerError::kNone;
  RefreshRecord* record = &ts->record;
  if (ReadRefreshRecord(recordPath, request.address, record, ts->fetchChunk, kTransferChunk) != 0)
    return TickerError::kNone;
  FileTime now = CurrentFileTime();
  if (FailureHoldsFor(record, request.target, now) != 0) return record->failure;
  if (DownloadRunning(ts, record, request.target, now)) return TickerError::kLoading;
  return TickerError::kNone;
}

// FetchToFile, but for letting go of the system-wide lock a worker's fetcher may hold at the end.
static TickerError Attempt(Fetcher* ts, CacheStore* store, const FetchRequest& request) {
  ts->elsewhere = false;
  uint64_t hash = HashAddress(request.address);
  if (const FetchMemoEntry* seen = FindMemo(ts, request.target, hash)) {
    // Once per data call: the title and link lookups and the picture share one attempt.
    if (ts->callSerial != 0 && seen->callSerial == ts->callSerial)
      return seen->failure != TickerError::kNone ? FetchFailed(ts, seen->failure)
                                                 : TickerError::kNone;
    // A failure is remembered while the target stays as it was: its deletion, or a copy
    // another process fetched, ends the memo.
    FileTime now = CurrentFileTime();
    if (seen->failure != TickerError::kNone && now >= seen->when &&
        now - seen->when < kFailureMemo && TargetTime(request.target) == seen->fileTime)
      return FetchFailed(ts, seen->failure);
  }

  // The record of another address, or none, stands for no attempt and no validators.
  char recordPath[kPathCapacity + 8];
  if (request.target[0] == '\0' ||
      FormatText(recordPath, sizeof recordPath, "%s%s", request.target, kValidatorFileSuffix))
    recordPath[0] = '\0';
  RefreshRecord* record = &ts->record;
  // What every process reads and decides by is read, and a start written, under the lock.
  if (!HoldCommit(ts)) return LeftForLater(ts);
  ReadRefreshRecord(recordPath, request.address, record, ts->fetchChunk, kTransferChunk);
  FileTime now = CurrentFileTime();
  // Any process's failure counts as this one's, on the same terms.
  if (FailureHoldsFor(record, request.target, now) != 0) return FetchFailed(ts, record->failure);
  // Another process began this download moments ago: not tried again, so not remembered.
  if (DownloadRunning(ts, record, request.target, now)) {
    ts->elsewhere = true;
    return FetchFailed(ts, TickerError::kConnectionFailed);
  }

  TickerError failure = TickerError::kConnectionFailed;
  RefreshRecord before = *record;
  ReleaseCommit(ts);  // the probe and the transfer run without it
  if (!ConnectionAvailable(ts)) {
    AttemptFailed(ts, TickerError::kConnectionFailed,
                  ts->probeAddress[0] ? "offline: the connection check failed"
                                      : "offline: the system is not connected");
  } else {
    int64_t left = TransferTimeLeft(ts);
    // Not even a second left of the call's transfer time: not tried, so not remembered.
    if (left < 1000) return FetchFailed(ts, TickerError::kConnectionFailed);
    FileTime started = CurrentFileTime();
    record->started = started;
    // Held from before the record says so until the outcome is recorded: other processes take
    // the download for running while it is held, and a crash lets it go.
    OutputFile* claim = OutputFileCreateBeside(request.target);
    if (!HoldCommit(ts)) {
      if (claim != NULL) OutputFileDiscard(claim);
      return LeftForLater(ts);
    }
    WriteRefreshRecord(recordPath, request.address, record, ts->fetchChunk, kTransferChunk);
    ReleaseCommit(ts);
    failure = Download(ts, store, request, recordPath, left);
    if (claim != NULL) OutputFileDiscard(claim);
    FileTime ended = CurrentFileTime();
    if (ended > started) ts->callSpent += ended - started;
    // Left for later, or abandoned for the unload: no attempt of the server's, so nothing is
    // remembered, and the record stands as it was (put back when the lock is free at once;
    // else the start it says stands for nothing, since no claim is held). The partial file is
    // gone already, the old copy untouched.
    bool abandoned = failure != TickerError::kNone && NetTransfersAbandoned();
    if (ts->elsewhere || abandoned) {
      if (HoldAtOnce(ts))
        WriteRefreshRecord(recordPath, request.address, &before, ts->fetchChunk, kTransferChunk);
      *record = before;
      return FetchFailed(ts, TickerError::kConnectionFailed);
    }
  }
  // Not had for the record: the in-process memo still keeps the outcome.
  if (HoldCommit(ts)) {
    record->started = 0;
    record->failure = failure;
    record->attempted = CurrentFileTime();
    record->copyTime = TargetTime(request.target);
    // A record that cannot be written costs only the memo across processes.
    WriteRefreshRecord(recordPath, request.address, record, ts->fetchChunk, kTransferChunk);
  }
  Remember(ts, request.target, hash, failure);
  return failure;
}

TickerError FetchToFile(Fetcher* ts, CacheStore* store, const FetchRequest& request) {
  TickerError result = Attempt(ts, store, request);
  ReleaseCommit(ts);
  return result;
}

TickerError FetchFeed(Fetcher* ts, CacheStore* store, const char* path, const char* address,
                      bool conditional, bool haveCopy) {
  // Without a copy there is nothing a 304 could keep.
  FetchKind kind = !conditional ? FetchKind::kPlain
                   : haveCopy   ? FetchKind::kConditional
                                : FetchKind::kFeed;
  return FetchToFile(ts, store, {address, path, kFeedBodyLimit, kind});
}

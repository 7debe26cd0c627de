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

bool ConnectionAvailable(Fetcher* fetcher) {
  FileTime now = CurrentFileTime();
  if (now < fetcher->lastProbe + kProbeMemo) return fetcher->probeResult;
  fetcher->lastProbe = now;
  int probeSeconds = fetcher->connectTimeout > 0 && fetcher->connectTimeout < kProbeTimeout
                         ? fetcher->connectTimeout
                         : kProbeTimeout;
  // An empty probeAddress: no probe, the connected state alone decides.
  fetcher->probeResult = NetConnectedState(fetcher->probeAddress) &&
                    (fetcher->probeAddress[0] == '\0' ||
                     NetCheckConnection(fetcher->probeAddress, probeSeconds));
  return fetcher->probeResult;
}

void BeginDataCall(Fetcher* fetcher, FetchCall* call) {
  if (++fetcher->callsBegun == 0) fetcher->callsBegun = 1;
  call->serial = fetcher->callsBegun;
  call->spent = 0;
}

// FNV-1a: the memo needs to tell addresses apart, not to keep them.
static uint64_t HashAddress(const char* address) {
  uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); *p; p++)
    hash = (hash ^ *p) * 1099511628211ULL;
  return hash;
}

FileTime TargetTime(const char* path) {
  FileTime written = 0;
  if (path[0] == '\0' || FileLastWriteTime(path, &written) != 0) return 0;
  return written;
}

static FetchMemoEntry* FindMemo(Fetcher* fetcher, const char* path, uint64_t hash) {
  for (size_t i = 0; i < kFetchMemoEntries; i++) {
    FetchMemoEntry* entry = &fetcher->fetchMemo[i];
    if (entry->when != 0 && entry->addressHash == hash && strcmp(entry->path, path) == 0)
      return entry;
  }
  return NULL;
}

uint64_t ConnectionCheckKey(const char* probeAddress) {
  // Kept apart from 0 (no check) whatever the hash comes to.
  return HashAddress(probeAddress) | 1;
}

static void Remember(Fetcher* fetcher, const FetchCall* call, const char* path, uint64_t hash,
                     TickerError failure, uint64_t failedCheck) {
  FetchMemoEntry* entry = FindMemo(fetcher, path, hash);
  if (entry == NULL) {
    // A free entry (time 0) is the oldest of all.
    entry = &fetcher->fetchMemo[0];
    for (size_t i = 1; i < kFetchMemoEntries; i++)
      if (fetcher->fetchMemo[i].when < entry->when) entry = &fetcher->fetchMemo[i];
  }
  if (CopyText(entry->path, kPathCapacity, path)) {
    entry->when = 0;  // a cut path would stand for some other file
    return;
  }
  entry->addressHash = hash;
  entry->when = CurrentFileTime();
  if (entry->when == 0) entry->when = 1;
  entry->fileTime = TargetTime(path);
  entry->callSerial = call != NULL ? call->serial : 0;
  entry->failure = failure;
  entry->failedCheck = failedCheck;
}

CopyResult CopyResponse(Fetcher* fetcher, NetHandle* request, OutputFile* file, int64_t bodyLimit,
                        size_t* copied) {
  int failures = 0;
  *copied = 0;
  for (;;) {
    size_t delivered = 0;
    bool ok = NetRead(request, fetcher->fetchChunk, kTransferChunk, &delivered);
    if (delivered == 0) {
      if (ok) return CopyResult::kComplete;
      if (++failures >= kReadRetries) return CopyResult::kStopped;
      continue;
    }
    if (static_cast<int64_t>(*copied + delivered) > bodyLimit) return CopyResult::kTooLong;
    size_t written = OutputFileWrite(file, fetcher->fetchChunk, delivered);
    *copied += written;
    if (written != delivered) return CopyResult::kWriteFailed;
    failures = 0;
  }
}

static TickerError FetchFailed(Fetcher* fetcher, TickerError error) {
  fetcher->lastFetchError = error;
  return error;
}

// A held failure answered again, with what it failed at.
static TickerError HeldFailure(Fetcher* fetcher, FetchFrame* frame, TickerError error,
                               uint64_t failedCheck) {
  frame->failedCheck = failedCheck;
  return FetchFailed(fetcher, error);
}

// What the failure a record holds failed at, as FetchMemoEntry::failedCheck.
static uint64_t RecordedCheck(const RefreshRecord* record) {
  return record->offline ? ConnectionCheckKey(record->probe) : 0;
}

// Milliseconds of the call's transfer time that are left.
static int64_t TransferTimeLeft(const Fetcher* fetcher, const FetchCall* call) {
  int64_t total = static_cast<int64_t>(fetcher->transferTimeout > 0 ? fetcher->transferTimeout
                                                               : kDefaultTransferTimeout) * 1000;
  if (call == NULL) return total;  // outside a data call each download has it all
  int64_t spent = static_cast<int64_t>(call->spent / kTicksPerMillisecond);
  return total - spent;
}

// A failure of the attempt in progress: its kind, what the user reads of it in the record,
// and the message the data call answers.
static TickerError AttemptFailed(Fetcher* fetcher, TickerError failure, const char* outcome) {
  CopyText(fetcher->record.outcome, kOutcomeCapacity, outcome);
  return FetchFailed(fetcher, failure);
}

// As AttemptFailed, with what the network library says of handle.
static TickerError NetworkFailed(Fetcher* fetcher, NetHandle* handle, const char* otherwise) {
  NetOutcome(handle, fetcher->record.outcome, kOutcomeCapacity);
  if (fetcher->record.outcome[0] == '\0') CopyText(fetcher->record.outcome, kOutcomeCapacity, otherwise);
  return FetchFailed(fetcher, TickerError::kConnectionFailed);
}

// The outcome of a body over bodyLimit.
static TickerError TooLarge(Fetcher* fetcher, int64_t bodyLimit) {
  FormatText(fetcher->record.outcome, kOutcomeCapacity, "larger than %lld MiB",
             static_cast<long long>(bodyLimit / (1024 * 1024)));
  return FetchFailed(fetcher, TickerError::kConnectionFailed);
}

// Takes the system-wide lock for what other processes read (the refresh record, the copy) when
// the fetcher is a worker's; a data call's holds it already. True when it is held: false when
// kCommitWaitMilliseconds passed without it, or the unload began meanwhile, and then the step
// is not to be made.
static bool HoldCommit(FetchFrame* frame) {
  if (frame->commitLock == NULL || frame->commitHeld) return true;
  for (unsigned waited = 0; waited < kCommitWaitMilliseconds && !NetTransfersAbandoned();
       waited += kCommitWaitSlice) {
    LockWaitResult wait = NamedLockWait(frame->commitLock, kCommitWaitSlice);
    if (wait == kLockAcquired || wait == kLockAbandoned) {
      frame->commitHeld = true;
      return true;
    }
    if (wait == kLockFailed) break;
  }
  return false;
}

// A download left for later: the lock was not had for a step of it. Nothing was written, not
// tried, so not remembered; a worker's job ends as loading and is asked for again.
static TickerError LeftForLater(Fetcher* fetcher, FetchFrame* frame) {
  frame->leftForLater = true;
  return FetchFailed(fetcher, TickerError::kConnectionFailed);
}

// As HoldCommit without waiting at all: for what is put back while the unload may be waiting.
static bool HoldAtOnce(FetchFrame* frame) {
  if (frame->commitLock == NULL || frame->commitHeld) return true;
  LockWaitResult wait = NamedLockWait(frame->commitLock, 0);
  frame->commitHeld = wait == kLockAcquired || wait == kLockAbandoned;
  return frame->commitHeld;
}

static void ReleaseCommit(FetchFrame* frame) {
  if (!frame->commitHeld) return;
  frame->commitHeld = false;
  NamedLockRelease(frame->commitLock);
}

// The download itself, fetcher->record holding the record of the target as it stands, recordPath
// naming its file. Answers kNone, or the failure with lastFetchError set; either way
// fetcher->record.outcome says what came of it and its validators are those of the copy that stands
// afterwards.
static TickerError Download(Fetcher* fetcher, FetchFrame* frame, CacheStore* store,
                            const FetchRequest& fetch, const char* recordPath,
                            int64_t milliseconds) {
  RefreshRecord* record = &fetcher->record;
  bool conditional =
      fetch.kind == FetchKind::kConditional && (record->etag[0] || record->lastModified[0]);
  NetHandle* session =
      NetOpenSession(kUserAgent, fetcher->connectTimeout, fetcher->stallTimeout, milliseconds);
  if (session == NULL)
    return AttemptFailed(fetcher, TickerError::kConnectionFailed, "internet library unavailable");
  NetHandle* request = fetch.kind == FetchKind::kPlain
                           ? NetOpenAddress(session, fetch.address)
                           : NetOpenFeedAddress(session, fetch.address,
                                                conditional ? record->etag : "",
                                                conditional ? record->lastModified : "");
  if (request == NULL) {
    TickerError failure = NetworkFailed(fetcher, session, "address could not be opened");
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
    if (!HoldCommit(frame)) {
      failure = LeftForLater(fetcher, frame);
      goto done;
    }
    if (FileTouch(fetch.target) != 0) {
      failure = AttemptFailed(fetcher, TickerError::kWriteError, "write error");
      goto done;
    }
    NetOutcome(request, record->outcome, kOutcomeCapacity);
    if (store != NULL) LoadCacheText(store, fetch.target, CopyLoad::kAgain);
    failure = TickerError::kNone;
    goto done;
  }
  // Only a whole, plain answer replaces a copy: an error page, a partial body (206) or a
  // redirect that was not followed would poison it. Nor is a body over the bound written at all.
  if (status != 200 && status != 203) {
    failure = NetworkFailed(fetcher, request, "no status");
    goto done;
  }
  if (announced > fetch.bodyLimit) {
    failure = TooLarge(fetcher, fetch.bodyLimit);
    goto done;
  }
  if (fetch.target[0] == '\0' || (file = OutputFileCreateBeside(fetch.target)) == NULL) {
    failure = AttemptFailed(fetcher, TickerError::kWriteError, "write error");
    goto done;
  }
  copy = CopyResponse(fetcher, request, file, fetch.bodyLimit, &copied);
  if (copy != CopyResult::kComplete || copied == 0) {
    OutputFileDiscard(file);
    // A full disk is no fault of the connection.
    if (copy == CopyResult::kWriteFailed)
      failure = AttemptFailed(fetcher, TickerError::kWriteError, "write error");
    else if (copy == CopyResult::kTooLong)
      failure = TooLarge(fetcher, fetch.bodyLimit);
    else if (copy == CopyResult::kStopped)
      failure = NetworkFailed(fetcher, request, "transfer broke off");
    else
      failure = AttemptFailed(fetcher, TickerError::kConnectionFailed, "empty body");
    goto done;
  }
  // Without the lock the copy is not put in place: the part file goes (its claim with it), the
  // copy stays as it was.
  if (!HoldCommit(frame)) {
    OutputFileDiscard(file);
    failure = LeftForLater(fetcher, frame);
    goto done;
  }
  // The old validators go first: a copy must never stand with validators not its own.
  if (recordPath[0]) FileRemove(recordPath);
  record->etag[0] = '\0';
  record->lastModified[0] = '\0';
  if (OutputFileCommit(file) != 0) {
    failure = AttemptFailed(fetcher, TickerError::kWriteError, "write error");
    goto done;
  }
  if (fetch.kind != FetchKind::kPlain)
    NetResponseValidators(request, record->etag, kValidatorCapacity, record->lastModified,
                          kValidatorCapacity);
  NetOutcome(request, record->outcome, kOutcomeCapacity);
  if (store != NULL) LoadCacheText(store, fetch.target, CopyLoad::kAgain);
  failure = TickerError::kNone;

done:
  NetClose(request);
  NetClose(session);
  return failure;
}

FileTime FailureHeld(TickerError failure, FileTime ended, FileTime copyTime, const char* target,
                     FileTime now, uint64_t failedCheck, const char* probeAddress) {
  // The target is looked at last: a system call only where the time alone would hold.
  if (failure == TickerError::kNone || ended > now || now - ended >= kFailureMemo ||
      (failedCheck != 0 && failedCheck != ConnectionCheckKey(probeAddress)) ||
      TargetTime(target) != copyTime)
    return 0;
  return kFailureMemo - (now - ended);
}

FileTime FailureHoldsFor(const RefreshRecord* record, const char* target, FileTime now,
                         const char* probeAddress) {
  return FailureHeld(record->failure, record->attempted, record->copyTime, target, now,
                     RecordedCheck(record), probeAddress);
}

bool DownloadRunning(const Fetcher* fetcher, const RefreshRecord* record, const char* target,
                     FileTime now) {
  // The longest a download may take, and a margin for its files: one begun longer ago was
  // left by a process that ended.
  int seconds = fetcher->transferTimeout > 0 ? fetcher->transferTimeout : kDefaultTransferTimeout;
  return record->started != 0 && record->started <= now &&
         now - record->started < static_cast<FileTime>(seconds + 10) * kTicksPerSecond &&
         DownloadInProgress(target);
}

TickerError RecordedAttempt(Fetcher* fetcher, const FetchRequest& request) {
  char recordPath[kRecordPathCapacity];
  if (RefreshRecordPath(request.target, recordPath, sizeof recordPath)) return TickerError::kNone;
  RefreshRecord* record = &fetcher->record;
  if (ReadRefreshRecord(recordPath, request.address, record, fetcher->fetchChunk, kTransferChunk) != 0)
    return TickerError::kNone;
  FileTime now = CurrentFileTime();
  if (FailureHoldsFor(record, request.target, now, fetcher->probeAddress) != 0)
    return record->failure;
  if (DownloadRunning(fetcher, record, request.target, now)) return TickerError::kLoading;
  return TickerError::kNone;
}

// FetchToFile, but for letting go of the system-wide lock a worker's download may hold at the
// end.
static TickerError Attempt(Fetcher* fetcher, FetchFrame* frame, CacheStore* store,
                           const FetchRequest& request) {
  uint64_t hash = HashAddress(request.address);
  if (const FetchMemoEntry* seen = FindMemo(fetcher, request.target, hash)) {
    // Once per data call: the title and link lookups and the picture share one attempt.
    if (frame->call != NULL && seen->callSerial == frame->call->serial)
      return seen->failure != TickerError::kNone
                 ? HeldFailure(fetcher, frame, seen->failure, seen->failedCheck)
                 : TickerError::kNone;
    // A failure is remembered while the target stays as it was: its deletion, or a copy
    // another process fetched, ends the memo.
    if (FailureHeld(seen->failure, seen->when, seen->fileTime, request.target, CurrentFileTime(),
                    seen->failedCheck, fetcher->probeAddress) != 0)
      return HeldFailure(fetcher, frame, seen->failure, seen->failedCheck);
  }

  // The record of another address, or none, stands for no attempt and no validators.
  char recordPath[kRecordPathCapacity];
  RefreshRecordPath(request.target, recordPath, sizeof recordPath);
  RefreshRecord* record = &fetcher->record;
  // What every process reads and decides by is read, and a start written, under the lock.
  if (!HoldCommit(frame)) return LeftForLater(fetcher, frame);
  ReadRefreshRecord(recordPath, request.address, record, fetcher->fetchChunk, kTransferChunk);
  FileTime now = CurrentFileTime();
  // Any process's failure counts as this one's, on the same terms.
  if (FailureHoldsFor(record, request.target, now, fetcher->probeAddress) != 0)
    return HeldFailure(fetcher, frame, record->failure, RecordedCheck(record));
  // Another process began this download moments ago: not tried again, so not remembered.
  if (DownloadRunning(fetcher, record, request.target, now)) {
    frame->leftForLater = true;
    return FetchFailed(fetcher, TickerError::kConnectionFailed);
  }

  TickerError failure = TickerError::kConnectionFailed;
  RefreshRecord before = *record;
  ReleaseCommit(frame);  // the probe and the transfer run without it
  if (!ConnectionAvailable(fetcher)) {
    frame->failedCheck = ConnectionCheckKey(fetcher->probeAddress);
    AttemptFailed(fetcher, TickerError::kConnectionFailed,
                  fetcher->probeAddress[0] ? "offline: the connection check failed"
                                      : "offline: the system is not connected");
  } else {
    int64_t left = TransferTimeLeft(fetcher, frame->call);
    // Not even a second left of the call's transfer time: not tried, so not remembered.
    if (left < 1000) return FetchFailed(fetcher, TickerError::kConnectionFailed);
    FileTime started = CurrentFileTime();
    record->started = started;
    // Held from before the record says so until the outcome is recorded: other processes take
    // the download for running while it is held, and a crash lets it go.
    OutputFile* claim = OutputFileCreateBeside(request.target);
    if (!HoldCommit(frame)) {
      if (claim != NULL) OutputFileDiscard(claim);
      return LeftForLater(fetcher, frame);
    }
    WriteRefreshRecord(recordPath, request.address, record, fetcher->fetchChunk, kTransferChunk);
    ReleaseCommit(frame);
    failure = Download(fetcher, frame, store, request, recordPath, left);
    if (claim != NULL) OutputFileDiscard(claim);
    FileTime ended = CurrentFileTime();
    if (ended > started && frame->call != NULL) frame->call->spent += ended - started;
    // Left for later, or abandoned for the unload: no attempt of the server's, so nothing is
    // remembered, and the record stands as it was (put back when the lock is free at once;
    // else the start it says stands for nothing, since no claim is held). The partial file is
    // gone already, the old copy untouched.
    bool abandoned = failure != TickerError::kNone && NetTransfersAbandoned();
    if (frame->leftForLater || abandoned) {
      if (HoldAtOnce(frame))
        WriteRefreshRecord(recordPath, request.address, &before, fetcher->fetchChunk, kTransferChunk);
      *record = before;
      return FetchFailed(fetcher, TickerError::kConnectionFailed);
    }
  }
  // Not had for the record: the in-process memo still keeps the outcome.
  if (HoldCommit(frame)) {
    record->started = 0;
    record->failure = failure;
    record->attempted = CurrentFileTime();
    record->copyTime = TargetTime(request.target);
    // What failed is what the hold is kept by: the probe for the check, else the address.
    record->offline = frame->failedCheck != 0;
    CopyText(record->probe, kAddressCapacity, record->offline ? fetcher->probeAddress : "");
    // A record that cannot be written costs only the memo across processes.
    WriteRefreshRecord(recordPath, request.address, record, fetcher->fetchChunk, kTransferChunk);
  }
  Remember(fetcher, frame->call, request.target, hash, failure, frame->failedCheck);
  return failure;
}

TickerError FetchToFile(Fetcher* fetcher, FetchCall* call, CacheStore* store,
                        const FetchRequest& request) {
  FetchFrame frame = {call, NULL, false, false, 0};
  return Attempt(fetcher, &frame, store, request);
}

TickerError FetchCommitting(Fetcher* fetcher, const FetchRequest& request, NamedLock* commitLock,
                            bool* leftForLater, uint64_t* failedCheck) {
  FetchFrame frame = {NULL, commitLock, false, false, 0};
  TickerError result = Attempt(fetcher, &frame, NULL, request);
  ReleaseCommit(&frame);
  *leftForLater = frame.leftForLater;
  *failedCheck = frame.failedCheck;
  return result;
}

FetchKind FeedFetchKind(bool conditional, CacheStateValue state) {
  if (!conditional) return FetchKind::kPlain;
  return state == CacheStateValue::kStale ? FetchKind::kConditional : FetchKind::kFeed;
}

TickerError FetchFeed(Fetcher* fetcher, FetchCall* call, CacheStore* store, const char* path,
                      const char* address, FetchKind kind) {
  return FetchToFile(fetcher, call, store, {address, path, kFeedBodyLimit, kind});
}

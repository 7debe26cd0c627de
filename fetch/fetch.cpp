// The fetcher: connectivity memo, the memo of recent downloads, and downloads into the cache.
#include "fetch/fetch.h"

#include <cstdio>
#include <cstring>

#include "base/bounded.h"
#include "cache/cache.h"
#include "fetch/refresh_record.h"

const char kUserAgent[] = "Tesselor RDF Ticker";
const char kConnectionFailed[] = "ERROR: Internet connection failed.";
const char kWriteError[] = "ERROR(2): Write error.";

enum FetchFailure { kNoFailure = 0, kFailedConnection = 1, kFailedWrite = 2 };

bool ConnectionAvailable(TickerState* ts) {
  FileTime now = CurrentFileTime();
  if (now < ts->LastProbe + kProbeMemo) return ts->ProbeResult;
  ts->LastProbe = now;
  int probeSeconds = ts->ConnectTimeout > 0 && ts->ConnectTimeout < kProbeTimeout
                         ? ts->ConnectTimeout
                         : kProbeTimeout;
  // An empty ProbeAddress: no probe, the connected state alone decides.
  ts->ProbeResult = NetConnectedState(ts->ProbeAddress) &&
                    (ts->ProbeAddress[0] == '\0' ||
                     NetCheckConnection(ts->ProbeAddress, probeSeconds));
  return ts->ProbeResult;
}

void BeginDataCall(TickerState* ts) {
  if (++ts->CallSerial == 0) ts->CallSerial = 1;
  ts->CallSpent = 0;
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

static FetchMemoEntry* FindMemo(TickerState* ts, const char* path, uint64_t hash) {
  for (size_t i = 0; i < kFetchMemoEntries; i++) {
    FetchMemoEntry* entry = &ts->FetchMemo[i];
    if (entry->when != 0 && entry->addressHash == hash && strcmp(entry->path, path) == 0)
      return entry;
  }
  return NULL;
}

static void Remember(TickerState* ts, const char* path, uint64_t hash, int failure) {
  FetchMemoEntry* entry = FindMemo(ts, path, hash);
  if (entry == NULL) {
    // A free entry (time 0) is the oldest of all.
    entry = &ts->FetchMemo[0];
    for (size_t i = 1; i < kFetchMemoEntries; i++)
      if (ts->FetchMemo[i].when < entry->when) entry = &ts->FetchMemo[i];
  }
  if (CopyText(entry->path, kPathCapacity, path)) {
    entry->when = 0;  // a cut path would stand for some other file
    return;
  }
  entry->addressHash = hash;
  entry->when = CurrentFileTime();
  if (entry->when == 0) entry->when = 1;
  entry->fileTime = TargetTime(path);
  entry->callSerial = ts->CallSerial;
  entry->failure = failure;
}

// The message for a remembered failure.
static const char* FailureText(int failure) {
  return failure == kFailedWrite ? kWriteError : kConnectionFailed;
}

int CopyResponse(TickerState* ts, NetHandle* request, OutputFile* file, int64_t bodyLimit,
                 size_t* copied) {
  int failures = 0;
  *copied = 0;
  for (;;) {
    size_t delivered = 0;
    bool ok = NetRead(request, ts->FetchChunk, kTransferChunk, &delivered);
    if (delivered == 0) {
      if (ok) return 0;
      if (++failures >= kReadRetries) return 1;
      continue;
    }
    if (static_cast<int64_t>(*copied + delivered) > bodyLimit) return 3;
    size_t written = OutputFileWrite(file, ts->FetchChunk, delivered);
    *copied += written;
    if (written != delivered) return 2;
    failures = 0;
  }
}

static int FetchFailed(TickerState* ts, const char* message) {
  CopyText(ts->LastFetchError, kFetchErrorCapacity, message);
  return 1;
}

// Milliseconds of the call's transfer time that are left.
static int64_t TransferTimeLeft(const TickerState* ts) {
  int64_t total = static_cast<int64_t>(ts->TransferTimeout > 0 ? ts->TransferTimeout
                                                            : kDefaultTransferTimeout) * 1000;
  if (ts->CallSerial == 0) return total;  // outside a data call each download has it all
  int64_t spent = static_cast<int64_t>(ts->CallSpent / 10000);
  return total - spent;
}

// How one download asks: a picture or a plain feed as the plain reading does, a modern feed
// compressed, and conditional on the validators of its copy when there is one.
enum RequestKind { kPlainRequest, kFeedRequest, kConditionalRequest };

// A failure of the attempt in progress: its kind, what the user reads of it in the record,
// and the message the data call answers.
static int AttemptFailed(TickerState* ts, int failure, const char* outcome) {
  CopyText(ts->Record.outcome, kOutcomeCapacity, outcome);
  FetchFailed(ts, FailureText(failure));
  return failure;
}

// As AttemptFailed, with what the network library says of handle.
static int NetworkFailed(TickerState* ts, NetHandle* handle, const char* otherwise) {
  NetOutcome(handle, ts->Record.outcome, kOutcomeCapacity);
  if (ts->Record.outcome[0] == '\0') CopyText(ts->Record.outcome, kOutcomeCapacity, otherwise);
  FetchFailed(ts, kConnectionFailed);
  return kFailedConnection;
}

// The outcome of a body over bodyLimit.
static int TooLarge(TickerState* ts, int64_t bodyLimit) {
  FormatText(ts->Record.outcome, kOutcomeCapacity, "larger than %lld MiB",
             static_cast<long long>(bodyLimit / (1024 * 1024)));
  FetchFailed(ts, kConnectionFailed);
  return kFailedConnection;
}

// The download itself, ts->Record holding the record of the target as it stands. Answers 0,
// or the kind of failure with LastFetchError set; either way ts->Record.outcome says what came
// of it and its validators are those of the copy that stands afterwards.
static int Download(TickerState* ts, int64_t bodyLimit, int64_t milliseconds, RequestKind kind) {
  RefreshRecord* record = &ts->Record;
  bool conditional = kind == kConditionalRequest && (record->etag[0] || record->lastModified[0]);
  NetHandle* session =
      NetOpenSession(kUserAgent, ts->ConnectTimeout, ts->StallTimeout, milliseconds);
  if (session == NULL) return AttemptFailed(ts, kFailedConnection, "internet library unavailable");
  NetHandle* request = kind == kPlainRequest
                           ? NetOpenAddress(session, ts->FetchAddress)
                           : NetOpenFeedAddress(session, ts->FetchAddress,
                                                conditional ? record->etag : "",
                                                conditional ? record->lastModified : "");
  if (request == NULL) {
    int failure = NetworkFailed(ts, session, "address could not be opened");
    NetClose(session);
    return failure;
  }

  int failure = kFailedConnection;
  OutputFile* file = NULL;
  size_t copied = 0;
  int copy = 0;
  long status = NetStatusCode(request);
  int64_t announced = NetAnnouncedLength(request);
  if (status == 304 && conditional) {
    // Unchanged: the copy's bytes stand as if downloaded again, and it is fresh from now.
    if (FileTouch(ts->FetchTarget) != 0) {
      failure = AttemptFailed(ts, kFailedWrite, "write error");
      goto done;
    }
    NetOutcome(request, record->outcome, kOutcomeCapacity);
    LoadCacheText(ts, ts->FetchTarget, true);
    failure = kNoFailure;
    goto done;
  }
  // Only a whole, plain answer replaces a copy: an error page, a partial body (206) or a
  // redirect that was not followed would poison it. Nor is a body over the bound written at all.
  if (status != 200 && status != 203) {
    failure = NetworkFailed(ts, request, "no status");
    goto done;
  }
  if (announced > bodyLimit) {
    failure = TooLarge(ts, bodyLimit);
    goto done;
  }
  if (ts->FetchTarget[0] == '\0' || (file = OutputFileCreateBeside(ts->FetchTarget)) == NULL) {
    failure = AttemptFailed(ts, kFailedWrite, "write error");
    goto done;
  }
  copy = CopyResponse(ts, request, file, bodyLimit, &copied);
  if (copy != 0 || copied == 0) {
    OutputFileDiscard(file);
    // A full disk is no fault of the connection.
    if (copy == 2)
      failure = AttemptFailed(ts, kFailedWrite, "write error");
    else if (copy == 3)
      failure = TooLarge(ts, bodyLimit);
    else if (copy == 1)
      failure = NetworkFailed(ts, request, "transfer broke off");
    else
      failure = AttemptFailed(ts, kFailedConnection, "empty body");
    goto done;
  }
  // The old validators go first: a copy must never stand with validators not its own.
  if (ts->RecordPath[0]) FileRemove(ts->RecordPath);
  record->etag[0] = '\0';
  record->lastModified[0] = '\0';
  if (OutputFileCommit(file) != 0) {
    failure = AttemptFailed(ts, kFailedWrite, "write error");
    goto done;
  }
  if (kind != kPlainRequest)
    NetResponseValidators(request, record->etag, kValidatorCapacity, record->lastModified,
                          kValidatorCapacity);
  NetOutcome(request, record->outcome, kOutcomeCapacity);
  LoadCacheText(ts, ts->FetchTarget, true);
  failure = kNoFailure;

done:
  NetClose(request);
  NetClose(session);
  return failure;
}

FileTime FailureHoldsFor(const RefreshRecord* record, const char* target, FileTime now) {
  if (record->failure == 0 || record->attempted > now || now - record->attempted >= kFailureMemo ||
      TargetTime(target) != record->copyTime)
    return 0;
  return kFailureMemo - (now - record->attempted);
}

bool DownloadRunning(const TickerState* ts, const RefreshRecord* record, FileTime now) {
  // The longest a download may take, and a margin for its files: one begun longer ago was
  // left by a process that ended.
  int seconds = ts->TransferTimeout > 0 ? ts->TransferTimeout : kDefaultTransferTimeout;
  return record->started != 0 && record->started <= now &&
         now - record->started < static_cast<FileTime>(seconds + 10) * kTicksPerSecond;
}

// The download of target from address, after the memos: this process's and the record that
// every process of the user shares.
static int Fetch(TickerState* ts, const char* path, const char* address, int64_t bodyLimit,
                 RequestKind kind) {
  CopyText(ts->FetchAddress, kAddressCapacity, address);
  CopyText(ts->FetchTarget, kPathCapacity, path);
  uint64_t hash = HashAddress(ts->FetchAddress);
  if (const FetchMemoEntry* seen = FindMemo(ts, ts->FetchTarget, hash)) {
    // Once per data call: the title and link lookups and the picture share one attempt.
    if (ts->CallSerial != 0 && seen->callSerial == ts->CallSerial)
      return seen->failure ? FetchFailed(ts, FailureText(seen->failure)) : 0;
    // A failure is remembered while the target stays as it was: its deletion, or a copy
    // another process fetched, ends the memo.
    FileTime now = CurrentFileTime();
    if (seen->failure && now >= seen->when && now - seen->when < kFailureMemo &&
        TargetTime(ts->FetchTarget) == seen->fileTime)
      return FetchFailed(ts, FailureText(seen->failure));
  }

  // The record of another address, or none, stands for no attempt and no validators.
  if (ts->FetchTarget[0] == '\0' ||
      FormatText(ts->RecordPath, sizeof ts->RecordPath, "%s%s", ts->FetchTarget,
                 kValidatorFileSuffix))
    ts->RecordPath[0] = '\0';
  RefreshRecord* record = &ts->Record;
  ReadRefreshRecord(ts->RecordPath, ts->FetchAddress, record, ts->FetchChunk, kTransferChunk);
  FileTime now = CurrentFileTime();
  // Any process's failure counts as this one's, on the same terms.
  if (FailureHoldsFor(record, ts->FetchTarget, now) != 0)
    return FetchFailed(ts, FailureText(record->failure));
  // Another process began this download moments ago: not tried again, so not remembered.
  if (DownloadRunning(ts, record, now)) return FetchFailed(ts, kConnectionFailed);

  int failure = kFailedConnection;
  if (!ConnectionAvailable(ts)) {
    AttemptFailed(ts, kFailedConnection,
                  ts->ProbeAddress[0] ? "offline: the connection check failed"
                                      : "offline: the system is not connected");
  } else {
    int64_t left = TransferTimeLeft(ts);
    // Not even a second left of the call's transfer time: not tried, so not remembered.
    if (left < 1000) return FetchFailed(ts, kConnectionFailed);
    FileTime started = CurrentFileTime();
    record->started = started;
    WriteRefreshRecord(ts->RecordPath, ts->FetchAddress, record, ts->FetchChunk, kTransferChunk);
    failure = Download(ts, bodyLimit, left, kind);
    FileTime ended = CurrentFileTime();
    if (ended > started) ts->CallSpent += ended - started;
  }
  record->started = 0;
  record->failure = failure;
  record->attempted = CurrentFileTime();
  record->copyTime = TargetTime(ts->FetchTarget);
  // A record that cannot be written costs only the memo across processes.
  WriteRefreshRecord(ts->RecordPath, ts->FetchAddress, record, ts->FetchChunk, kTransferChunk);
  Remember(ts, ts->FetchTarget, hash, failure);
  return failure == kNoFailure ? 0 : 1;
}

int FetchToFile(TickerState* ts, const char* path, const char* address, int64_t bodyLimit) {
  return Fetch(ts, path, address, bodyLimit, kPlainRequest);
}

int FetchFeed(TickerState* ts, const char* path, const char* address, bool haveCopy) {
  if (!ts->ModernFeeds) return FetchToFile(ts, path, address);
  // Without a copy there is nothing a 304 could keep.
  return Fetch(ts, path, address, kFeedBodyLimit, haveCopy ? kConditionalRequest : kFeedRequest);
}

// The fetcher: connectivity memo, the memo of recent downloads, and downloads into the cache.
#include "fetch/fetch.h"

#include <cstdio>
#include <cstring>

#include "base/bounded.h"
#include "cache/cache.h"

const char kUserAgent[] = "Tesselor RDF Ticker";
const char kConnectionFailed[] = "ERROR: Internet connection failed.";
const char kWriteError[] = "ERROR(2): Write error.";

// The validators record of a copy: lines of a field name and its value, the address the copy
// was downloaded from first.
static const char kAddressField[] = "Address: ";
static const char kETagField[] = "ETag: ";
static const char kLastModifiedField[] = "Last-Modified: ";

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

// Writes the validators of request's response into the validators file, when it has any, with
// the address they came from. A file that cannot be written only means an unconditional
// request next time.
static void KeepValidators(TickerState* ts, NetHandle* request) {
  NetResponseValidators(request, ts->ETagText, kValidatorCapacity, ts->LastModifiedText,
                        kValidatorCapacity);
  if (ts->ValidatorPath[0] == '\0' || (ts->ETagText[0] == '\0' && ts->LastModifiedText[0] == '\0'))
    return;
  // An address that would end its line early could never be matched again.
  if (strpbrk(ts->FetchAddress, "\r\n") != NULL) return;
  if (FormatText(ts->FetchChunk, kTransferChunk, "%s%s\n%s%s\n%s%s\n", kAddressField,
                 ts->FetchAddress, kETagField, ts->ETagText, kLastModifiedField,
                 ts->LastModifiedText))
    return;
  OutputFile* file = OutputFileCreateBeside(ts->ValidatorPath);
  if (file == NULL) return;
  size_t length = strlen(ts->FetchChunk);
  if (OutputFileWrite(file, ts->FetchChunk, length) == length)
    OutputFileCommit(file);
  else
    OutputFileDiscard(file);
}

// True when text may go back to a server as a header value, as a value from a server must be
// to be kept: printable ASCII, at most kValidatorCapacity - 1 bytes.
static bool UsableValidator(const char* text) {
  size_t length = 0;
  for (; text[length]; length++)
    if (text[length] < 0x20 || text[length] > 0x7e) return false;
  return length < kValidatorCapacity;
}

// Reads the validators file into ETagText and LastModifiedText when it is a whole record made
// for address whose values are all usable; otherwise (missing, unreadable, cut short, made for
// another address or by a module that named none, or holding a value no server could have
// sent) both stay empty and the request is unconditional.
static void ReadValidators(TickerState* ts, const char* address) {
  ts->ETagText[0] = '\0';
  ts->LastModifiedText[0] = '\0';
  if (ts->ValidatorPath[0] == '\0') return;
  FILE* file = fopen(ts->ValidatorPath, "rb");
  if (file == NULL) return;
  size_t got = fread(ts->FetchChunk, 1, kTransferChunk - 1, file);
  fclose(file);
  // No record of ours is that long.
  if (got == kTransferChunk - 1) return;
  ts->FetchChunk[got] = '\0';
  if (memchr(ts->FetchChunk, '\0', got) != NULL) return;
  bool forAddress = false;
  const char* etag = "";
  const char* lastModified = "";
  for (char* line = ts->FetchChunk; *line;) {
    char* end = strchr(line, '\n');
    if (end == NULL) return;  // a record cut short is no record
    *end = '\0';
    if (strncmp(line, kAddressField, sizeof kAddressField - 1) == 0)
      forAddress = strcmp(line + sizeof kAddressField - 1, address) == 0;
    else if (strncmp(line, kETagField, sizeof kETagField - 1) == 0)
      etag = line + sizeof kETagField - 1;
    else if (strncmp(line, kLastModifiedField, sizeof kLastModifiedField - 1) == 0)
      lastModified = line + sizeof kLastModifiedField - 1;
    line = end + 1;
  }
  if (!forAddress || !UsableValidator(etag) || !UsableValidator(lastModified)) return;
  CopyText(ts->ETagText, kValidatorCapacity, etag);
  CopyText(ts->LastModifiedText, kValidatorCapacity, lastModified);
}

// The download itself. Answers 0, or the kind of failure with LastFetchError set.
static int Download(TickerState* ts, int64_t bodyLimit, int64_t milliseconds) {
  NetHandle* session =
      NetOpenSession(kUserAgent, ts->ConnectTimeout, ts->StallTimeout, milliseconds);
  NetHandle* request = NULL;
  if (session && ts->FetchFeedRequest)
    request = NetOpenFeedAddress(session, ts->FetchAddress, ts->ETagText, ts->LastModifiedText);
  else if (session)
    request = NetOpenAddress(session, ts->FetchAddress);
  if (request == NULL) {
    NetClose(session);
    FetchFailed(ts, kConnectionFailed);
    return kFailedConnection;
  }

  int failure = kFailedConnection;
  OutputFile* file = NULL;
  size_t copied = 0;
  int copy = 0;
  long status = NetStatusCode(request);
  int64_t announced = NetAnnouncedLength(request);
  if (status == 304 && ts->FetchFeedRequest && (ts->ETagText[0] || ts->LastModifiedText[0])) {
    // Unchanged: the copy's bytes stand as if downloaded again, and it is fresh from now.
    if (FileTouch(ts->FetchTarget) != 0) {
      FetchFailed(ts, kWriteError);
      failure = kFailedWrite;
      goto done;
    }
    LoadCacheText(ts, ts->FetchTarget, true);
    failure = kNoFailure;
    goto done;
  }
  // Only a whole, plain answer replaces a copy: an error page, a partial body (206) or a
  // redirect that was not followed would poison it. Nor is a body over the bound written at all.
  if ((status != 200 && status != 203) || announced > bodyLimit) {
    FetchFailed(ts, kConnectionFailed);
    goto done;
  }
  if (ts->FetchTarget[0] == '\0' || (file = OutputFileCreateBeside(ts->FetchTarget)) == NULL) {
    FetchFailed(ts, kWriteError);
    failure = kFailedWrite;
    goto done;
  }
  copy = CopyResponse(ts, request, file, bodyLimit, &copied);
  if (copy != 0 || copied == 0) {
    OutputFileDiscard(file);
    // A full disk is no fault of the connection.
    failure = copy == 2 ? kFailedWrite : kFailedConnection;
    FetchFailed(ts, FailureText(failure));
    goto done;
  }
  // The old validators go first: a copy must never stand with validators not its own.
  if (ts->FetchFeedRequest && ts->ValidatorPath[0]) FileRemove(ts->ValidatorPath);
  if (OutputFileCommit(file) != 0) {
    FetchFailed(ts, kWriteError);
    failure = kFailedWrite;
    goto done;
  }
  if (ts->FetchFeedRequest) KeepValidators(ts, request);
  LoadCacheText(ts, ts->FetchTarget, true);
  failure = kNoFailure;

done:
  NetClose(request);
  NetClose(session);
  return failure;
}

int FetchToFile(TickerState* ts, const char* path, const char* address, int64_t bodyLimit) {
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

  int failure = kFailedConnection;
  if (!ConnectionAvailable(ts)) {
    FetchFailed(ts, kConnectionFailed);
  } else {
    int64_t left = TransferTimeLeft(ts);
    // Not even a second left of the call's transfer time: not tried, so not remembered.
    if (left < 1000) return FetchFailed(ts, kConnectionFailed);
    FileTime started = CurrentFileTime();
    failure = Download(ts, bodyLimit, left);
    FileTime ended = CurrentFileTime();
    if (ended > started) ts->CallSpent += ended - started;
  }
  Remember(ts, ts->FetchTarget, hash, failure);
  return failure == kNoFailure ? 0 : 1;
}

int FetchFeed(TickerState* ts, const char* path, const char* address, bool haveCopy) {
  if (!ts->ModernFeeds) return FetchToFile(ts, path, address);
  if (path[0] == '\0' ||
      FormatText(ts->ValidatorPath, sizeof ts->ValidatorPath, "%s%s", path, kValidatorFileSuffix))
    ts->ValidatorPath[0] = '\0';
  ts->ETagText[0] = '\0';
  ts->LastModifiedText[0] = '\0';
  // Without a copy there is nothing a 304 could keep.
  if (haveCopy) ReadValidators(ts, address);
  ts->FetchFeedRequest = true;
  int result = FetchToFile(ts, path, address);
  ts->FetchFeedRequest = false;
  return result;
}

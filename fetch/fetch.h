// Downloading one address into one cache file, after a connectivity probe whose answer is
// remembered for two minutes. A download may take only what is left of its data call's
// transfer time, a failed one is not tried again for two minutes, and bodies are bounded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "cache/cache.h"
#include "fetch/refresh_record.h"
#include "platform/platform.h"

// Capacities, terminator included.
const size_t kTransferChunk = 4096;       // bytes asked of the network per read; also the
                                          // area a refresh record is read and written in
const size_t kFetchMemoEntries = 8;       // downloads remembered: a feed and its picture for a few feeds
const int kDefaultTransferTimeout = 30;   // seconds for all downloads of one data call

extern const char kUserAgent[];           // "Tesselor RDF Ticker"
extern const char kDefaultProbeAddress[]; // "http://example.com/"

const uint64_t kProbeMemo = 120 * kTicksPerSecond;  // how long a probe's answer stands
const uint64_t kFailureMemo = kProbeMemo;  // a failed download is not tried again for as long
const int kReadRetries = 11;                // consecutive failed reads before giving up
const int kProbeTimeout = 5;                // seconds the connectivity check may take at most
// How long a worker's fetcher waits for the system-wide lock before it reads or writes what
// every process decides by (a refresh record, a copy), as a data call waits for it; in slices,
// so an unload meanwhile ends the wait within one. Not had in time, nothing is written: the
// download is left for later.
const unsigned kCommitWaitMilliseconds = 5000;
const unsigned kCommitWaitSlice = 50;
// No window reads more of a feed than kLargestCopy, and a picture is kept for good: what a
// server sends beyond these bounds would only fill the disk.
const int64_t kFeedBodyLimit = static_cast<int64_t>(kLargestCopy);
const int64_t kPictureBodyLimit = 16 * 1024 * 1024;

// One download the fetcher remembers: a failure keeps the same file and address from being
// tried again for a while, and any attempt keeps it from being tried twice in one data call.
struct FetchMemoEntry {
  char path[kPathCapacity];   // target of the download; empty when the entry is free
  uint64_t addressHash;       // the address it was fetched from, hashed
  FileTime when;              // when it was tried
  FileTime fileTime;          // the target's last-write time then; 0 when it was missing
  unsigned callSerial;        // the data call that tried it
  TickerError failure;        // kNone when it succeeded, else kConnectionFailed or kWriteError
  uint64_t failedCheck;       // the failure's ConnectionCheckKey; 0 when it was the address's
};

// The fetcher's record: its options, the probe memo, the memo of recent downloads, the count
// of data calls and the refresh record of the request in progress.
struct Fetcher {
  char probeAddress[kAddressCapacity];      // address the connectivity check connects to
  int connectTimeout;                       // seconds a download may take to connect
  int stallTimeout;                         // seconds a download may go without moving a byte
  int transferTimeout;                      // seconds all downloads of one data call may take
  FileTime lastProbe;                       // when the connectivity was last probed
  bool probeResult;                         // answer of that probe
  FetchMemoEntry fetchMemo[kFetchMemoEntries]; // the latest downloads, oldest replaced first
  unsigned callsBegun;                      // counts data calls: the serial of the latest
  TickerError lastFetchError;               // the last download failure
  RefreshRecord record;                     // the refresh record of the download in progress
  char fetchChunk[kTransferChunk];          // one read of the response body
};

// One data call's share of the fetcher, kept in the call's own frame: which call it is, so each
// target is tried at most once in it, and how much of its transferTimeout its downloads took.
struct FetchCall {
  unsigned serial;        // the call's number (Fetcher::callsBegun when it began); never 0
  FileTime spent;         // time the downloads of this call have taken
};

// One download's frame, passed down through its steps: the data call it belongs to, which lock
// its commits take, whether it is held now, and whether the download was left for later.
struct FetchFrame {
  FetchCall* call;        // the data call the download belongs to; NULL outside any (a worker)
  NamedLock* commitLock;  // a worker's download: the system-wide lock, taken around each record
                          // and commit; NULL where the caller holds it throughout (a data call)
  bool commitHeld;        // commitLock is held now
  bool leftForLater;      // another process began the download moments ago, or held the
                          // system-wide lock too long for a worker's commit
  uint64_t failedCheck;   // what its failure failed at: the ConnectionCheckKey of the probe
                          // when it was the connection check's, else 0
};

// How one download asks: a picture or a plain feed as the plain reading does, a modern feed
// compressed, and conditional on the validators of its copy when there is one.
enum class FetchKind { kPlain, kFeed, kConditional };

// One download: where from, where to, and how.
struct FetchRequest {
  const char* address;        // the address to fetch
  const char* target;         // the file the body replaces
  int64_t bodyLimit;          // kFeedBodyLimit for a feed's copy, kPictureBodyLimit for a picture
  FetchKind kind;             // how the request asks
};

// Sets the fetcher's options to their defaults (the rest of the record zero).
void FetcherInit(Fetcher* fetcher);

// Whether downloads may be tried now; probes at most once per kProbeMemo.
bool ConnectionAvailable(Fetcher* fetcher);

// Begins a data call's share into *call: its downloads share one transferTimeout, and each
// target is tried at most once in it. Outside any data call (no FetchCall) every fetch is
// tried and each has the whole transferTimeout.
void BeginDataCall(Fetcher* fetcher, FetchCall* call);

// How a feed's copy in the given state is asked for: as the plain reading asks unless the
// reading is conditional; then compressed, and conditional on the copy's validators when there
// is a stale copy (without one there is nothing a 304 could keep).
FetchKind FeedFetchKind(bool conditional, CacheStateValue state);

// Refreshes the feed copy at path from address as FetchToFile does, asked for as kind says
// (see FeedFetchKind): with kConditional a 304 answer makes the copy fresh again without
// writing it.
TickerError FetchFeed(Fetcher* fetcher, FetchCall* call, CacheStore* store, const char* path,
                      const char* address, FetchKind kind);

// The last-write time of the file at path; 0 when it is missing or path is empty.
FileTime TargetTime(const char* path);

// The key a failure of the connection check to probeAddress (empty: the system's connected
// state alone) is held by; never 0, which keys a failure of the download's own address.
uint64_t ConnectionCheckKey(const char* probeAddress);

// How long from now a download's failure (kNone: none) that ended at `ended`, target's
// last-write time being copyTime then, keeps target from being downloaded again: what is left
// of kFailureMemo while target is as it was and what failed is still what would be tried;
// 0 when it holds no longer, never did, or `ended` lies ahead. A failure is held by what
// failed: failedCheck, the ConnectionCheckKey of the probe an offline failure was found with,
// must equal the one of probeAddress now (so a changed or emptied ProbeAddress ends it); 0 is
// a failure of the address itself, which callers hold only for the same address. The one rule
// for the in-process memo, the refresh record and the refresh queue.
FileTime FailureHeld(TickerError failure, FileTime ended, FileTime copyTime, const char* target,
                     FileTime now, uint64_t failedCheck, const char* probeAddress);

// Downloads request.address into request.target, its body bounded by request.bodyLimit. The
// file is replaced only by a complete body of a 200 or 203 response holding at least one byte,
// which is then loaded into the store's cacheText (store NULL: nothing is loaded). Returns kNone, or kConnectionFailed or
// kWriteError (also kept in lastFetchError); on failure the file is untouched. A target and
// address whose download failed less than kFailureMemo ago in any process of the user (its
// refresh record says so), while the target is as it was then, fail at once with the same
// error, as does one whose download another process began moments ago; one already tried in
// the data call `call` answers as it did then (call NULL: outside any data call). Each attempt
// leaves its outcome in the target's refresh record.
TickerError FetchToFile(Fetcher* fetcher, FetchCall* call, CacheStore* store,
                        const FetchRequest& request);

// FetchToFile for a worker, nothing loaded: commitLock, which the caller does not hold, is
// taken around each read and write of the refresh record and around the commit (waited for at
// most kCommitWaitMilliseconds), and let go before the return. *leftForLater says the download
// was left for later: another process began it moments ago, or the lock was not had in time;
// *failedCheck says what a failure failed at, as FetchFrame's.
TickerError FetchCommitting(Fetcher* fetcher, const FetchRequest& request, NamedLock* commitLock,
                            bool* leftForLater, uint64_t* failedCheck);

// How long from now the failure that record holds keeps every process from downloading target
// again, probeAddress being the connection check's now; 0 when it keeps none (no failure,
// 120 s past, the target changed since, or it was the check of another probe address).
FileTime FailureHoldsFor(const RefreshRecord* record, const char* target, FileTime now,
                         const char* probeAddress);

// True when the download of target that record says began is still running: it began less
// than the longest a download may take (transferTimeout) and a margin ago, and its process
// still holds its claim beside target (a process that ended, a crash included, holds none).
bool DownloadRunning(const Fetcher* fetcher, const RefreshRecord* record, const char* target,
                     FileTime now);

// What the target's refresh record, shared by every process of the user, says of trying
// request now (read into fetcher's record): kNone when it may be tried; the failure recorded
// when one less than kFailureMemo ago holds; kLoading when another process began it moments
// ago. A data call of the background refresh asks this before it queues, so a download that
// only another process may make costs no load of the internet library.
TickerError RecordedAttempt(Fetcher* fetcher, const FetchRequest& request);

// How CopyResponse ended.
enum class CopyResult {
  kComplete = 0,  // the whole body arrived and was written
  kStopped = 1,   // the transfer stopped early
  kWriteFailed = 2,
  kTooLong = 3    // the body is longer than the limit
};

// Copies the response body of request into file, at most bodyLimit bytes, through the
// fetcher's chunk; *copied counts the bytes written.
CopyResult CopyResponse(Fetcher* fetcher, NetHandle* request, OutputFile* file,
                        int64_t bodyLimit, size_t* copied);

// Downloading one address into one cache file, after a connectivity probe whose answer is
// remembered for two minutes. A download may take only what is left of its data call's
// transfer time, a failed one is not tried again for two minutes, and bodies are bounded.
#pragma once

#include "plugin/ticker_state.h"

extern const char kUserAgent[];        // "Tesselor RDF Ticker"
extern const char kConnectionFailed[]; // "ERROR: Internet connection failed."
extern const char kWriteError[];       // "ERROR(2): Write error."

const uint64_t kProbeMemo = 1200000000ULL;  // 120 s
const uint64_t kFailureMemo = kProbeMemo;   // a failed download is not tried again for as long
const int kReadRetries = 11;                // consecutive failed reads before giving up
const int kProbeTimeout = 5;                // seconds the connectivity check may take at most
// Only the first 10,240 bytes of a feed are ever read, and a picture is kept for good: what a
// server sends beyond these bounds would only fill the disk.
const int64_t kFeedBodyLimit = 8 * 1024 * 1024;
const int64_t kPictureBodyLimit = 16 * 1024 * 1024;

// Whether downloads may be tried now; probes at most once per kProbeMemo.
bool ConnectionAvailable(TickerState* ts);

// Marks the start of a data call: its downloads share one TransferTimeout, and each target is
// tried at most once in it. Outside any data call (CallSerial 0) every fetch is tried.
void BeginDataCall(TickerState* ts);

// Refreshes the feed copy at path from address as FetchToFile does. With ModernFeeds, and when
// a copy exists (haveCopy), the request is conditional on the validators of the response that
// produced the copy, and a 304 answer makes the copy fresh again without writing it.
int FetchFeed(TickerState* ts, const char* path, const char* address, bool haveCopy);

// Downloads address into the file at path, its body bounded by bodyLimit bytes. The file is
// replaced only by a complete body of a 200 or 203 response holding at least one byte, which
// is then loaded into CacheText. Returns 0 on success, 1 on failure with ts->LastFetchError
// set; on failure the file is untouched. A target and address whose download failed less than
// kFailureMemo ago in any process of the user (its refresh record says so), while the target
// is as it was then, fail at once with the same message, as does one whose download another
// process began moments ago; one already tried in this data call answers as it did then.
// Each attempt leaves its outcome in the target's refresh record.
int FetchToFile(TickerState* ts, const char* path, const char* address,
                int64_t bodyLimit = kFeedBodyLimit);

// How long from now the failure that record holds keeps every process from downloading target
// again; 0 when it keeps none (no failure, 120 s past, or the target changed since).
FileTime FailureHoldsFor(const RefreshRecord* record, const char* target, FileTime now);

// True when the download that record says began is taken to be still running: it began less
// than the longest a download may take (TransferTimeout) and a margin ago.
bool DownloadRunning(const TickerState* ts, const RefreshRecord* record, FileTime now);

// Copies the response body of request into file, at most bodyLimit bytes. Returns 0 when the
// whole body arrived and was written, 1 when the transfer stopped early, 2 when a write
// failed, 3 when the body is longer than bodyLimit.
int CopyResponse(TickerState* ts, NetHandle* request, OutputFile* file, int64_t bodyLimit,
                 size_t* copied);

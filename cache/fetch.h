// Downloading one address into one cache file, after a connectivity probe whose answer is
// remembered for two minutes.
#pragma once

#include "plugin/ticker_state.h"

extern const char kUserAgent[];        // "Tesselor RDF Ticker"
extern const char kConnectionFailed[]; // "ERROR: Internet connection failed."
extern const char kWriteError[];       // "ERROR(2): Write error."

const uint64_t kProbeMemo = 1200000000ULL;  // 120 s
const int kReadRetries = 11;                // consecutive failed reads before giving up
const int kProbeTimeout = 5;                // seconds the connectivity check may take at most

// Whether downloads may be tried now; probes at most once per kProbeMemo.
bool ConnectionAvailable(TickerState* ts);

// Downloads address into the file at path. The file is replaced only by a complete body of a
// successful response holding at least one byte, which is then loaded into CacheText. Returns
// 0 on success, 1 on failure with ts->LastFetchError set; on failure the file is untouched.
int FetchToFile(TickerState* ts, const char* path, const char* address);

// Copies the response body of request into file. Returns 0 when the whole body arrived and was
// written, 1 when the transfer or a write stopped early.
int CopyResponse(TickerState* ts, NetHandle* request, OutputFile* file, size_t* copied);

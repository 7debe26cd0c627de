// The fetcher: connectivity memo and downloads into the cache.
#include "cache/fetch.h"

#include <cstring>

#include "cache/cache.h"
#include "text/bounded.h"

// Downloads one address into one cache file and remembers whether the network answered.
// FetchToFile asks ConnectionAvailable first, opens a session and a request, and lets CopyResponse
// stream the body into a temporary file beside the target. Only a complete, non-empty body with a
// 2xx status replaces the target and is then loaded into memory. Failures leave their text in
// LastFetchError, and the buffers in ts are shared by all calls.
const char kUserAgent[] = "Tesselor RDF Ticker";
const char kConnectionFailed[] = "ERROR: Internet connection failed.";
const char kWriteError[] = "ERROR(2): Write error.";

// A download lands here first. The name is fixed per target so that a download cut short by a
// crash is cleaned up by the next one; the system-wide lock keeps two from sharing it.
static const char kTemporarySuffix[] = ".~part";

bool ConnectionAvailable(TickerState* ts) {
  FileTime now = CurrentFileTime();
  if (now < ts->LastProbe + kProbeMemo) return ts->ProbeResult;
  ts->LastProbe = now;
  // A ConnectTimeout of 3 gives 3 seconds; 0 or 30 gives kProbeTimeout, 5.
  int probeSeconds = ts->ConnectTimeout > 0 && ts->ConnectTimeout < kProbeTimeout
                         ? ts->ConnectTimeout
                         : kProbeTimeout;
  ts->ProbeResult = NetConnectedState(ts->ProbeAddress) &&
                    NetCheckConnection(ts->ProbeAddress, probeSeconds);
  return ts->ProbeResult;
}

int CopyResponse(TickerState* ts, NetHandle* request, OutputFile* file, size_t* copied) {
  int failures = 0;
  *copied = 0;
  for (;;) {
    size_t delivered = 0;
    bool ok = NetRead(request, ts->FetchChunk, kTransferChunk, &delivered);
    // Zero bytes from a successful read mark the end of the body; from a failed one they count
    // towards kReadRetries, so the eleventh failure in a row gives up. Delivered bytes reset the
    // count.
    if (delivered == 0) {
      if (ok) return 0;
      if (++failures >= kReadRetries) return 1;
      continue;
    }
    size_t written = OutputFileWrite(file, ts->FetchChunk, delivered);
    *copied += written;
    if (written != delivered) return 1;
    failures = 0;
  }
}

static int FetchFailed(TickerState* ts, const char* message) {
  CopyText(ts->LastFetchError, kFetchErrorCapacity, message);
  return 1;
}

int FetchToFile(TickerState* ts, const char* path, const char* address) {
  CopyText(ts->FetchAddress, kAddressCapacity, address);
  CopyText(ts->FetchTarget, kPathCapacity, path);
  if (!ConnectionAvailable(ts)) return FetchFailed(ts, kConnectionFailed);

  NetHandle* session = NetOpenSession(kUserAgent, ts->ConnectTimeout, ts->StallTimeout);
  if (session == NULL) return FetchFailed(ts, kConnectionFailed);
  NetHandle* request = NetOpenAddress(session, ts->FetchAddress);
  if (request == NULL) {
    NetClose(session);
    return FetchFailed(ts, kConnectionFailed);
  }

  int result = 1;
  OutputFile* file = NULL;
  size_t copied = 0;
  bool complete = false;
  // An empty target, from a cache path that could not be formed, stops here before any file is
  // created.
  if (ts->FetchTarget[0] == '\0' ||
      FormatText(ts->FetchTemporary, sizeof ts->FetchTemporary, "%s%s", ts->FetchTarget,
                 kTemporarySuffix) ||
      (file = OutputFileCreate(ts->FetchTemporary)) == NULL) {
    FetchFailed(ts, kWriteError);
    goto done;
  }
  complete = CopyResponse(ts, request, file, &copied) == 0;
  // Closed before the rename or removal below; a failed close spoils the download as a short write
  // does.
  if (OutputFileClose(file) != 0) complete = false;
  file = NULL;
  {
    // The braces end the scope of status before done, since C++ forbids the earlier goto to jump
    // past its initialisation.
    long status = NetStatusCode(request);
    // An error page or a body cut short must not replace a good copy.
    if (!complete || copied == 0 || status < 200 || status > 299) {
      FileRemove(ts->FetchTemporary);
      FetchFailed(ts, kConnectionFailed);
      goto done;
    }
  }
  if (FileReplace(ts->FetchTemporary, ts->FetchTarget) != 0) {
    FileRemove(ts->FetchTemporary);
    FetchFailed(ts, kWriteError);
    goto done;
  }
  LoadCacheText(ts, ts->FetchTarget, true);
  result = 0;

done:
  NetClose(request);
  NetClose(session);
  return result;
}

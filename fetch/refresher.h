// The background refresh: one worker thread per loaded module downloads the copies the data
// calls ask for, one at a time, feeds before pictures, through a fetcher of its own and with
// the fetcher's deadline, bounds, status rule, validators, temporary files and names. The data
// calls never wait for a transfer of a copy they can answer; the system-wide lock is taken by
// the worker only around the reading and writing of a refresh record and a copy's commit.
//
// Locks: the calls hold the system-wide lock while they ask (it is taken before the refresher's
// own in-process lock, never after); the worker never holds the in-process lock while it waits
// for the system-wide one or transfers; a call that waits for a missing copy's download lets
// the system-wide lock go meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "cache/cache.h"
#include "fetch/fetch.h"
#include "platform/platform.h"

const size_t kRefreshJobs = 8;  // downloads asked for and not yet forgotten: feeds and pictures
// How long a data call for a copy that is missing waits for its download before it answers
// kLoading ("Loading feed..."): long enough for a nearby server, short enough for a window.
const unsigned kMissingCopyWaitMilliseconds = 2000;

enum class JobState {
  kFree = 0,  // the slot holds nothing
  kQueued,    // waits for the worker
  kRunning,   // the worker downloads it now
  kDone       // ended; kept so its failure is answered without another attempt
};

// One download the calls asked for.
struct RefreshJob {
  JobState state;                   // what became of it so far
  bool picture;                     // a picture: downloaded after every queued feed
  char target[kPathCapacity];       // the file the body replaces
  char address[kAddressCapacity];   // where it comes from
  int64_t bodyLimit;                // the fetch request's bound
  FetchKind kind;                   // how the request asks
  unsigned order;                   // when it was queued: first come, first served
  TickerError result;               // kDone: how it ended
  FileTime ended;                   // kDone: when
  FileTime copyTime;                // kDone: the target's last-write time then; 0: missing
  uint64_t failedCheck;             // kDone: what a failure failed at (FetchFrame::failedCheck)
  bool waited;                      // a call waited for it since it was queued: no other will
};

// The refresher's record. Every field but fetcher is guarded by lock; fetcher is the worker's
// alone while it works (its options copied from the calls' fetcher before the first start).
struct Refresher {
  ThreadLock* lock;                 // the in-process lock; NULL: no background refresh
  Worker* worker;                   // the latest worker started; NULL before the first
  NamedLock* systemLock;            // the system-wide lock that worker's commits take
  uint32_t process;                 // the process lock and worker belong to; another one is
                                    // a forked child, which starts afresh (read atomically)
  bool working;                     // that worker's main has not returned
  bool stopping;                    // the unload began: no worker is started again
  unsigned order;                   // counts the jobs queued
  unsigned commits;                 // counts the downloads that replaced or renewed a copy;
                                    // read without the lock (atomically) by the warm call
  RefreshJob jobs[kRefreshJobs];    // what the calls asked for
  Fetcher fetcher;                  // the worker's own downloads
};

// Which turn a download takes in the queue: every feed's comes before any picture's.
enum class RefreshTurn { kFeed, kPicture };

// What a call learns of a copy's refresh.
enum class RefreshState {
  kWaiting = 0,  // queued or running (or no room in the queue: asked again by a later call)
  kEnded,        // its latest download ended; the result says how
  kNoWorker      // no worker could be started (a limit of threads): the call downloads itself
};

// Makes refresher ready for background refresh with the options of options (its memos empty).
// Returns 0, or 1 when no in-process lock could be made (the refresher then stays off and the
// calls download as without it).
int RefresherInit(Refresher* refresher, const Fetcher* options);

// Asks for request to be downloaded in the background, unless it is queued or running already,
// or its latest download here failed less than kFailureMemo ago while its target stayed as it
// was (then kEnded with that failure in *result). A job that ended otherwise is queued again.
// A picture (turn kPicture) is downloaded after every feed queued. Starts the worker when none works, taking
// systemLock as the lock for its commits; kNoWorker, nothing queued, when none can be started.
// In a process forked from the one that started the refresher, the queue starts afresh first:
// no worker, nothing running, a lock of its own. The caller holds systemLock.
RefreshState RefreshAsk(Refresher* refresher, NamedLock* systemLock, const FetchRequest& request,
                        RefreshTurn turn, TickerError* result);

// Waits at most milliseconds for the download of target to end, once per download queued: a
// later call for the same download answers at once. kEnded with its result in *result once it
// has ended; kWaiting when it still runs (or was never asked for). The caller must not hold the
// system-wide lock, which the worker needs to finish.
RefreshState RefreshAwait(Refresher* refresher, const char* target, unsigned milliseconds,
                          TickerError* result);

// The number of downloads so far that replaced or renewed a copy, read without a lock or a
// system call: a call that saw another number last time reads its copy again.
unsigned RefreshCommits(const Refresher* refresher);

// Stops the background refresh for the unload: transfers in progress are abandoned (a partial
// file removed, the old copy kept, no failure recorded), the worker is told to end and let go
// (on POSIX waited for). No operation when the refresher never started.
void RefresherStop(Refresher* refresher);

// The background refresh's queue and its worker.
#include "fetch/refresher.h"

#include <cstring>

#include "base/bounded.h"

int RefresherInit(Refresher* refresher, const Fetcher* options) {
  memset(refresher->jobs, 0, sizeof refresher->jobs);
  refresher->worker = NULL;
  refresher->systemLock = NULL;
  refresher->working = refresher->stopping = false;
  refresher->order = refresher->commits = 0;
  refresher->fetcher = *options;
  refresher->process = CurrentProcessId();
  refresher->lock = ThreadLockCreate();
  return refresher->lock != NULL ? 0 : 1;
}

static RefreshJob* FindJob(Refresher* refresher, const char* target) {
  for (size_t i = 0; i < kRefreshJobs; i++) {
    RefreshJob* job = &refresher->jobs[i];
    if (job->state != JobState::kFree && strcmp(job->target, target) == 0) return job;
  }
  return NULL;
}

// A slot for a new job: a free one, else the one that ended longest ago; NULL when all are
// queued or running.
static RefreshJob* SlotForJob(Refresher* refresher) {
  RefreshJob* slot = NULL;
  for (size_t i = 0; i < kRefreshJobs; i++) {
    RefreshJob* job = &refresher->jobs[i];
    if (job->state == JobState::kFree) return job;
    if (job->state == JobState::kDone && (slot == NULL || job->ended < slot->ended)) slot = job;
  }
  return slot;
}

// The job the worker takes next: the feed queued first, else the picture queued first.
static RefreshJob* NextJob(Refresher* refresher) {
  RefreshJob* next = NULL;
  for (size_t i = 0; i < kRefreshJobs; i++) {
    RefreshJob* job = &refresher->jobs[i];
    if (job->state != JobState::kQueued) continue;
    if (next == NULL || (next->picture && !job->picture) ||
        (next->picture == job->picture && job->order - next->order > 0x80000000U))
      next = job;
  }
  return next;
}

// The worker: takes jobs until none is queued (or the unload began), then ends; a later ask
// starts another. The strings of a running job are not written by anyone but its worker, so
// they are read without the lock.
static void RunWorker(void* context) {
  Refresher* refresher = static_cast<Refresher*>(context);
  ThreadLockEnter(refresher->lock);
  for (;;) {
    RefreshJob* job = refresher->stopping ? NULL : NextJob(refresher);
    if (job == NULL) break;
    job->state = JobState::kRunning;
    NamedLock* commitLock = refresher->systemLock;
    ThreadLockLeave(refresher->lock);
    bool leftForLater = false;
    uint64_t failedCheck = 0;
    TickerError result =
        FetchCommitting(&refresher->fetcher, {job->address, job->target, job->bodyLimit, job->kind},
                        commitLock, &leftForLater, &failedCheck);
    // Another process downloads it: for a missing copy as good as a download still running.
    if (result != TickerError::kNone && leftForLater) result = TickerError::kLoading;
    FileTime copyTime = TargetTime(job->target);
    ThreadLockEnter(refresher->lock);
    if (result == TickerError::kNone) __atomic_add_fetch(&refresher->commits, 1, __ATOMIC_RELEASE);
    job->state = JobState::kDone;
    job->result = result;
    job->ended = CurrentFileTime();
    job->copyTime = copyTime;
    job->failedCheck = failedCheck;
    ThreadLockWake(refresher->lock);
  }
  refresher->working = false;
  ThreadLockWake(refresher->lock);
  // Nothing of the module's runs after this: on Windows the last reference may go right after.
  ThreadLockLeave(refresher->lock);
}

// Starts a worker when none works. The caller holds the refresher's lock.
static void StartWorker(Refresher* refresher, NamedLock* systemLock) {
  if (refresher->working || refresher->stopping) return;
  // The worker before has returned from its main (working is false): letting it go is quick.
  WorkerFinish(refresher->worker);
  refresher->systemLock = systemLock;
  refresher->worker = WorkerStart(RunWorker, refresher);
  refresher->working = refresher->worker != NULL;
}

// In a forked child the refresher is a copy of the parent's: its worker is not here and its
// lock may be held for good by a thread that is not here either. So the child takes a lock of
// its own (the copied one is left untouched), forgets the worker and the parent's transfers,
// and queues again what was running, which its own worker downloads unless the parent still
// does. Runs with no other call of the module beside it: under the system-wide lock, or in the
// unload.
static void StartAfresh(Refresher* refresher) {
  uint32_t self = CurrentProcessId();
  if (__atomic_load_n(&refresher->process, __ATOMIC_ACQUIRE) == self) return;
  WorkerForsake(refresher->worker);
  refresher->worker = NULL;
  refresher->working = false;
  for (size_t i = 0; i < kRefreshJobs; i++) {
    RefreshJob* job = &refresher->jobs[i];
    if (job->state == JobState::kRunning) job->state = JobState::kQueued;
    job->waited = false;
  }
  NetForked();
  refresher->lock = ThreadLockCreate();
  __atomic_store_n(&refresher->process, self, __ATOMIC_RELEASE);
}

RefreshState RefreshAsk(Refresher* refresher, NamedLock* systemLock, const FetchRequest& request,
                        RefreshTurn turn, TickerError* result) {
  *result = TickerError::kNone;
  if (request.target[0] == '\0') {
    *result = TickerError::kWriteError;
    return RefreshState::kEnded;
  }
  // The internet library is loaded here, on the calling thread: the worker loads nothing.
  StartAfresh(refresher);
  if (refresher->lock == NULL) return RefreshState::kNoWorker;
  NetPrepare();
  ThreadLockEnter(refresher->lock);
  RefreshState state = RefreshState::kWaiting;
  RefreshJob* job = FindJob(refresher, request.target);
  // Left for later (kLoading) is no failure of the server's, so it holds nothing back.
  if (job != NULL && job->state == JobState::kDone && strcmp(job->address, request.address) == 0 &&
      job->result != TickerError::kLoading &&
      FailureHeld(job->result, job->ended, job->copyTime, request.target, CurrentFileTime(),
                  job->failedCheck, refresher->fetcher.probeAddress) != 0) {
    *result = job->result;
    state = RefreshState::kEnded;
  }
  if (state == RefreshState::kWaiting && (job == NULL || job->state == JobState::kDone)) {
    if (job == NULL) job = SlotForJob(refresher);
    // A cut address would fetch something else; no room: a later call asks again.
    if (job != NULL && !CopyText(job->address, kAddressCapacity, request.address) &&
        !CopyText(job->target, kPathCapacity, request.target)) {
      job->state = JobState::kQueued;
      job->picture = turn == RefreshTurn::kPicture;
      job->bodyLimit = request.bodyLimit;
      job->kind = request.kind;
      job->order = ++refresher->order;
      job->waited = false;
      ThreadLockWake(refresher->lock);
    } else if (job != NULL) {
      job->state = JobState::kFree;
      job = NULL;
    }
  }
  // A job queued with no worker: just queued, or queued again in a forked child.
  if (state == RefreshState::kWaiting && job != NULL && job->state == JobState::kQueued) {
    StartWorker(refresher, systemLock);
    if (!refresher->working && !refresher->stopping) {
      // No thread to be had: the caller downloads it in the call instead.
      job->state = JobState::kFree;
      state = RefreshState::kNoWorker;
    }
  }
  ThreadLockLeave(refresher->lock);
  return state;
}

RefreshState RefreshAwait(Refresher* refresher, const char* target, unsigned milliseconds,
                          TickerError* result) {
  *result = TickerError::kNone;
  // Only a call that asked waits, and it asked in this process.
  if (__atomic_load_n(&refresher->process, __ATOMIC_ACQUIRE) != CurrentProcessId() ||
      refresher->lock == NULL)
    return RefreshState::kWaiting;
  ThreadLockEnter(refresher->lock);
  FileTime start = CurrentFileTime();
  FileTime span = static_cast<FileTime>(milliseconds) * kTicksPerMillisecond;
  RefreshState state = RefreshState::kWaiting;
  bool waiting = false;  // this call waits for the job
  for (;;) {
    RefreshJob* job = FindJob(refresher, target);
    if (job == NULL) break;
    if (job->state == JobState::kDone) {
      *result = job->result;
      state = RefreshState::kEnded;
      break;
    }
    // Another call waited for this download already: a host polling for a copy whose download
    // waits behind another one's is kept waiting once, not at every call.
    if (!waiting && job->waited) break;
    job->waited = waiting = true;
    FileTime now = CurrentFileTime();
    // A clock set back counts as time passed, so no change of the clock stretches the wait.
    if (now < start || now - start >= span || !refresher->working) break;
    FileTime left = span - (now - start);
    ThreadLockWait(refresher->lock, static_cast<unsigned>(left / kTicksPerMillisecond) + 1);
  }
  ThreadLockLeave(refresher->lock);
  return state;
}

unsigned RefreshCommits(const Refresher* refresher) {
  return __atomic_load_n(&refresher->commits, __ATOMIC_ACQUIRE);
}

void RefresherStop(Refresher* refresher) {
  if (refresher->lock == NULL) return;
  StartAfresh(refresher);
  if (refresher->lock == NULL) return;
  ThreadLockEnter(refresher->lock);
  refresher->stopping = true;
  Worker* worker = refresher->worker;
  refresher->worker = NULL;
  ThreadLockWake(refresher->lock);
  ThreadLockLeave(refresher->lock);
  // A transfer in progress fails at once; the worker then sees stopping and ends.
  NetAbandonTransfers();
  WorkerFinish(worker);
  ThreadLockClose(refresher->lock);
  refresher->lock = NULL;
}

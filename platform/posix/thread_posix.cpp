// Threads on POSIX: the in-process lock over a pthread mutex and condition (timed against the
// monotonic clock, so a change of the wall clock neither cuts nor stretches a wait), and the
// worker over a joinable pthread.
//
// The worker is joined by the module's destructor, which the loader runs while holding its own
// lock. So the worker must never need that lock once it can be joined: it loads nothing
// (NetPrepare loads the internet library on the calling thread first), resolves no symbols and
// ends by returning from its start routine (pthread_exit would unwind, and unwinding may load
// the unwinder's library).
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/platform.h"

struct ThreadLock {
  pthread_mutex_t mutex;  // what ThreadLockEnter takes
  pthread_cond_t wake;    // what ThreadLockWait waits on
};

struct Worker {
  pthread_t thread;   // the thread running main
  WorkerMain main;    // what it runs
  void* context;      // main's argument
};

ThreadLock* ThreadLockCreate() {
  ThreadLock* lock = new (std::nothrow) ThreadLock();
  if (lock == NULL) return NULL;
  pthread_condattr_t attributes;
  bool made = pthread_condattr_init(&attributes) == 0;
  if (made) {
    made = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
           pthread_cond_init(&lock->wake, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
  }
  if (!made) {
    delete lock;
    return NULL;
  }
  if (pthread_mutex_init(&lock->mutex, NULL) != 0) {
    pthread_cond_destroy(&lock->wake);
    delete lock;
    return NULL;
  }
  return lock;
}

void ThreadLockEnter(ThreadLock* lock) { pthread_mutex_lock(&lock->mutex); }

void ThreadLockLeave(ThreadLock* lock) { pthread_mutex_unlock(&lock->mutex); }

void ThreadLockWait(ThreadLock* lock, unsigned milliseconds) {
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  pthread_cond_timedwait(&lock->wake, &lock->mutex, &until);
}

void ThreadLockWake(ThreadLock* lock) { pthread_cond_broadcast(&lock->wake); }

void ThreadLockClose(ThreadLock* lock) {
  if (lock == NULL) return;
  pthread_cond_destroy(&lock->wake);
  pthread_mutex_destroy(&lock->mutex);
  delete lock;
}

namespace {

void* RunWorker(void* argument) {
  Worker* worker = static_cast<Worker*>(argument);
  worker->main(worker->context);
  return NULL;
}

}  // namespace

Worker* WorkerStart(WorkerMain main, void* context) {
  Worker* worker = new (std::nothrow) Worker();
  if (worker == NULL) return NULL;
  worker->main = main;
  worker->context = context;
  // The thread starts with every signal blocked: the host's handlers are for its own threads.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int started = pthread_create(&worker->thread, NULL, RunWorker, worker);
  pthread_sigmask(SIG_SETMASK, &before, NULL);
  if (started != 0) {
    delete worker;
    return NULL;
  }
  return worker;
}

void WorkerFinish(Worker* worker) {
  if (worker == NULL) return;
  pthread_join(worker->thread, NULL);
  delete worker;
}

void WorkerForsake(Worker* worker) { delete worker; }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

// Threads on Windows: the in-process lock over a critical section and a condition variable,
// and the worker over a thread that holds a reference to the module of its own.
//
// The loader calls the unload notification with its loader lock held, and a thread cannot end
// without taking that lock (its thread-detach notifications), so the notification must never
// wait for a thread. Instead the worker takes a reference to the module before it starts
// (GetModuleHandleEx) and ends with FreeLibraryAndExitThread: the host's FreeLibrary then only
// drops its own reference, and the module is unmapped when the worker has let its reference go,
// by code of the system's that no longer returns into the module.
#include <windows.h>

#include <new>

#include "platform/platform.h"

struct ThreadLock {
  CRITICAL_SECTION section;   // what ThreadLockEnter takes
  CONDITION_VARIABLE wake;    // what ThreadLockWait waits on
};

struct Worker {
  HANDLE thread;       // the thread running main
  HMODULE module;      // the thread's own reference to the module
  WorkerMain main;     // what it runs
  void* context;       // main's argument
};

ThreadLock* ThreadLockCreate() {
  ThreadLock* lock = new (std::nothrow) ThreadLock();
  if (lock == NULL) return NULL;
  InitializeCriticalSection(&lock->section);
  InitializeConditionVariable(&lock->wake);
  return lock;
}

void ThreadLockEnter(ThreadLock* lock) { EnterCriticalSection(&lock->section); }

void ThreadLockLeave(ThreadLock* lock) { LeaveCriticalSection(&lock->section); }

void ThreadLockWait(ThreadLock* lock, unsigned milliseconds) {
  SleepConditionVariableCS(&lock->wake, &lock->section, milliseconds);
}

void ThreadLockWake(ThreadLock* lock) { WakeAllConditionVariable(&lock->wake); }

void ThreadLockClose(ThreadLock* lock) {
  if (lock == NULL) return;
  DeleteCriticalSection(&lock->section);
  delete lock;
}

namespace {

DWORD WINAPI RunWorker(LPVOID argument) {
  // Everything is taken from the block first: WorkerFinish may free it once main has returned.
  Worker* worker = static_cast<Worker*>(argument);
  HMODULE module = worker->module;
  WorkerMain main = worker->main;
  void* context = worker->context;
  main(context);
  // The last reference may be this one: the unload notification then runs here, and the
  // system's code frees the module and ends the thread without returning into it.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

Worker* WorkerStart(WorkerMain main, void* context) {
  Worker* worker = new (std::nothrow) Worker();
  if (worker == NULL) return NULL;
  worker->main = main;
  worker->context = context;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&RunWorker), &worker->module)) {
    delete worker;
    return NULL;
  }
  worker->thread = CreateThread(NULL, 0, RunWorker, worker, 0, NULL);
  if (worker->thread == NULL) {
    FreeLibrary(worker->module);
    delete worker;
    return NULL;
  }
  return worker;
}

void WorkerFinish(Worker* worker) {
  if (worker == NULL) return;
  CloseHandle(worker->thread);
  delete worker;
}

// No process of Windows is a copy of another: a worker is always this process's own.
void WorkerForsake(Worker* worker) { WorkerFinish(worker); }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

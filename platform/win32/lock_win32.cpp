// The system-wide named lock on Windows: a named mutex, which the system marks abandoned when
// its holder ends without releasing it.
#include <windows.h>

#include <new>

#include "base/bounded.h"
#include "platform/platform.h"

// Wraps a Windows mutex so that processes opening the same name exclude one another. A lock is
// opened, waited for, released and closed in that order, while the query works from the name
// alone.
struct NamedLock {
  HANDLE mutex;
};

NamedLock* NamedLockOpen(const char* name) {
  // FALSE leaves the mutex unowned; a name that already exists yields a handle to the existing
  // mutex.
  HANDLE mutex = CreateMutexA(NULL, FALSE, name);
  if (mutex == NULL) return NULL;
  NamedLock* lock = new (std::nothrow) NamedLock;
  if (lock == NULL) {
    CloseHandle(mutex);
    return NULL;
  }
  lock->mutex = mutex;
  return lock;
}

LockWaitResult NamedLockWait(NamedLock* lock, unsigned milliseconds) {
  if (lock == NULL) return kLockFailed;
  switch (WaitForSingleObject(lock->mutex, milliseconds)) {
    case WAIT_OBJECT_0:
      return kLockAcquired;
    // Ownership is granted here too, so this result needs a NamedLockRelease just as kLockAcquired
    // does.
    case WAIT_ABANDONED:
      return kLockAbandoned;
    case WAIT_TIMEOUT:
      return kLockTimedOut;
    default:
      return kLockFailed;
  }
}

// Must run on the thread whose wait succeeded, since Windows ties mutex ownership to a thread.
void NamedLockRelease(NamedLock* lock) {
  if (lock) ReleaseMutex(lock->mutex);
}

void NamedLockClose(NamedLock* lock) {
  if (lock == NULL) return;
  CloseHandle(lock->mutex);
  delete lock;
}

LockQueryResult NamedLockQuery(const char* name, char* place, size_t size) {
  FormatText(place, size, "the named mutex \"%s\" of this session", name);
  // Opening instead of creating keeps the query from bringing the mutex into being.
  HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
  // No such name means no open handle anywhere, hence no holder; other errors, such as denied
  // access, prove nothing.
  if (mutex == NULL)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? kLockQueryFree : kLockQueryRefused;
  LockQueryResult result;
  // The zero timeout never blocks, but success takes ownership, which must be given back at once.
  switch (WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      ReleaseMutex(mutex);
      result = kLockQueryFree;
      break;
    case WAIT_TIMEOUT:
      result = kLockQueryHeld;
      break;
    default:
      result = kLockQueryRefused;
  }
  CloseHandle(mutex);
  return result;
}

// Windows may reuse the number once the thread has ended.
uint64_t CurrentThreadIdentity() { return GetCurrentThreadId(); }

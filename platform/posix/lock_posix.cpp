// The system-wide named lock on POSIX: a robust, process-shared mutex in a shared-memory
// object of the user's own (mode 0600), so a holder that dies leaves it abandoned rather than
// stuck, and another user can neither block nor tamper with it.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "base/bounded.h"
#include "platform/platform.h"
#include "platform/posix/places.h"

// ThreadSanitizer does not know pthread_mutex_clocklock, so under it the wait tells it what it
// took; pthread_mutex_unlock it knows.
#if defined(__SANITIZE_THREAD__)
#define RDFTICKER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RDFTICKER_THREAD_SANITIZER 1
#endif
#endif
#ifdef RDFTICKER_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Before and after a timed wait for mutex; taken says whether it was acquired.
void BeforeTimedWait(pthread_mutex_t* mutex) {
#ifdef RDFTICKER_THREAD_SANITIZER
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
#else
  (void)mutex;
#endif
}

void AfterTimedWait(pthread_mutex_t* mutex, bool taken) {
#ifdef RDFTICKER_THREAD_SANITIZER
  __tsan_mutex_post_lock(mutex,
                         taken ? __tsan_mutex_try_lock
                               : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                         0);
#else
  (void)mutex;
  (void)taken;
#endif
}

const unsigned kReadyMagic = 0x52444654;  // set once the mutex is initialised

struct SharedLock {
  pthread_mutex_t mutex;
  unsigned ready;
};

}  // namespace

struct NamedLock {
  SharedLock* shared;
};

// Initialises the mutex in a freshly sized object. Runs under flock on the object, so one
// process does it; a creator that dies half-way drops the flock and the next one starts over.
static bool InitialiseShared(SharedLock* shared) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(&shared->mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (ok) __atomic_store_n(&shared->ready, kReadyMagic, __ATOMIC_RELEASE);
  return ok;
}

// Maps the lock object open at fd, initialising it when it is new. The object must be the
// user's own and private: someone else's, or one others may open, is not ours to trust; nor is
// it ours to wait for, since whoever planted it may hold its flock for ever. So the check comes
// before the flock. Closes fd; NULL when the object is refused or cannot be mapped.
static SharedLock* MapLockObject(int fd) {
  SharedLock* shared = NULL;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) == 0;
  ok = ok && flock(fd, LOCK_EX) == 0;
  ok = ok && fstat(fd, &st) == 0;  // the size as the last creator left it
  // A creator's umask may have taken the owner's own access away, shutting out every later
  // load of the same user.
  ok = ok && ((st.st_mode & 0777) == 0600 || fchmod(fd, 0600) == 0);
  bool fresh = ok && st.st_size < static_cast<off_t>(sizeof(SharedLock));
  if (fresh) ok = ftruncate(fd, sizeof(SharedLock)) == 0;
  if (ok) {
    void* mapped = mmap(NULL, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ok = mapped != MAP_FAILED;
    if (ok) shared = static_cast<SharedLock*>(mapped);
  }
  if (ok && (fresh || __atomic_load_n(&shared->ready, __ATOMIC_ACQUIRE) != kReadyMagic))
    ok = InitialiseShared(shared);
  flock(fd, LOCK_UN);
  close(fd);  // the mapping stays valid without the descriptor
  if (!ok && shared) {
    munmap(shared, sizeof(SharedLock));
    shared = NULL;
  }
  return shared;
}

// The lock as a file in a place of the user's own, for when the shared-memory object of that
// name belongs to someone else: $XDG_RUNTIME_DIR, else the user's cache place (whatever TEMP
// and TMPDIR say, so every process of the user that finds the same plant agrees on the same
// file). Each place is checked through the handle the file is then opened in, so a link to a
// place of the user's own serves and nothing can be swapped in between.
// Opens the fallback file's place and sets *where to its path; -1 when there is none.
static int OpenFallbackPlace(const char** where) {
  *where = getenv("XDG_RUNTIME_DIR");
  int place = OpenOwnPrivatePlace(*where);
  if (place >= 0) return place;
  *where = UserCachePlace();
  return OpenOwnPrivatePlace(*where);
}

static SharedLock* OpenFallbackLock(const char* name) {
  char file[96];
  if (snprintf(file, sizeof file, "%s.lock", name) >= static_cast<int>(sizeof file)) return NULL;
  const char* where;
  int place = OpenFallbackPlace(&where);
  if (place < 0) return NULL;
  int fd = openat(place, file, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  close(place);
  if (fd < 0) return NULL;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return NULL;
  }
  return MapLockObject(fd);
}

// The shared-memory object's name for name ("/name-uid"); false when it does not fit.
static bool LockObjectName(const char* name, char* objectName, size_t size) {
  return snprintf(objectName, size, "/%s-%u", name, static_cast<unsigned>(getuid())) <
         static_cast<int>(size);
}

NamedLock* NamedLockOpen(const char* name) {
  char objectName[96];
  if (!LockObjectName(name, objectName, sizeof objectName)) return NULL;
  int fd = shm_open(objectName, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  SharedLock* shared = fd >= 0 ? MapLockObject(fd) : NULL;
  // A neighbour who made the object first (any mode) must not switch the ticker off.
  if (shared == NULL) shared = OpenFallbackLock(name);
  NamedLock* lock = shared ? new (std::nothrow) NamedLock : NULL;
  if (lock == NULL) {
    if (shared) munmap(shared, sizeof(SharedLock));
    return NULL;
  }
  lock->shared = shared;
  return lock;
}

LockWaitResult NamedLockWait(NamedLock* lock, unsigned milliseconds) {
  if (lock == NULL) return kLockFailed;
  struct timespec deadline;
  // The monotonic clock: setting the wall clock neither stretches nor cuts the wait.
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec++;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc;
  BeforeTimedWait(&lock->shared->mutex);
  do {
    rc = pthread_mutex_clocklock(&lock->shared->mutex, CLOCK_MONOTONIC, &deadline);
  } while (rc == EINTR);
  AfterTimedWait(&lock->shared->mutex, rc == 0 || rc == EOWNERDEAD);
  if (rc == 0) return kLockAcquired;
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&lock->shared->mutex);
    return kLockAbandoned;
  }
  if (rc == ETIMEDOUT) return kLockTimedOut;
  return kLockFailed;
}

void NamedLockRelease(NamedLock* lock) {
  if (lock) pthread_mutex_unlock(&lock->shared->mutex);
}

void NamedLockClose(NamedLock* lock) {
  if (lock == NULL) return;
  munmap(lock->shared, sizeof(SharedLock));
  delete lock;
}

// Looks at the lock object open at fd without making or changing it: free when it was never
// made ready, else whether a call holds its mutex now. Closes fd.
static LockQueryResult QueryLockObject(int fd) {
  struct stat st;
  LockQueryResult result = kLockQueryRefused;
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return result;
  }
  if (st.st_size < static_cast<off_t>(sizeof(SharedLock))) {
    close(fd);
    return kLockQueryFree;  // a creator that died half-way: the next open starts it over
  }
  void* mapped = mmap(NULL, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) return result;
  SharedLock* shared = static_cast<SharedLock*>(mapped);
  if (__atomic_load_n(&shared->ready, __ATOMIC_ACQUIRE) != kReadyMagic) {
    result = kLockQueryFree;
  } else {
    int rc = pthread_mutex_trylock(&shared->mutex);
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&shared->mutex);
    if (rc == 0 || rc == EOWNERDEAD) pthread_mutex_unlock(&shared->mutex);
    result = rc == 0 || rc == EOWNERDEAD ? kLockQueryFree
             : rc == EBUSY               ? kLockQueryHeld
                                         : kLockQueryRefused;
  }
  munmap(mapped, sizeof(SharedLock));
  return result;
}

LockQueryResult NamedLockQuery(const char* name, char* place, size_t size) {
  char objectName[96];
  if (!LockObjectName(name, objectName, sizeof objectName)) {
    CopyText(place, size, name);
    return kLockQueryRefused;
  }
  char object[160];
  FormatText(object, sizeof object, "shared memory %s (/dev/shm%s)", objectName, objectName);
  int fd = shm_open(objectName, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0 && errno == ENOENT) {
    CopyText(place, size, object);
    return kLockQueryFree;  // no call made it yet
  }
  struct stat st;
  bool ours = fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) == 0;
  if (ours) {
    CopyText(place, size, object);
    return QueryLockObject(fd);
  }
  // Someone else's object (or one others may open): the calls use the fallback file.
  char owner[64] = "";
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid != getuid())
    FormatText(owner, sizeof owner, " belongs to user %u", static_cast<unsigned>(st.st_uid));
  else
    CopyText(owner, sizeof owner, " is open to others");
  if (fd >= 0) close(fd);
  char file[96];
  const char* where;
  int directory = snprintf(file, sizeof file, "%s.lock", name) < static_cast<int>(sizeof file)
                      ? OpenFallbackPlace(&where)
                      : -1;
  if (directory < 0) {
    FormatText(place, size, "%s%s, and there is no private place for the lock's file", object,
               owner);
    return kLockQueryRefused;
  }
  FormatText(place, size, "%s%s, so the lock is the file %s/%s", object, owner, where, file);
  fd = openat(directory, file, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  bool absent = fd < 0 && errno == ENOENT;
  close(directory);
  if (fd < 0) return absent ? kLockQueryFree : kLockQueryRefused;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kLockQueryRefused;
  }
  return QueryLockObject(fd);
}

uint64_t CurrentThreadIdentity() {
  // pthread_t is an integer or a pointer, by system; either way it tells live threads apart.
  pthread_t self = pthread_self();
  uint64_t identity = 0;
  memcpy(&identity, &self, sizeof self < sizeof identity ? sizeof self : sizeof identity);
  return identity != 0 ? identity : 1;
}

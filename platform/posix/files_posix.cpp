// Module path, environment, files and directories on POSIX.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/bounded.h"
#include "platform/platform.h"
#include "platform/posix/places.h"

static const uint64_t kUnixEpochTicks = 116444736000000000ULL;

int ModuleFilePath(const void* module, char* area, size_t size) {
  Dl_info info;
  if (dladdr(module, &info) == 0 || info.dli_fname == NULL || info.dli_fname[0] == '\0') return 1;
  // The loader keeps the name as the host passed it, possibly relative to the directory it
  // ran in at that moment.
  char* full = realpath(info.dli_fname, NULL);
  const char* path = full ? full : info.dli_fname;
  size_t len = strlen(path);
  int result = 1;
  if (len + 1 <= size) {
    memcpy(area, path, len + 1);
    result = 0;
  }
  free(full);
  return result;
}

namespace {

// A relative TEMP as first seen, and the absolute path it was taken to mean then: a host that
// changes its working directory later keeps the same cache, and answers absolute paths. The
// places are written under g_placesLock, and only when they change, so a thread that reads a
// place answered earlier never meets a write while the environment stays as it is.
pthread_mutex_t g_placesLock = PTHREAD_MUTEX_INITIALIZER;
char g_relativeValue[PATH_MAX];
char g_absoluteValue[PATH_MAX];
char g_privateCacheParent[PATH_MAX];
// Names no directory, so every use of it fails: what a parent that cannot be made absolute is.
const char kUnusableParent[] = "/dev/null/unusable";

const char* Absolute(const char* value) {
  if (value[0] == '/') return value;
  pthread_mutex_lock(&g_placesLock);
  const char* answer = g_absoluteValue;
  if (strcmp(value, g_relativeValue) != 0 || g_absoluteValue[0] == '\0') {
    char directory[PATH_MAX];
    size_t length = strlen(value);
    if (length >= sizeof g_relativeValue || getcwd(directory, sizeof directory) == NULL ||
        snprintf(g_absoluteValue, sizeof g_absoluteValue, "%s%s%s", directory,
                 strcmp(directory, "/") == 0 ? "" : "/", value) >=
            static_cast<int>(sizeof g_absoluteValue)) {
      g_absoluteValue[0] = '\0';
      answer = kUnusableParent;
    } else {
      memcpy(g_relativeValue, value, length + 1);
    }
  }
  pthread_mutex_unlock(&g_placesLock);
  return answer;
}

bool Named(const char* name) {
  const char* value = getenv(name);
  return value != NULL && value[0] != '\0';
}

}  // namespace

const char* TemporaryParent() {
  if (Named("TEMP")) return Absolute(getenv("TEMP"));
  if (Named("TMPDIR")) return Absolute(getenv("TMPDIR"));
  return "/tmp";
}

const char* PrivateCacheParent() {
  if (Named("TEMP") || Named("TMPDIR")) return NULL;
  return UserCachePlace();
}

namespace {

// Writes prefix then suffix into area, without the trailing '/' of the prefix; false when it
// does not fit.
bool FormPlace(char* area, size_t size, const char* prefix, const char* suffix) {
  size_t length = strlen(prefix);
  while (length > 1 && prefix[length - 1] == '/') length--;
  int formed = snprintf(area, size, "%.*s%s", static_cast<int>(length), prefix, suffix);
  return formed > 0 && formed < static_cast<int>(size);
}

// True when place, an absolute path, may be the user's cache place: its parent is a directory
// of the user's own (or root's, as the system's places are), and place a directory in it, made
// through the parent's checked handle when missing. No directory is made, or used, in someone
// else's home: root keeping a user's HOME would leave that user a .cache they cannot write.
bool UsableCachePlace(const char* place) {
  const char* slash = strrchr(place, '/');
  if (slash == NULL || slash[1] == '\0') return false;
  char parent[PATH_MAX];
  size_t length = slash == place ? 1 : static_cast<size_t>(slash - place);
  if (length >= sizeof parent) return false;
  memcpy(parent, place, length);
  parent[length] = '\0';
  int fd = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool usable = fstat(fd, &st) == 0 && (st.st_uid == geteuid() || st.st_uid == 0);
  if (usable) {
    mkdirat(fd, slash + 1, 0700);  // as the cache convention asks, when it is missing
    usable = fstatat(fd, slash + 1, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
  close(fd);
  return usable;
}

}  // namespace

namespace {

// The user's cache place (see UserCachePlace) formed in area; false when there is none.
bool FindUserCachePlace(char* area, size_t size) {
  const char* xdg = getenv("XDG_CACHE_HOME");
  const char* home = getenv("HOME");
  // Only absolute places: a relative one is a mistake of the environment.
  bool formed = xdg != NULL && xdg[0] == '/'     ? FormPlace(area, size, xdg, "")
                : home != NULL && home[0] == '/' ? FormPlace(area, size, home, "/.cache")
                                                 : false;
  if (formed && UsableCachePlace(area)) return true;
  // Where the environment names no place, or someone else's, the home the user database gives
  // the user serves.
  struct passwd entry;
  struct passwd* found = NULL;
  char record[4096];
  return getpwuid_r(geteuid(), &entry, record, sizeof record, &found) == 0 && found != NULL &&
         found->pw_dir != NULL && found->pw_dir[0] == '/' &&
         FormPlace(area, size, found->pw_dir, "/.cache") && UsableCachePlace(area);
}

}  // namespace

const char* UserCachePlace() {
  char place[PATH_MAX];
  if (!FindUserCachePlace(place, sizeof place)) return NULL;
  pthread_mutex_lock(&g_placesLock);
  if (strcmp(place, g_privateCacheParent) != 0)
    memcpy(g_privateCacheParent, place, strlen(place) + 1);
  pthread_mutex_unlock(&g_placesLock);
  return g_privateCacheParent;
}

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

bool FileNameCharRejected(unsigned char c) { return c == '/' || c < 0x20 || c == 0x7f; }

bool FileNameReserved(const char*) { return false; }

bool FileNameEndDropped(unsigned char) { return false; }

const char kTemporaryFileSuffix[] = ".~part";

namespace {

// True for a directory of our own that no one else may write.
bool OwnPrivateDirectory(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// Opens directory, the last part not followed if it is a link, and checks the handle: the
// directory checked is the one used. -1 when it is not a private directory of our own.
int OpenPrivateDirectory(const char* directory) {
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !OwnPrivateDirectory(st)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int OpenOwnPrivatePlace(const char* directory) {
  if (directory == NULL || directory[0] != '/') return -1;
  // A link serves: the handle is what is checked, and what the caller goes on with.
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !OwnPrivateDirectory(st)) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// Splits path at its last '/' into the directory (copied into area) and the file name.
const char* SplitPath(const char* path, char* area, size_t size) {
  const char* slash = strrchr(path, '/');
  if (slash == NULL || slash[1] == '\0') return NULL;
  size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (length + 1 > size) return NULL;
  memcpy(area, path, length);
  area[length] = '\0';
  return slash + 1;
}

}  // namespace

int CacheDirectoryRefusal(const char* directory, char* why, size_t size) {
  // The parent is usually shared: one that others may write without the sticky bit, or that
  // belongs to another user, lets them swap the cache directory for one of their choosing.
  char parent[PATH_MAX];
  struct stat st;
  if (SplitPath(directory, parent, sizeof parent) == NULL) {
    if (why != NULL) FormatText(why, size, "it has no parent directory");
    return 1;
  }
  if (stat(parent, &st) != 0) {
    if (why != NULL) FormatText(why, size, "its parent %s cannot be used: %s", parent, strerror(errno));
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (why != NULL) FormatText(why, size, "its parent %s is not a directory", parent);
    return 1;
  }
  if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
    if (why != NULL)
      FormatText(why, size,
                 "its parent %s may be written by others and has no sticky bit, so they could "
                 "swap the cache directory",
                 parent);
    return 1;
  }
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    if (why != NULL) FormatText(why, size, "its parent %s belongs to another user", parent);
    return 1;
  }
  // Only a real directory of our own that nobody else may write is used, so no other user can
  // plant or read the cached files.
  if (mkdir(directory, 0700) != 0 && errno != EEXIST) {
    if (why != NULL) FormatText(why, size, "it cannot be made: %s", strerror(errno));
    return 1;
  }
  int fd = OpenPrivateDirectory(directory);
  if (fd < 0) {
    if (why != NULL)
      FormatText(why, size, "it must be a directory of your own that nobody else may write");
    return 1;
  }
  close(fd);
  if (why != NULL && size > 0) why[0] = '\0';
  return 0;
}

int FileLastWriteTime(const char* path, FileTime* lastWrite) {
  struct stat st;
  if (stat(path, &st) != 0) return 1;
  int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  *lastWrite = kUnixEpochTicks + static_cast<uint64_t>(seconds * static_cast<int64_t>(kTicksPerSecond)) +
               static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
  return 0;
}

void StampFromStat(const struct stat& st, FileStamp* stamp) {
  int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp->written = kUnixEpochTicks +
                   static_cast<uint64_t>(seconds * static_cast<int64_t>(kTicksPerSecond)) +
                   static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
  stamp->size = static_cast<int64_t>(st.st_size);
  stamp->volume = static_cast<uint64_t>(st.st_dev);
  stamp->id = static_cast<uint64_t>(st.st_ino);
}

int FileStampAt(const char* path, FileStamp* stamp) {
  struct stat st;
  if (stat(path, &st) != 0) return 1;
  StampFromStat(st, stamp);
  return 0;
}

namespace {

// Bytes gathered before they go to the file in one write: the fetcher hands over one transfer
// chunk at a time, far less than a write needs to be cheap.
const size_t kOutputBuffer = 64 * 1024;
// Once this much has been written, the disk is set to work on it while the download goes on,
// so the flush at the end waits only for the last part.
const off_t kWritebackStep = 256 * 1024;

}  // namespace

struct OutputFile {
  int fd;
  int dir;               // OutputFileCreateBeside: the directory it was created in, else -1
  char temporary[64];    // its temporary name in dir
  char name[256];        // the target's name in dir
  bool failed;           // a write failed: the file is incomplete
  size_t used;           // bytes waiting in buffer
  off_t written;         // bytes handed to the file so far
  off_t writebackFrom;   // start of the bytes not yet sent to the disk
  char buffer[kOutputBuffer];
};

namespace {

bool WriteBytes(OutputFile* file, const char* p, size_t count) {
  while (count > 0) {
    ssize_t n = write(file->fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
    file->written += n;
  }
#ifdef __linux__
  if (file->written - file->writebackFrom >= kWritebackStep) {
    sync_file_range(file->fd, file->writebackFrom, file->written - file->writebackFrom,
                    SYNC_FILE_RANGE_WRITE);
    file->writebackFrom = file->written;
  }
#endif
  return true;
}

bool Flush(OutputFile* file) {
  if (file->used == 0 || file->failed) return !file->failed;
  file->failed = !WriteBytes(file, file->buffer, file->used);
  file->used = 0;
  return !file->failed;
}

}  // namespace

OutputFile* OutputFileCreate(const char* path) {
  // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return NULL;
  OutputFile* file = new (std::nothrow) OutputFile;
  if (file == NULL) {
    close(fd);
    return NULL;
  }
  file->fd = fd;
  file->dir = -1;
  file->failed = false;
  file->used = 0;
  file->written = 0;
  file->writebackFrom = 0;
  return file;
}

size_t OutputFileWrite(OutputFile* file, const void* bytes, size_t count) {
  const char* p = static_cast<const char*>(bytes);
  size_t taken = 0;
  while (taken < count && !file->failed) {
    if (file->used == kOutputBuffer && !Flush(file)) break;
    size_t n = count - taken < kOutputBuffer - file->used ? count - taken : kOutputBuffer - file->used;
    memcpy(file->buffer + file->used, p + taken, n);
    file->used += n;
    taken += n;
  }
  // Bytes taken before a failed write never reached the file either.
  return file->failed ? 0 : taken;
}

int OutputFileClose(OutputFile* file) {
  int result = Flush(file) && fsync(file->fd) == 0 ? 0 : 1;
  if (close(file->fd) != 0) result = 1;
  delete file;
  return result;
}

namespace {

// Temporary files of one target: "." + 16 hexadecimal digits of a hash of the target's file
// name + "-", then the writer's process and a count, then kTemporaryFileSuffix. Short whatever
// the target's name, and beginning with a full stop, so they meet no file the module names.
const size_t kTemporaryPrefixCapacity = 24;  // "." + 16 digits + "-", terminated
unsigned g_temporaryCount = 0;  // counts the temporary names made; taken atomically

// The part files this process holds open. A forked child inherits their descriptors, and with
// them their flocks, which would make the parent's downloads look alive (and its leftovers
// unremovable) for as long as the child lives: the child closes its copies at its first look
// at part files. The guard holds the number of the process one of whose threads holds it, so
// a copy a fork took while a thread of the parent held it is taken over, not waited for.
const size_t kHeldParts = 16;  // part files open at once: a claim and a body per download
struct HeldPart {
  int fd;       // the descriptor
  dev_t device; // and the file it was opened for, so only that file's is ever closed
  ino_t inode;
};
struct HeldParts {
  int guard;                    // 0: free; else the pid of the process that holds it
  pid_t process;                // the process the descriptors below belong to
  size_t count;                 // entries in use
  HeldPart parts[kHeldParts];   // the open part files
};
HeldParts g_heldParts;

void EnterHeldParts() {
  int self = static_cast<int>(getpid());
  for (;;) {
    int seen = 0;
    if (__atomic_compare_exchange_n(&g_heldParts.guard, &seen, self, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED))
      break;
    // Held by a thread of another process: a copy taken by fork, its holder not here.
    if (seen != self && __atomic_compare_exchange_n(&g_heldParts.guard, &seen, self, false,
                                                    __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      break;
    sched_yield();
  }
  if (g_heldParts.process == static_cast<pid_t>(self)) return;
  // The first look in a forked child: the descriptors are the parent's claims. A host that
  // closed or reused a number since is left alone: only the part file's own is closed.
  for (size_t i = 0; i < g_heldParts.count; i++) {
    const HeldPart& part = g_heldParts.parts[i];
    struct stat st;
    if (fstat(part.fd, &st) == 0 && st.st_dev == part.device && st.st_ino == part.inode)
      close(part.fd);
  }
  g_heldParts.count = 0;
  g_heldParts.process = static_cast<pid_t>(self);
}

void LeaveHeldParts() { __atomic_store_n(&g_heldParts.guard, 0, __ATOMIC_RELEASE); }

// Notes fd, a part file of this process's, open (a full table only costs a forked child the
// wait for its parent's download).
void NoteHeldPart(int fd, const struct stat& st) {
  EnterHeldParts();
  if (g_heldParts.count < kHeldParts)
    g_heldParts.parts[g_heldParts.count++] = {fd, st.st_dev, st.st_ino};
  LeaveHeldParts();
}

// Before fd is closed: it is no longer this process's to close in a child.
void ForgetHeldPart(int fd) {
  EnterHeldParts();
  for (size_t i = 0; i < g_heldParts.count; i++) {
    if (g_heldParts.parts[i].fd != fd) continue;
    g_heldParts.parts[i] = g_heldParts.parts[--g_heldParts.count];
    break;
  }
  LeaveHeldParts();
}

void TemporaryPrefix(const char* name, char* area, size_t size) {
  uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
    hash = (hash ^ *p) * 1099511628211ULL;
  snprintf(area, size, ".%016llx-", static_cast<unsigned long long>(hash));
}

// Looks at the temporary files of the target whose prefix is given: a writer keeps an flock on
// its file from creation to rename, so one that can be locked was left by a writer that ended.
// Removes those when removeLeftovers is set. Returns true when a live writer holds one.
bool VisitTemporaries(int dir, const char* prefix, bool removeLeftovers) {
  // In a forked child, the parent's claims are let go first, or they would look like its own.
  EnterHeldParts();
  LeaveHeldParts();
  int listFd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return false;
  DIR* list = fdopendir(listFd);
  if (list == NULL) {
    close(listFd);
    return false;
  }
  size_t prefixLength = strlen(prefix);
  size_t suffixLength = sizeof kTemporaryFileSuffix - 1;
  bool held = false;
  while (struct dirent* entry = readdir(list)) {
    const char* name = entry->d_name;
    size_t length = strlen(name);
    if (length <= prefixLength + suffixLength || strncmp(name, prefix, prefixLength) != 0 ||
        strcmp(name + length - suffixLength, kTemporaryFileSuffix) != 0)
      continue;
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
      held = true;
    else if (removeLeftovers)
      unlinkat(dir, name, 0);
    close(fd);
  }
  closedir(list);
  return held;
}

}  // namespace

#ifdef RDFTICKER_CLAIM_GAP_HOOK
// Tests only: run between a part file's creation and its lock, where another process's
// cleaner may find it unlocked.
void (*g_claimGapHook)(int dir, const char* name) = NULL;
#endif

namespace {

// Creates a part file named temporary in dir and locks it. A cleaner of another process takes
// an unlocked part file for a leftover, so one may have locked and removed it (and the name
// been taken again) between the creation and the lock: the file is kept only when, locked, it
// is still the one its name gives. 1 when the name was lost that way (another may be tried),
// -1 on any other failure, 0 with *fd open and locked.
int CreateClaim(int dir, const char* temporary, int* fd, struct stat* held) {
  // Exclusive: never a file some other writer or a planted link already holds.
  *fd = openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (*fd < 0) return errno == EEXIST ? 1 : -1;
#ifdef RDFTICKER_CLAIM_GAP_HOOK
  if (g_claimGapHook != NULL) g_claimGapHook(dir, temporary);
#endif
  // Only cleaners and lookers lock another writer's file, each for a moment: waited for.
  int locked;
  do {
    locked = flock(*fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  struct stat named;
  bool kept = locked == 0 && fstat(*fd, held) == 0 && held->st_nlink >= 1 &&
              fstatat(dir, temporary, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
              named.st_dev == held->st_dev && named.st_ino == held->st_ino;
  if (kept) return 0;
  // The name is not this file's any more (or soon not): it is not removed, for it may be
  // another writer's now.
  close(*fd);
  *fd = -1;
  return 1;
}

}  // namespace

OutputFile* OutputFileCreateBeside(const char* target) {
  char directory[PATH_MAX];
  const char* name = SplitPath(target, directory, sizeof directory);
  if (name == NULL || strlen(name) >= sizeof(OutputFile::name)) return NULL;
  int dir = OpenPrivateDirectory(directory);
  if (dir < 0) return NULL;
  char prefix[kTemporaryPrefixCapacity];
  TemporaryPrefix(name, prefix, sizeof prefix);
  VisitTemporaries(dir, prefix, true);
  OutputFile* file = new (std::nothrow) OutputFile;
  int fd = -1;
  struct stat held;
  for (int attempt = 0; file != NULL && fd < 0 && attempt < 16; attempt++) {
    snprintf(file->temporary, sizeof file->temporary, "%s%ld-%u%s", prefix,
             static_cast<long>(getpid()), __atomic_add_fetch(&g_temporaryCount, 1, __ATOMIC_RELAXED),
             kTemporaryFileSuffix);
    if (CreateClaim(dir, file->temporary, &fd, &held) < 0) break;
  }
  if (fd < 0) {
    delete file;
    close(dir);
    return NULL;
  }
  NoteHeldPart(fd, held);
  file->fd = fd;
  file->dir = dir;
  memcpy(file->name, name, strlen(name) + 1);
  file->failed = false;
  file->used = 0;
  file->written = 0;
  file->writebackFrom = 0;
  return file;
}

int OutputFileCommit(OutputFile* file) {
  int dir = file->dir;
  bool ok = Flush(file) && fsync(file->fd) == 0;
  // Renamed while still locked, so no cleaner takes it for a leftover first.
  ok = ok && renameat(dir, file->temporary, dir, file->name) == 0;
  if (!ok) unlinkat(dir, file->temporary, 0);
  ForgetHeldPart(file->fd);
  if (close(file->fd) != 0) ok = false;
  close(dir);
  delete file;
  return ok ? 0 : 1;
}

void OutputFileDiscard(OutputFile* file) {
  unlinkat(file->dir, file->temporary, 0);
  ForgetHeldPart(file->fd);
  close(file->fd);
  close(file->dir);
  delete file;
}

bool DownloadInProgress(const char* target) {
  char directory[PATH_MAX];
  const char* name = SplitPath(target, directory, sizeof directory);
  if (name == NULL) return false;
  int dir = OpenPrivateDirectory(directory);
  if (dir < 0) return false;
  char prefix[kTemporaryPrefixCapacity];
  TemporaryPrefix(name, prefix, sizeof prefix);
  bool held = VisitTemporaries(dir, prefix, false);
  close(dir);
  return held;
}

int FileReplace(const char* source, const char* target) {
  return rename(source, target) == 0 ? 0 : 1;
}

int FileRemove(const char* path) {
  // Through the checked directory, as every other change to the cache.
  char directory[PATH_MAX];
  const char* name = SplitPath(path, directory, sizeof directory);
  int dir = name ? OpenPrivateDirectory(directory) : -1;
  if (dir < 0) return 1;
  int result = unlinkat(dir, name, 0) == 0 || errno == ENOENT ? 0 : 1;
  close(dir);
  return result;
}

int FileTouch(const char* path) {
  // Both times become now, through the checked directory; a link is not followed, so only the
  // copy itself is ever touched.
  char directory[PATH_MAX];
  const char* name = SplitPath(path, directory, sizeof directory);
  int dir = name ? OpenPrivateDirectory(directory) : -1;
  if (dir < 0) return 1;
  int result = utimensat(dir, name, NULL, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : 1;
  close(dir);
  return result;
}

int FileReadable(const char* path, char* why, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    // As the module's reads take it: only a regular file is read at all.
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (regular) return 0;
    CopyText(why, size, "not a regular file");
    return 1;
  }
  CopyText(why, size, errno == ENOENT ? "absent" : strerror(errno));
  return 1;
}

int FileLinkTarget(const char* path, char* area, size_t size) {
  struct stat st;
  if (size == 0 || lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return 1;
  ssize_t n = readlink(path, area, size - 1);
  area[n > 0 ? n : 0] = '\0';
  return 0;
}

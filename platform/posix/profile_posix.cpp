// Settings files on POSIX: the file access, the kept copy of the file last read and the
// writer's lock around the grammar of base/ini.h, which applies the rules the Windows profile
// functions apply to the same files.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "base/ini.h"

namespace {

const char kTemporarySuffix[] = ".~part";
// A settings file is a few lines. Anything larger (a sparse 1 GB file, /dev/zero) reads as
// absent, so nothing is read without bound and nothing is written back dense.
const off_t kSettingsFileLimit = 1024 * 1024;

// Opens file for reading as a settings file: a regular file of at most kSettingsFileLimit
// bytes. Opened without blocking, so a FIFO or a device cannot hang the host in open. Returns
// the descriptor (reads block again) and its stat, or -1 with errno ENOENT when it is absent.
int OpenSettingsFile(const char* file, struct stat* st) {
  int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size > kSettingsFileLimit) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// A settings file read through an IniReader: at most left more bytes, as it may grow while read.
struct FileSource {
  int fd;     // open for reading
  off_t left; // bytes the file may still give
};

size_t ReadFileSource(void* context, char* area, size_t size) {
  FileSource* source = static_cast<FileSource*>(context);
  for (;;) {
    if (source->left <= 0) return 0;
    size_t ask = source->left < static_cast<off_t>(size) ? static_cast<size_t>(source->left) : size;
    ssize_t n = read(source->fd, area, ask);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    source->left -= n;
    return static_cast<size_t>(n);
  }
}

// A copy of the settings file last read, so that a lookup on an unchanged file costs one stat
// instead of open, read and close: its bytes are the same while its identity, size and times
// are. A change in the same tick of the file system's clock as the read before it would leave
// the times as they were, so a file is copied only once its times lie kSettledSeconds back;
// until then every lookup reads it. Files on network file systems, whose times come from
// another clock and whose stat may answer from a cache, are never copied.
// As large as a settings file is read at all. A static area: its pages cost memory only once
// a file of that size was read.
const size_t kCopyCapacity = static_cast<size_t>(kSettingsFileLimit);
const time_t kSettledSeconds = 3;    // beyond the coarsest file time (2 s) and clock tick

struct SettingsCopy {
  bool valid;                 // bytes hold the file named path as stat describes it
  char path[PATH_MAX];        // the name the file was read under
  struct stat identity;       // device, inode, size and times when it was read
  size_t length;              // bytes in bytes
  char bytes[kCopyCapacity];  // the file's content
};

SettingsCopy g_copy;
pthread_mutex_t g_copyLock = PTHREAD_MUTEX_INITIALIZER;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

// True when a change to the file now would give it times other than those in st.
bool Settled(const struct stat& st, const struct timespec& now) {
  time_t before = now.tv_sec - kSettledSeconds;
  return st.st_mtim.tv_sec < before && st.st_ctim.tv_sec < before;
}

bool OnNetworkFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x47504653UL:  // GPFS
    case 0x0BD00BD0UL:  // Lustre
      return true;
    default:
      return false;
  }
}

// The index of the kept copy, built once when the copy is read (base/ini.h).
IniIndex g_index;  // under g_copyLock

// Reads fd to its end into g_copy.bytes. Returns true when all of it fit.
bool ReadIntoCopy(int fd) {
  g_copy.length = 0;
  for (;;) {
    if (g_copy.length == kCopyCapacity) {
      char probe;
      ssize_t n = read(fd, &probe, 1);
      if (n < 0 && errno == EINTR) continue;
      return n == 0;
    }
    ssize_t n = read(fd, g_copy.bytes + g_copy.length, kCopyCapacity - g_copy.length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    g_copy.length += static_cast<size_t>(n);
  }
}

// Finds the value of key in section of file, as IniFindValue. Holds g_copyLock.
bool ReadValueLocked(const char* section, const char* key, char* area, size_t size,
                     const char* file) {
  IniReader reader;
  struct stat st;
  if (g_copy.valid && strcmp(g_copy.path, file) == 0 && stat(file, &st) == 0 &&
      SameFile(st, g_copy.identity)) {
    if (g_index.valid)
      return IniIndexFind(&g_index, g_copy.bytes, g_copy.length, section, key, area, size);
    IniReadBytes(&reader, g_copy.bytes, g_copy.length, 0);
    return IniFindValue(&reader, section, key, area, size);
  }
  g_copy.valid = false;
  g_index.valid = false;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);  // before the read: a later change has later times
  FileSource source = {OpenSettingsFile(file, &st), kSettingsFileLimit};
  if (source.fd < 0) return false;
  bool found;
  if (st.st_size <= static_cast<off_t>(kCopyCapacity)) {
    if (ReadIntoCopy(source.fd)) {
      // Parsed from the bytes read, whether they are kept or not.
      size_t pathLength = strlen(file);
      g_copy.valid = static_cast<off_t>(g_copy.length) == st.st_size && Settled(st, now) &&
                     pathLength < sizeof g_copy.path && !OnNetworkFileSystem(source.fd);
      if (g_copy.valid) {
        memcpy(g_copy.path, file, pathLength + 1);
        g_copy.identity = st;
        IniIndexBuild(&g_index, g_copy.bytes, g_copy.length);
      }
      close(source.fd);
      IniReadBytes(&reader, g_copy.bytes, g_copy.length, 0);
      return IniFindValue(&reader, section, key, area, size);
    }
    // It grew beyond the copy while being read: read it through from the start.
    if (lseek(source.fd, 0, SEEK_SET) != 0) {
      close(source.fd);
      return false;
    }
  }
  IniReadSource(&reader, ReadFileSource, &source);
  found = IniFindValue(&reader, section, key, area, size);
  close(source.fd);
  return found;
}

// Finds the value of key in section. Returns true and copies it (cut to size - 1) when the key
// is present with a non-empty value.
bool ReadValue(const char* section, const char* key, char* area, size_t size, const char* file) {
  pthread_mutex_lock(&g_copyLock);
  bool found = ReadValueLocked(section, key, area, size, file);
  pthread_mutex_unlock(&g_copyLock);
  return found;
}

// Forgets the copy; called before the file is written.
void ForgetCopy() {
  pthread_mutex_lock(&g_copyLock);
  g_copy.valid = false;
  pthread_mutex_unlock(&g_copyLock);
}

}  // namespace

int ProfileReadInt(const char* section, const char* key, int def, const char* file) {
  char text[64];
  if (!ReadValue(section, key, text, sizeof text, file)) return def;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f') p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

size_t ProfileReadString(const char* section, const char* key, const char* def, char* area,
                         size_t size, const char* file) {
  if (size == 0) return 0;
  if (!ReadValue(section, key, area, size, file)) {
    size_t n = strlen(def);
    if (n > size - 1) n = size - 1;
    memmove(area, def, n);
    area[n] = '\0';
  }
  return strlen(area);
}

namespace {

// What a replacement of a file keeps of the file it replaces.
struct FileKeep {
  bool exists;
  mode_t mode;
  uid_t owner;
  gid_t group;
};

// Reads the whole file into a new buffer (freed by the caller). Returns 0 on success with
// *text NULL for an absent file, 1 when it exists but cannot be read.
int ReadWholeFile(const char* file, char** text, size_t* length, FileKeep* keep) {
  *text = NULL;
  *length = 0;
  struct stat st;
  // A FIFO, a device or a huge file is not ours to replace: refused, as it reads as absent.
  int fd = OpenSettingsFile(file, &st);
  if (fd < 0) return errno == ENOENT ? 0 : 1;
  int result = 1;
  char* buffer = NULL;
  size_t used = 0;
  keep->exists = true;
  keep->mode = st.st_mode & 07777;
  keep->owner = st.st_uid;
  keep->group = st.st_gid;
  {
    size_t capacity = static_cast<size_t>(st.st_size) + 1;
    buffer = static_cast<char*>(malloc(capacity));
    if (buffer == NULL) goto done;
    for (;;) {
      if (used > static_cast<size_t>(kSettingsFileLimit)) goto done;  // grew while read
      if (used == capacity) {
        char* grown = static_cast<char*>(realloc(buffer, capacity * 2));
        if (grown == NULL) goto done;
        buffer = grown;
        capacity *= 2;
      }
      ssize_t n = read(fd, buffer + used, capacity - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) goto done;
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
  }
  *text = buffer;
  *length = used;
  buffer = NULL;
  result = 0;
done:
  free(buffer);
  close(fd);
  return result;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The new file is written as "<target>.~part" and renamed over the target. The name is fixed
// so that what a writer killed half-way leaves is taken over by the next write rather than left
// for good; an flock on that file keeps two writers apart. Returns the descriptor, truncated and
// locked, or -1.
int OpenTemporary(const char* temporary) {
  for (int attempt = 0; attempt < 10; attempt++) {
    // Without blocking: a FIFO planted at the name must not hold the unload.
    int fd = open(temporary, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0600);
    if (fd < 0) return -1;
    // Only a plain file of our own becomes the settings file: one a neighbour planted (and may
    // still write through) would be renamed over the user's settings with its content theirs.
    struct stat held, named;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid() ||
        held.st_nlink != 1 || flock(fd, LOCK_EX) != 0) {
      close(fd);
      return -1;
    }
    // Ours, but others may have opened it for writing while it let them: made again.
    if ((held.st_mode & 022) != 0) {
      if (lstat(temporary, &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino)
        unlink(temporary);
      close(fd);
      continue;
    }
    // The writer that held the lock before may have renamed this very file over the target.
    if (lstat(temporary, &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      if (ftruncate(fd, 0) == 0) return fd;
      close(fd);
      return -1;
    }
    close(fd);
  }
  return -1;
}

// Writes the pieces to the locked temporary file, flushes it and renames it over target, so
// the target is at every moment either the old file or the new one.
int ReplaceFileWith(int fd, const char* temporary, const char* target, const FileKeep& keep,
                    const char* const* pieces, const size_t* lengths, int count) {
  // The new file is ours; a host run by root must not take the user's settings file from them.
  if (keep.exists && fchown(fd, keep.owner, keep.group) != 0) {
    // Not allowed to give it away (not root): it stays ours, as the old one was writable to us.
  }
  bool ok = fchmod(fd, keep.mode) == 0;
  for (int i = 0; ok && i < count; i++) ok = WriteAll(fd, pieces[i], lengths[i]);
  ok = ok && fsync(fd) == 0;
  ok = ok && rename(temporary, target) == 0;
  if (!ok) {
    unlink(temporary);
    return 1;
  }
  // Make the rename itself durable.
  char directory[PATH_MAX];
  size_t length = strlen(temporary);
  memcpy(directory, temporary, length + 1);
  char* slash = strrchr(directory, '/');
  if (slash) {
    *slash = '\0';
    int dir = open(slash == directory ? "/" : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return 0;
}

// Sets key in section to value, or (keepPresent) adds it only when the section holds no such
// key, under the temporary file's lock so that the check and the write are one step.
int WriteKey(const char* section, const char* key, const char* value, const char* file,
             bool keepPresent) {
  ForgetCopy();
  // Write through a symbolic link rather than replace it.
  char resolved[PATH_MAX];
  const char* target = realpath(file, resolved) ? resolved : file;
  char* text = NULL;
  size_t length = 0;
  FileKeep keep = {false, 0644, 0, 0};
  char temporary[PATH_MAX + 8];
  size_t targetLength = strlen(target);
  if (targetLength + sizeof kTemporarySuffix > sizeof temporary) return 1;
  memcpy(temporary, target, targetLength);
  memcpy(temporary + targetLength, kTemporarySuffix, sizeof kTemporarySuffix);
  // A key already present is kept whatever the lock would show: looked for first, so that the
  // usual unload (its key in the file) makes no temporary file at all. A writer's rename
  // meanwhile leaves the old file or the new one to read, and either answer is true at once.
  if (keepPresent && ProfileKeyPresent(section, key, target)) return 0;
  // Read under the temporary file's lock, so two writers of different keys both keep theirs.
  int fd = OpenTemporary(temporary);
  if (fd < 0) return 1;
  // Renaming over a read-only file would succeed; the file's own permission decides, as it
  // does for the original platform's profile call.
  if (ReadWholeFile(target, &text, &length, &keep) ||
      (keep.exists && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0)) {
    free(text);
    unlink(temporary);
    close(fd);
    return 1;
  }

  if (keepPresent && IniFindPlace(text, length, section, key).replace) {
    unlink(temporary);
    close(fd);
    free(text);
    return 0;
  }

  const char* pieces[kIniPieces];
  size_t lengths[kIniPieces];
  int count = IniWritePieces(text, length, section, key, value, pieces, lengths);
  const char* base = text ? text : "";
  // The file already holds exactly these bytes: writing them again would change nothing but
  // its times (and, for a host run by root, could not even keep all of its attributes).
  size_t total = 0;
  for (int i = 0; i < count; i++) total += lengths[i];
  bool same = keep.exists && total == length;
  for (size_t i = 0, at = 0; same && i < static_cast<size_t>(count); at += lengths[i], i++)
    same = memcmp(base + at, pieces[i], lengths[i]) == 0;
  if (same) {
    unlink(temporary);
    close(fd);
    free(text);
    return 0;
  }
  int result = ReplaceFileWith(fd, temporary, target, keep, pieces, lengths, count);
  close(fd);  // drops the lock only now that the file has its new content
  free(text);
  return result;
}

}  // namespace

bool ProfileKeyPresent(const char* section, const char* key, const char* file) {
  char* text = NULL;
  size_t length = 0;
  FileKeep keep = {false, 0644, 0, 0};
  if (ReadWholeFile(file, &text, &length, &keep) != 0 || text == NULL) return false;
  bool present = IniFindPlace(text, length, section, key).replace;
  free(text);
  return present;
}

int ProfileWriteString(const char* section, const char* key, const char* value, const char* file) {
  return WriteKey(section, key, value, file, false);
}

int ProfileAddString(const char* section, const char* key, const char* value, const char* file) {
  return WriteKey(section, key, value, file, true);
}

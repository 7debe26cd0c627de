// Module path, environment, files and directories on POSIX.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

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

const char* EnvironmentValue(const char* name) { return getenv(name); }

const char* TemporaryParent() {
  const char* temp = getenv("TEMP");
  if (temp && temp[0]) return temp;
  temp = getenv("TMPDIR");
  if (temp && temp[0]) return temp;
  return "/tmp";
}

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

bool FileNameCharRejected(unsigned char c) { return c == '/' || c < 0x20 || c == 0x7f; }

bool FileNameReserved(const char*) { return false; }

int EnsureCacheDirectory(const char* directory) {
  // The parent is usually shared and world-writable: only a real directory of our own that
  // nobody else may write is used, so no other user can plant or read the cached files.
  struct stat st;
  if (lstat(directory, &st) != 0) {
    if (errno != ENOENT || (mkdir(directory, 0700) != 0 && errno != EEXIST)) return 1;
    if (lstat(directory, &st) != 0) return 1;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) return 1;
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

int FileReplace(const char* source, const char* target) {
  return rename(source, target) == 0 ? 0 : 1;
}

int FileRemove(const char* path) {
  return unlink(path) == 0 || errno == ENOENT ? 0 : 1;
}

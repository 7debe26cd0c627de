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

struct OutputFile {
  int fd;
};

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
  return file;
}

size_t OutputFileWrite(OutputFile* file, const void* bytes, size_t count) {
  size_t done = 0;
  const char* p = static_cast<const char*>(bytes);
  while (done < count) {
    ssize_t n = write(file->fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int OutputFileClose(OutputFile* file) {
  int result = fsync(file->fd) == 0 ? 0 : 1;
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

// Reading files on POSIX: a descriptor held in the core's InputFile. Only regular files are
// read: a FIFO or a device put where a copy or its record belongs would block the reader (under
// the system-wide lock) or never end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/places.h"

int InputFileOpen(const char* path, InputFile* file) {
  int fd;
  // Without blocking, so a FIFO with no writer answers at once; the handle is checked before a
  // byte is read, and reads block again only on a regular file, where they never wait.
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 1;
  struct stat st;
  int flags = -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return 1;
  }
  file->handle = fd;
  return 0;
}

int64_t InputFileLength(InputFile* file) {
  int fd = static_cast<int>(file->handle);
  off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  off_t end = lseek(fd, 0, SEEK_END);
  if (lseek(fd, here, SEEK_SET) < 0 || end < 0) return -1;
  return static_cast<int64_t>(end);
}

int InputFileSeek(InputFile* file, int64_t offset) {
  if (offset < 0) return 1;
  return lseek(static_cast<int>(file->handle), static_cast<off_t>(offset), SEEK_SET) < 0 ? 1 : 0;
}

size_t InputFileRead(InputFile* file, void* area, size_t count) {
  char* bytes = static_cast<char*>(area);
  size_t got = 0;
  while (got < count) {
    ssize_t n = read(static_cast<int>(file->handle), bytes + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

int InputFileStamp(InputFile* file, FileStamp* stamp) {
  struct stat st;
  if (fstat(static_cast<int>(file->handle), &st) != 0) return 1;
  StampFromStat(st, stamp);
  return 0;
}

void InputFileClose(InputFile* file) {
  while (close(static_cast<int>(file->handle)) != 0 && errno == EINTR) {
  }
  file->handle = -1;
}

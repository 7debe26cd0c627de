// Guarded reads and careful writes of the user's files. On POSIX a file is opened without
// blocking and checked through its handle before a byte is read, and a replacement is made
// relative to its directory's handle; on Windows the handle's type is checked the same way.
#include "host/guarded_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char kTemporarySuffix[] = ".~new";

std::string Bytes(size_t n) { return std::to_string(static_cast<unsigned long long>(n)); }

std::string TooLarge(const std::string& path, size_t limit) {
  return path + ": larger than " + Bytes(limit) + " bytes, the most that is read of it";
}

}  // namespace

#ifdef _WIN32
UserFileRead ReadUserFile(const std::string& path, size_t limit, std::string* bytes,
                          std::string* why) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return kUserFileAbsent;
    *why = path + ": cannot be opened (error " + std::to_string(error) + ")";
    return kUserFileRefused;
  }
  UserFileRead result = kUserFileRefused;
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *why = path + ": not a file (a pipe or device is never read)";
  } else if (!GetFileSizeEx(file, &size) || static_cast<ULONGLONG>(size.QuadPart) > limit) {
    *why = TooLarge(path, limit);
  } else {
    bytes->clear();
    char buffer[65536];
    DWORD n = 0;
    result = kUserFileRead;
    while (ReadFile(file, buffer, sizeof buffer, &n, NULL) && n > 0) {
      if (bytes->size() + n > limit) {
        *why = TooLarge(path, limit);
        result = kUserFileRefused;
        break;
      }
      bytes->append(buffer, n);
    }
  }
  CloseHandle(file);
  if (result != kUserFileRead) bytes->clear();
  return result;
}

int CreateUserFile(const std::string& path, const std::string& bytes, std::string* why) {
  // A reparse point is opened as itself, so a link of any kind is something there.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return 1;
    *why = path + ": cannot be made (error " + std::to_string(error) + ")";
    return 2;
  }
  DWORD written = 0;
  bool ok = bytes.empty() ||
            (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL) &&
             written == bytes.size());
  ok = FlushFileBuffers(file) && ok;
  CloseHandle(file);
  if (!ok) {
    DeleteFileA(path.c_str());
    *why = path + ": cannot be written";
    return 2;
  }
  return 0;
}

// True when the file at path still holds *before (is absent, when before is NULL).
bool StillHolds(const std::string& path, const std::string* before) {
  std::string now, why;
  UserFileRead read = ReadUserFile(path, before != nullptr ? before->size() : 0, &now, &why);
  return before == nullptr ? read == kUserFileAbsent : read == kUserFileRead && now == *before;
}

UserFileReplace ReplaceUserFile(const std::string& path, const std::string* before,
                                const std::string& bytes, std::string* why) {
  if (!StillHolds(path, before)) return kUserFileChanged;
  // One fixed temporary name, overwritten by the next write: nothing can pile up.
  std::string temporary = path + kTemporarySuffix;
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  bool ok = file != INVALID_HANDLE_VALUE;
  DWORD written = 0;
  if (ok && !bytes.empty())
    ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL) &&
         written == bytes.size();
  if (file != INVALID_HANDLE_VALUE && (!FlushFileBuffers(file) || !CloseHandle(file))) ok = false;
  if (ok && !MoveFileExA(temporary.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ok = false;
  if (!ok) {
    DeleteFileA(temporary.c_str());
    *why = path + ": cannot be written";
    return kUserFileNotWritten;
  }
  return kUserFileReplaced;
}
#else
namespace {

// The process number of a temporary name of ReplaceUserFile's pattern for name; 0 when
// candidate is no such name.
long TemporaryProcess(const std::string& candidate, const std::string& name) {
  size_t suffix = sizeof kTemporarySuffix - 1;
  if (candidate.size() <= name.size() + 1 + suffix ||
      candidate.compare(0, name.size(), name) != 0 || candidate[name.size()] != '.' ||
      candidate.compare(candidate.size() - suffix, suffix, kTemporarySuffix) != 0)
    return 0;
  std::string digits = candidate.substr(name.size() + 1, candidate.size() - name.size() - 1 - suffix);
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return strtol(digits.c_str(), nullptr, 10);
}

// Reads fd to its end into *bytes; false when it gives more than limit bytes or fails.
bool ReadAll(int fd, size_t limit, std::string* bytes, bool* tooLarge) {
  bytes->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (bytes->size() + static_cast<size_t>(n) > limit) {
      *tooLarge = true;
      return false;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Removes the temporary files of name's pattern in the directory dir whose process is gone:
// regular files of the user's own, looked at and removed through dir.
void RemoveLeftTemporaries(int dir, const std::string& name) {
  int listing = dup(dir);
  if (listing < 0) return;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return;
  }
  long self = static_cast<long>(getpid());
  while (struct dirent* entry = readdir(entries)) {
    long process = TemporaryProcess(entry->d_name, name);
    if (process <= 0 || process == self) continue;
    if (kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) continue;  // still running
    struct stat st;
    if (fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid())
      unlinkat(dir, entry->d_name, 0);
  }
  closedir(entries);
}

// The name the module writes a settings file's new content under, and locks while it does.
const char kModuleTemporarySuffix[] = ".~part";

// Opens and locks dir/temporary as the module's write-back does: created when absent, the
// user's own regular file, an flock held, and still the file of that name once the lock is
// held (a writer before may have renamed it over the settings file). Returns the descriptor,
// emptied, or -1 with *why set.
int LockTemporary(int dir, const std::string& temporary, std::string* why) {
  for (int attempt = 0; attempt < 10; attempt++) {
    int fd = openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    0600);
    if (fd < 0) {
      *why = strerror(errno);
      return -1;
    }
    struct stat held, named;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
      // Planted by someone else: writing the settings into it would make the file theirs.
      close(fd);
      *why = "not a file of your own";
      return -1;
    }
    if (flock(fd, LOCK_EX) != 0) {
      *why = strerror(errno);
      close(fd);
      return -1;
    }
    if (fstatat(dir, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      if (ftruncate(fd, 0) == 0) return fd;
      *why = strerror(errno);
      close(fd);
      return -1;
    }
    close(fd);
  }
  *why = "renamed away again and again by other writers";
  return -1;
}

// True when dir/name still holds *before (is absent, when before is NULL).
bool StillHolds(int dir, const std::string& name, const std::string* before) {
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return before == nullptr && errno == ENOENT;
  struct stat st;
  std::string now;
  bool tooLarge = false;
  bool same = before != nullptr && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<unsigned long long>(st.st_size) == before->size() &&
              ReadAll(fd, before->size(), &now, &tooLarge) && now == *before;
  close(fd);
  return same;
}

}  // namespace

namespace {

// The guarded read of the file open at fd (path shown in messages): a regular file of at most
// limit bytes, with own also the user's and open to nobody else. fd is closed.
UserFileRead ReadOpenedFile(int fd, const std::string& path, size_t limit, bool own,
                            std::string* bytes, std::string* why) {
  UserFileRead result = kUserFileRefused;
  struct stat st;
  bool tooLarge = false;
  if (fstat(fd, &st) != 0) {
    *why = path + ": " + strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *why = path + ": not a regular file (a directory, FIFO or device is never read)";
  } else if (own && (st.st_uid != geteuid() || (st.st_mode & 077) != 0)) {
    *why = path + ": not a file of your own that only you may read";
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    *why = TooLarge(path, limit);
  } else {
    // A regular file: reads may wait for the disk again.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (ReadAll(fd, limit, bytes, &tooLarge))
      result = kUserFileRead;
    else
      *why = tooLarge ? TooLarge(path, limit) : path + ": " + strerror(errno);
  }
  close(fd);
  if (result != kUserFileRead) bytes->clear();
  return result;
}

}  // namespace

UserFileRead ReadUserFile(const std::string& path, size_t limit, std::string* bytes,
                          std::string* why) {
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return kUserFileAbsent;
    *why = path + ": " + strerror(errno);
    return kUserFileRefused;
  }
  return ReadOpenedFile(fd, path, limit, false, bytes, why);
}

bool ReadRegularHandle(int fd, size_t limit, std::string* bytes) {
  struct stat st;
  bool tooLarge = false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<unsigned long long>(st.st_size) > limit)
    return false;
  return ReadAll(fd, limit, bytes, &tooLarge);
}

UserFileRead ReadUserFileAt(int directory, const std::string& shown, const std::string& name,
                            size_t limit, std::string* bytes, std::string* why) {
  bytes->clear();
  std::string path = shown + "/" + name;
  int fd = openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return kUserFileAbsent;
    *why = path + (errno == ELOOP ? ": a symbolic link, not a file of your own" : ": " + std::string(strerror(errno)));
    return kUserFileRefused;
  }
  return ReadOpenedFile(fd, path, limit, true, bytes, why);
}

int CreateUserFile(const std::string& path, const std::string& bytes, std::string* why) {
  // O_EXCL with O_CREAT fails on any name that is there, a link dangling or not included.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return 1;
    *why = path + ": " + strerror(errno);
    return 2;
  }
  struct stat made;
  bool ok = fstat(fd, &made) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    // Removed only while the name is still the file made here.
    struct stat now;
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
      unlink(path.c_str());
    *why = path + ": " + strerror(error);
    return 2;
  }
  return 0;
}

UserFileReplace ReplaceUserFile(const std::string& path, const std::string* before,
                                const std::string& bytes, std::string* why) {
  std::string target = path;
  char* full = realpath(path.c_str(), nullptr);
  if (full != nullptr) {
    target = full;
    free(full);
  }
  size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    *why = directory + ": " + strerror(errno);
    return kUserFileNotWritten;
  }
  struct stat st;
  // Only in a directory nobody else may write can every name of the pattern be the host's.
  if (fstat(dir, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 022) == 0)
    RemoveLeftTemporaries(dir, name);
  UserFileReplace result = kUserFileNotWritten;
  std::string temporary = name + kModuleTemporarySuffix;
  int fd = LockTemporary(dir, temporary, why);
  if (fd < 0) {
    *why = directory + "/" + temporary + ": " + *why;
  } else if (!StillHolds(dir, name, before)) {
    result = kUserFileChanged;
  } else {
    bool exists = fstatat(dir, name.c_str(), &st, 0) == 0;
    mode_t mode = exists ? (st.st_mode & 07777) : 0644;
    // A host run by root keeps the user's file the user's; without that right the file stays
    // ours, as the old one was writable to us.
    int owned = exists && st.st_uid != geteuid() ? fchown(fd, st.st_uid, st.st_gid) : 0;
    (void)owned;
    bool ok = WriteAll(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0 &&
              renameat(dir, temporary.c_str(), dir, name.c_str()) == 0;
    if (ok) {
      fsync(dir);  // the rename itself made durable
      result = kUserFileReplaced;
    } else {
      *why = target + ": " + strerror(errno);
    }
  }
  if (fd >= 0) {
    // The lock file goes unless it became the settings file; the lock goes with its close.
    if (result != kUserFileReplaced) unlinkat(dir, temporary.c_str(), 0);
    close(fd);
  }
  close(dir);
  return result;
}
#endif

// The user's places and the host's private files. On POSIX the private directory is checked
// through its handle (owner, no access for others, no link) and its files are read and written
// relative to that handle; on Windows the places are under the user's own profile.
#include "host/user_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const size_t kPrivateFileLimit = 1 << 16;  // the host's own small records

std::string Environment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

#ifdef _WIN32
const char kSeparator = '\\';

std::string UserPlace(const char* variable) {
  std::string base = Environment(variable);
  return base.empty() ? "" : base + "\\rdfticker";
}
#else
const char kSeparator = '/';

// $variable when it is an absolute path, else ~/fallback; empty without a home. A relative
// HOME counts as none, as a relative XDG value does: it would name places under whatever
// directory the host happens to run in.
std::string XdgPlace(const char* variable, const char* fallback) {
  std::string base = Environment(variable);
  if (!base.empty() && base[0] == '/') return base + "/rdfticker";
  std::string home = Environment("HOME");
  if (home.empty() || home[0] != '/') return "";
  return home + "/" + fallback + "/rdfticker";
}

// Opens directory as a checked handle: a directory, not a link, the user's own, with no access
// for anyone else. -1 with *why set otherwise.
int OpenPrivate(const std::string& directory, std::string* why) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = directory + ": " + strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    *why = directory + ": not a directory of your own that only you may open";
    return -1;
  }
  return fd;
}
#endif

}  // namespace

std::string NameFor(const std::string& text) {
  unsigned long long hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char digits[17];
  snprintf(digits, sizeof digits, "%016llx", hash);
  return digits;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, n);
  bool ok = ferror(file) == 0;
  fclose(file);
  return ok;
}

#ifdef _WIN32
std::string CacheDirectory() { return UserPlace("LOCALAPPDATA"); }

std::string ConfigDirectory() { return UserPlace("APPDATA"); }

std::string PrivateDirectory(std::string* why) {
  std::string directory = CacheDirectory();
  if (directory.empty() || !MakeDirectories(directory)) {
    *why = "no private directory (LOCALAPPDATA is not set or not writable)";
    return "";
  }
  return directory;
}

bool IsOwnDirectory(const std::string&, std::string*) { return true; }

bool MakeDirectories(const std::string& directory) {
  for (size_t at = 3; at <= directory.size(); at++) {
    if (at < directory.size() && directory[at] != '\\' && directory[at] != '/') continue;
    CreateDirectoryA(directory.substr(0, at).c_str(), NULL);
  }
  DWORD attributes = GetFileAttributesA(directory.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* why) {
  std::string temporary = path + ".~new";
  FILE* file = fopen(temporary.c_str(), "wb");
  bool ok = file != nullptr && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr && fclose(file) != 0) ok = false;
  if (ok && !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) ok = false;
  if (!ok) {
    DeleteFileA(temporary.c_str());
    *why = path + ": cannot be written";
  }
  return ok;
}

bool WritePrivateFile(const std::string& directory, const std::string& name,
                      const std::string& bytes, std::string* why) {
  return ReplaceFile(directory + kSeparator + name, bytes, why);
}

int ReadPrivateFile(const std::string& directory, const std::string& name, std::string* bytes,
                    std::string* why) {
  std::string path = directory + kSeparator + name;
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  if (!ReadWholeFile(path, bytes)) {
    *why = path + ": cannot be read";
    return -1;
  }
  return 1;
}

std::string RealPath(const std::string& path) {
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, NULL);
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}
#else
std::string CacheDirectory() { return XdgPlace("XDG_CACHE_HOME", ".cache"); }

std::string ConfigDirectory() { return XdgPlace("XDG_CONFIG_HOME", ".config"); }

std::string PrivateDirectory(std::string* why) {
  std::string runtime = Environment("XDG_RUNTIME_DIR");
  std::string directory;
  // The runtime directory is the user's own and goes at logout; without one the cache place.
  if (!runtime.empty() && runtime[0] == '/') {
    int fd = OpenPrivate(runtime, why);
    if (fd >= 0) {
      close(fd);
      directory = runtime + "/rdfticker";
    }
  }
  if (directory.empty()) directory = CacheDirectory();
  if (directory.empty()) {
    *why = "no private directory: neither XDG_RUNTIME_DIR nor HOME is set to an absolute path";
    return "";
  }
  MakeDirectories(directory);
  int fd = OpenPrivate(directory, why);
  if (fd < 0) return "";
  close(fd);
  return directory;
}

bool IsOwnDirectory(const std::string& directory, std::string* why) {
  std::string parent = directory.substr(0, directory.find_last_of('/'));
  for (const std::string& place : {directory, parent}) {
    struct stat st;
    if (lstat(place.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 022) != 0) {
      *why = place + ": not a directory of your own that only you may write";
      return false;
    }
  }
  return true;
}

bool MakeDirectories(const std::string& directory) {
  for (size_t at = 1; at <= directory.size(); at++) {
    if (at < directory.size() && directory[at] != '/') continue;
    mkdir(directory.substr(0, at).c_str(), 0700);
  }
  struct stat st;
  return stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WritePrivateFile(const std::string& directory, const std::string& name,
                      const std::string& bytes, std::string* why) {
  int dir = OpenPrivate(directory, why);
  if (dir < 0) return false;
  std::string temporary = "." + name + "." + std::to_string(static_cast<long>(getpid())) + ".~new";
  unlinkat(dir, temporary.c_str(), 0);
  int fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) ok = false;
  if (!ok) {
    *why = directory + "/" + name + ": " + strerror(errno);
    unlinkat(dir, temporary.c_str(), 0);
  }
  close(dir);
  return ok;
}

int ReadPrivateFile(const std::string& directory, const std::string& name, std::string* bytes,
                    std::string* why) {
  int dir = OpenPrivate(directory, why);
  if (dir < 0) return -1;
  int result = -1;
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    result = errno == ENOENT ? 0 : -1;
    *why = directory + "/" + name + ": " + strerror(errno);
  } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
             (st.st_mode & 077) != 0) {
    *why = directory + "/" + name + ": not a file of your own that only you may read";
  } else {
    bytes->clear();
    char buffer[4096];
    ssize_t n;
    while (bytes->size() < kPrivateFileLimit && (n = read(fd, buffer, sizeof buffer)) > 0)
      bytes->append(buffer, static_cast<size_t>(n));
    result = 1;
  }
  if (fd >= 0) close(fd);
  close(dir);
  return result;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* why) {
  std::string target = RealPath(path);
  struct stat st;
  mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  std::string temporary = target + "." + std::to_string(static_cast<long>(getpid())) + ".~new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (ok && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) ok = false;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    *why = target + ": " + strerror(errno);
    if (fd >= 0) unlink(temporary.c_str());
  }
  return ok;
}

std::string RealPath(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  if (full == nullptr) return path;
  std::string text = full;
  free(full);
  return text;
}
#endif

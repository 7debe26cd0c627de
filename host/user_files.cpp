// The user's places and the host's private files. On POSIX the private directory is checked
// through its handle (owner, no access for others, no link) and its files are read and written
// relative to that handle; on Windows the places are under the user's own profile.
#include "host/user_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>
#endif

namespace {

// Builds the places' paths from environment variables and does the file work below them. On POSIX
// the private-directory functions, and MakeDirectories too, go through OpenCheckedDirectory, which
// walks from the root and hands back an open directory handle that its caller must close. The
// writers share one pattern: fill a temporary file in the destination's directory, close it, then
// rename it over the final name, removing it on failure. Private reads and writes repeat the walk
// on each call, because PrivateDirectory returns a path and keeps no handle. RandomName and
// NameFor supply the name parts, the first unpredictable, the second fixed by its text.
const size_t kPrivateFileLimit = 1 << 16;  // the host's own small records

// An unset variable and one set to nothing both come back as the empty text, so callers test only
// for empty.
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
  // With $variable at /x the result is /x/rdfticker; with it unset, HOME at /home/u and fallback
  // .cache, the result is /home/u/.cache/rdfticker.
  if (!base.empty() && base[0] == '/') return base + "/rdfticker";
  std::string home = Environment("HOME");
  if (home.empty() || home[0] != '/') return "";
  return home + "/" + fallback + "/rdfticker";
}

const int kLinkLimit = 40;  // links followed on one walk, the kernel's own limit

// A name of a walk still to be taken, and whether it must be of the user's own.
struct WalkStep {
  std::string name;  // one component of a path
  bool own;          // one of the last levels, which must be the user's own
};

// The components of path, in order.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    // Empty components are dropped, so doubled and trailing slashes do not matter: "/a//b/" gives
    // "a" and "b".
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// True when the walk may pass through st: a directory of the user's or root's that nobody else
// may write, or root's with the sticky bit (as /tmp), where nobody may rename another's entry.
bool Passable(const struct stat& st) {
  if (!S_ISDIR(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0)) return false;
  // 022 are the write bits of group and others. Mode 0775 leaves 020 and is refused; root's /tmp
  // at 1777 passes by its sticky bit, while a sticky directory of the user's own that others may
  // write does not.
  return (st.st_mode & 022) == 0 || (st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0);
}

// The refusal of an own level whose mode has closed bits.
std::string NotOwn(const std::string& path, int closed) {
  // A closed of 077 shares 044 with the read bits and gives the "open" wording; 022 shares none
  // and gives the "write" wording.
  return path + ((closed & 044) != 0 ? ": not a directory of your own that only you may open"
                                     : ": not a directory of your own that only you may write");
}
#endif

}  // namespace

#ifndef _WIN32
// The walk keeps a queue of names still to take and a stack of open handles for the directories
// taken. A link puts its target's names at the front of the queue, ".." pops the stack, and any
// other name is opened below the top handle. The handle on top when the queue runs out is the
// result.
int OpenCheckedDirectory(const std::string& directory, int own, int closed, bool make,
                         std::string* why) {
  if (directory.empty() || directory[0] != '/') {
    *why = directory + ": not an absolute path";
    return -1;
  }
  // An empty *why is the sign of success after the loop, so text left from an earlier call must go
  // first, and each break out of the loop has to set it.
  why->clear();
  std::vector<std::string> parts = Components(directory);
  // For /home/u/.cache/rdfticker with own 1 there are four parts and ownFrom is 3, so only
  // rdfticker must be the user's own; the others need only be passable. An own larger than the
  // number of parts covers them all.
  size_t ownFrom = parts.size() > static_cast<size_t>(own) ? parts.size() - own : 0;
  std::deque<WalkStep> steps;
  for (size_t k = 0; k < parts.size(); k++) steps.push_back({parts[k], k >= ownFrom});
  std::vector<int> handles;        // the directories walked, the root first
  std::vector<std::string> paths;  // their paths as walked, for messages
  int result = -1, links = 0;
  struct stat st;
  int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0 || fstat(root, &st) != 0 || !Passable(st)) {
    *why = "/: not a directory of root's that only root may write";
    if (root >= 0) close(root);
    return -1;
  }
  handles.push_back(root);
  paths.push_back("");
  while (!steps.empty()) {
    WalkStep step = steps.front();
    steps.pop_front();
    if (step.name == ".") continue;
    if (step.name == "..") {
      // The parent is the handle already checked on the way down, so ".." is never opened by name.
      // At the root it stays there, as the kernel does it.
      if (handles.size() > 1) {
        close(handles.back());
        handles.pop_back();
        paths.pop_back();
      }
      continue;
    }
    int top = handles.back();
    std::string path = paths.back() + "/" + step.name;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(top, step.name.c_str(), flags);
    if (next < 0 && errno == ENOENT && make) {
      // EEXIST means another process made the directory after the failed open. That is no error:
      // the open is tried again and whatever is there gets the same checks.
      if (mkdirat(top, step.name.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = path + ": cannot be made: " + strerror(errno);
        break;
      }
      next = openat(top, step.name.c_str(), flags);
    }
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      // readlinkat sets errno anew, so the reason of the failed open is saved. A plain file also
      // ends up here with ENOTDIR; it has no link target, and the saved reason is what gets
      // reported.
      int error = errno;
      char target[4096];
      ssize_t n = readlinkat(top, step.name.c_str(), target, sizeof target - 1);
      struct stat link;
      if (n <= 0) {
        *why = path + ": " + strerror(error);
        break;
      }
      // Only a link the user or root made is followed: in a sticky directory anyone may make
      // one. The levels of the user's own are never links.
      if (step.own || fstatat(top, step.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
          (link.st_uid != geteuid() && link.st_uid != 0)) {
        *why = path + ": a symbolic link, not a directory of your own";
        break;
      }
      // The count runs over the whole walk and is not reset for each link, so two links that point
      // at each other end it too.
      if (++links > kLinkLimit) {
        *why = path + ": too many symbolic links";
        break;
      }
      std::string text(target, static_cast<size_t>(n));
      std::vector<std::string> more = Components(text);
      // Pushed from last to first, so they are taken in order: a target x/y with z still waiting
      // makes the queue x, y, z.
      for (size_t k = more.size(); k-- > 0;) steps.push_front({more[k], false});
      if (text[0] == '/') {
        // An absolute target starts again at the root, whose handle stays at the bottom of the
        // stack. A relative one goes on from the directory that holds the link, which is still on
        // top.
        while (handles.size() > 1) {
          close(handles.back());
          handles.pop_back();
          paths.pop_back();
        }
      }
      continue;
    }
    if (next < 0) {
      *why = path + ": " + strerror(errno);
      break;
    }
    // Pushed before the checks, so that a refusal leaves it to the closing loop at the end.
    handles.push_back(next);
    paths.push_back(path);
    if (fstat(next, &st) != 0) {
      *why = path + ": " + strerror(errno);
      break;
    }
    if (step.own && (st.st_uid != geteuid() || (st.st_mode & closed) != 0)) {
      *why = NotOwn(path, closed);
      break;
    }
    if (!step.own && !Passable(st)) {
      *why = path + ": belongs to another user or others may write it, so nothing of yours is "
             "kept below it";
      break;
    }
  }
  if (why->empty()) {
    result = handles.back();
    // Taken off the stack so that the loop below does not close the handle the caller receives.
    handles.pop_back();
  }
  for (int fd : handles) close(fd);
  return result;
}

bool WriteFileAt(int directory, const std::string& shown, const std::string& name,
                 const std::string& bytes, int mode, std::string* why) {
  // The random part keeps writers of the same name apart, and O_EXCL makes the open fail if the
  // temporary name is taken after all.
  std::string temporary = name + "." + RandomName() + ".~new";
  int fd = openat(directory, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    // write may take only part: after 4096 of 10000 bytes the next call starts at offset 4096.
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  // The bytes must reach the disk before the rename, else a crash could leave the final name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) ok = false;
  if (!ok) {
    *why = shown + "/" + name + ": " + strerror(errno);
    // Without a handle the temporary file was not made here, so a file of that name is not ours to
    // remove.
    if (fd >= 0) unlinkat(directory, temporary.c_str(), 0);
  }
  return ok;
}

bool ReplaceLinkAt(int directory, const std::string& shown, const std::string& name,
                   const std::string& target, std::string* why) {
  char was[4096];
  ssize_t n = readlinkat(directory, name.c_str(), was, sizeof was - 1);
  // A missing name or one that is no link makes readlinkat fail, and the code goes on to make the
  // link.
  if (n > 0 && std::string(was, static_cast<size_t>(n)) == target) return true;
  std::string temporary = name + "." + RandomName() + ".~new";
  // symlinkat never replaces an existing name, hence the temporary link and the rename.
  if (symlinkat(target.c_str(), directory, temporary.c_str()) != 0 ||
      renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
    *why = shown + "/" + name + ": " + strerror(errno);
    unlinkat(directory, temporary.c_str(), 0);
    return false;
  }
  return true;
}
#endif

std::string RandomName() {
  unsigned char bytes[8] = {0};
  bool drawn = false;
#ifndef _WIN32
  drawn = getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
#endif
  if (!drawn) {
    // No random source: what differs between runs and calls, made unreadable by the hash.
    std::string seed = std::to_string(static_cast<long long>(time(nullptr))) + "/" +
                       std::to_string(static_cast<long long>(clock())) + "/" +
                       std::to_string(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&seed)));
    return NameFor(seed);
  }
  char digits[17];
  // Each call writes two digits and a terminator that the next call overwrites, so the last one
  // needs the seventeenth byte. The zero padding keeps a byte of 10 as "0a" and the length fixed.
  for (int i = 0; i < 8; i++) snprintf(digits + 2 * i, 3, "%02x", bytes[i]);
  return digits;
}


// The same text gives the same name in every run. The bytes are taken as unsigned, so those from
// 0x80 up are not sign-extended, and the product wraps at 64 bits as the hash intends.
std::string NameFor(const std::string& text) {
  unsigned long long hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  // Sixteen hexadecimal digits, as "%016llx" writes them: a watch names each headline it
  // shows, so this is on every poll.
  char digits[16];
  // Filled from the right, the lowest four bits first: a hash of 0x1f puts 'f' in digits[15], '1'
  // in digits[14] and '0' in the rest. There is no terminator, so the length is passed below.
  for (int k = 15; k >= 0; k--, hash >>= 4) digits[k] = "0123456789abcdef"[hash & 15];
  return std::string(digits, sizeof digits);
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, n);
  // fread returns 0 both at the end and on an error; only ferror tells them apart. After an error
  // *bytes may hold the part already read.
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

bool MakeDirectories(const std::string& directory) {
  for (size_t at = 3; at <= directory.size(); at++) {
    if (at < directory.size() && directory[at] != '\\' && directory[at] != '/') continue;
    CreateDirectoryA(directory.substr(0, at).c_str(), NULL);
  }
  DWORD attributes = GetFileAttributesA(directory.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string* why) {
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
  return ReplaceWholeFile(directory + kSeparator + name, bytes, why);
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
  // When the buffer is too small the call returns the size it needs, so n must be below the
  // buffer's size before full is used.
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
    // The runtime directory must already exist and pass as the user's own; it is never made here.
    // If it is refused the cache place is tried, and the walk below clears this *why.
    int fd = OpenCheckedDirectory(runtime, 1, 077, false, why);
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
  // Makes and checks the chosen place. A refusal here ends in the empty text, even for the runtime
  // place: there is no second try with the cache.
  int fd = OpenCheckedDirectory(directory, 1, 077, true, why);
  if (fd < 0) return "";
  close(fd);
  return directory;
}

bool MakeDirectories(const std::string& directory) {
  std::string why;
  // Closes only the write bits, so a directory of mode 0755 is accepted here that
  // PrivateDirectory, with 077, refuses.
  int fd = OpenCheckedDirectory(directory, 1, 022, true, &why);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool WritePrivateFile(const std::string& directory, const std::string& name,
                      const std::string& bytes, std::string* why) {
  int dir = OpenCheckedDirectory(directory, 1, 077, false, why);
  if (dir < 0) return false;
  std::string temporary = "." + name + "." + std::to_string(static_cast<long>(getpid())) + ".~new";
  // A process that died midway may have left a file under the same process number, and O_EXCL
  // would then fail.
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
  int dir = OpenCheckedDirectory(directory, 1, 077, false, why);
  if (dir < 0) return -1;
  int result = -1;
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the check for a plain
  // file then refuses the pipe.
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    // A missing file sets *why as well, so callers must go by the result and not by the text.
    result = errno == ENOENT ? 0 : -1;
    *why = directory + "/" + name + ": " + strerror(errno);
  } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
             (st.st_mode & 077) != 0) {
    *why = directory + "/" + name + ": not a file of your own that only you may read";
  } else {
    bytes->clear();
    char buffer[4096];
    ssize_t n;
    // The size is looked at before each read: sixteen full buffers of 4096 reach the limit of
    // 65536 and end the loop, and what lies beyond is not read.
    while (bytes->size() < kPrivateFileLimit && (n = read(fd, buffer, sizeof buffer)) > 0)
      bytes->append(buffer, static_cast<size_t>(n));
    result = 1;
  }
  if (fd >= 0) close(fd);
  close(dir);
  return result;
}

bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string* why) {
  // With the link resolved first, the rename replaces the file it points to and the link stays.
  // The temporary file lies beside that target, so both names are in one file system, as rename
  // requires.
  std::string target = RealPath(path);
  struct stat st;
  // The mask drops the file type and keeps the permissions: 0100640 becomes 0640.
  mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  std::string temporary = target + "." + std::to_string(static_cast<long>(getpid())) + ".~new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  // The file stays at 0600 while it is filled and gets its final mode only now. fchmod is not
  // narrowed by the umask, as a mode given to open would be.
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
  // realpath fails for a file that does not exist yet, so a new file is made at path as given.
  if (full == nullptr) return path;
  std::string text = full;
  free(full);
  return text;
}
#endif

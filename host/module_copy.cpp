// Private module copies: the module's bytes copied (a link would not do: the module resolves its
// own path through links, and the installed file is not the user's to hard-link), the settings
// file a symbolic link or a file of the host's making. On POSIX everything below the user's
// cache place is done relative to a checked directory handle: nothing is written, swept or
// loaded before the directory holding it was checked, and nothing by its path.
#include "host/module_copy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/guarded_file.h"
#include "host/user_files.h"

namespace {

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

const size_t kModuleLimit = 64u << 20;  // more than any build of the module

// The module's extension with its full stop (".so", ".dll"); empty when it has none.
std::string Extension(const std::string& module) {
  size_t slash = module.find_last_of("/\\");
  size_t dot = module.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return module.substr(dot);
}

// True when text[at, at + 16) are lowercase hexadecimal digits.
bool IsHex16(const std::string& text, size_t at) {
  if (text.size() < at + 16) return false;
  for (size_t k = at; k < at + 16; k++)
    if (!((text[k] >= '0' && text[k] <= '9') || (text[k] >= 'a' && text[k] <= 'f'))) return false;
  return true;
}

#ifndef _WIN32
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Reads name in the checked directory: a plain file (no link) of the user's own that nobody
// else may write. False when it is absent or not such a file.
bool ReadOwnFileAt(int directory, const std::string& name, std::string* bytes) {
  int fd = openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 022) == 0 &&
            ReadRegularHandle(fd, kModuleLimit, bytes);
  close(fd);
  return ok;
}

// The module's bytes: from the copy when it has a directory, else from the file module, which
// the user named (or the host found in an installed place).
bool ReadModule(const std::string& module, const ModuleCopy* from, std::string* bytes,
                std::string* why) {
  bool ok;
  if (from != nullptr && from->directory >= 0) {
    ok = ReadOwnFileAt(from->directory, BaseName(from->module), bytes);
  } else {
    int fd = open(module.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ok = fd >= 0 && ReadRegularHandle(fd, kModuleLimit, bytes);
    if (fd >= 0) close(fd);
  }
  if (!ok) *why = module + ": cannot be read as a module file";
  return ok;
}

// Removes, through the checked directory handle, the files of one-run copies whose process has
// ended without removing them (it was killed): only names the host gives such files, and only
// plain files or links of the user's own.
void SweepLeftCopies(int directory, const std::string& extension) {
  int fd = dup(directory);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  while (struct dirent* entry = readdir(dir)) {
    long pid;
    if (!IsOneRunName(entry->d_name, extension, &pid) || pid == static_cast<long>(getpid()))
      continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (fstatat(directory, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && st.st_uid == geteuid())
      unlinkat(directory, entry->d_name, 0);
  }
  closedir(dir);
}
#endif

}  // namespace

bool IsOneRunName(const std::string& name, const std::string& extension, long* pid) {
  std::string rest = name;
  // A file being written: the final name, a random part and ".~new".
  if (rest.size() > 23 && rest.compare(rest.size() - 5, 5, ".~new") == 0 &&
      rest[rest.size() - 22] == '.' && IsHex16(rest, rest.size() - 21))
    rest.resize(rest.size() - 22);
  std::string ending;
  for (const std::string& candidate : {extension, std::string(".ini")})
    if (!candidate.empty() && rest.size() > candidate.size() &&
        rest.compare(rest.size() - candidate.size(), candidate.size(), candidate) == 0)
      ending = candidate;
  if (ending.empty()) return false;
  rest.resize(rest.size() - ending.size());
  if (rest.size() < 17 || rest[rest.size() - 17] != '-' || !IsHex16(rest, rest.size() - 16))
    return false;
  rest.resize(rest.size() - 17);
  size_t dash = rest.rfind('-');
  if (dash == std::string::npos || dash + 1 == rest.size() || dash == 0) return false;
  std::string digits = rest.substr(dash + 1);
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *pid = atol(digits.c_str());
  return *pid > 0;
}

#ifdef _WIN32
bool LinkedCopy(const std::string&, const std::string&, int, const std::string&,
                const std::string&, ModuleCopy*, std::string* why) {
  *why = "a settings file elsewhere needs a symbolic link, which this build does not make; keep "
         "rdfticker.ini beside the DLL";
  return false;
}

bool OneRunCopy(const std::string& module, const ModuleCopy&, const std::string& directory, int,
                const std::string& stem, const std::string& settingsText, ModuleCopy* copy,
                std::string* why) {
  if (!MakeDirectories(directory)) {
    *why = directory + ": cannot be made";
    return false;
  }
  std::string name = stem + "-" + std::to_string(static_cast<long>(GetCurrentProcessId())) + "-" +
                     RandomName();
  copy->module = directory + kSeparator + name + Extension(module);
  copy->settings = directory + kSeparator + name + ".ini";
  std::string bytes;
  if (!ReadWholeFile(module, &bytes)) {
    *why = module + ": cannot be read as a module file";
    return false;
  }
  if (!ReplaceWholeFile(copy->module, bytes, why) ||
      !ReplaceWholeFile(copy->settings, settingsText, why)) {
    RemoveCopyFile(*copy, copy->module);
    return false;
  }
  return true;
}

bool RewriteCopySettings(const ModuleCopy& copy, const std::string& text, std::string* why) {
  return ReplaceWholeFile(copy.settings, text, why);
}

void RemoveCopyFile(const ModuleCopy&, const std::string& path) {
  if (!path.empty()) DeleteFileA(path.c_str());
}

void CloseCopy(ModuleCopy* copy) { copy->directory = -1; }
#else
bool LinkedCopy(const std::string& module, const std::string& directory, int own,
                const std::string& name, const std::string& settings, ModuleCopy* copy,
                std::string* why) {
  std::string target = RealPath(settings);
  if (target.empty() || target[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) {
      *why = "the working directory is unknown";
      return false;
    }
    target = std::string(here) + "/" + settings;
  }
  std::string bytes;
  if (!ReadModule(module, nullptr, &bytes, why)) return false;
  // The copy is loaded from there: nobody else may be able to put a library in its place.
  int dir = OpenCheckedDirectory(directory, own, 022, true, why);
  if (dir < 0) return false;
  std::string file = name + Extension(module);
  std::string present;
  bool ok = (ReadOwnFileAt(dir, file, &present) && present == bytes) ||
            WriteFileAt(dir, directory, file, bytes, 0600, why);
  std::string link = name + ".ini";
  // A new link renamed over the old one: a module loading now sees one or the other.
  ok = ok && ReplaceLinkAt(dir, directory, link, target, why);
  if (!ok) {
    close(dir);
    return false;
  }
  CloseCopy(copy);
  copy->module = directory + kSeparator + file;
  copy->settings = directory + kSeparator + link;
  copy->directory = dir;
  return true;
}

bool OneRunCopy(const std::string& module, const ModuleCopy& from, const std::string& directory,
                int own, const std::string& stem, const std::string& settingsText,
                ModuleCopy* copy, std::string* why) {
  std::string bytes;
  if (!ReadModule(module, &from, &bytes, why)) return false;
  // Checked before anything is swept or written there: the copy is loaded from it.
  int dir = OpenCheckedDirectory(directory, own, 022, true, why);
  if (dir < 0) return false;
  std::string extension = Extension(module);
  SweepLeftCopies(dir, extension);
  std::string name = stem + "-" + std::to_string(static_cast<long>(getpid())) + "-" + RandomName();
  CloseCopy(copy);
  copy->module = directory + kSeparator + name + extension;
  copy->settings = directory + kSeparator + name + ".ini";
  copy->directory = dir;
  if (!WriteFileAt(dir, directory, name + extension, bytes, 0600, why) ||
      !WriteFileAt(dir, directory, name + ".ini", settingsText, 0600, why)) {
    RemoveCopyFile(*copy, copy->module);
    CloseCopy(copy);
    *copy = ModuleCopy();
    return false;
  }
  return true;
}

bool RewriteCopySettings(const ModuleCopy& copy, const std::string& text, std::string* why) {
  std::string directory = copy.settings.substr(0, copy.settings.rfind('/'));
  if (copy.directory < 0) {
    *why = copy.settings + ": no checked directory";
    return false;
  }
  return WriteFileAt(copy.directory, directory, BaseName(copy.settings), text, 0600, why);
}

void RemoveCopyFile(const ModuleCopy& copy, const std::string& path) {
  if (!path.empty() && copy.directory >= 0) unlinkat(copy.directory, BaseName(path).c_str(), 0);
}

void CloseCopy(ModuleCopy* copy) {
  if (copy->directory >= 0) close(copy->directory);
  copy->directory = -1;
}
#endif

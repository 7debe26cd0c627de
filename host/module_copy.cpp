// Private module copies: the module's bytes copied (a link would not do: the module resolves its
// own path through links, and the installed file is not the user's to hard-link), the settings
// file a symbolic link or a file of the host's making.
#include "host/module_copy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#endif

#include "host/user_files.h"

namespace {

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

// The module's extension with its full stop (".so", ".dll"); empty when it has none.
std::string Extension(const std::string& module) {
  size_t slash = module.find_last_of("/\\");
  size_t dot = module.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return module.substr(dot);
}

// Writes target as a copy of module unless it already holds the same bytes.
bool CopyBytes(const std::string& module, const std::string& target, bool always,
               std::string* why) {
  std::string bytes, present;
  if (!ReadWholeFile(module, &bytes)) {
    *why = module + ": cannot be read";
    return false;
  }
  if (!always && ReadWholeFile(target, &present) && present == bytes) return true;
  return ReplaceFile(target, bytes, why);
}

}  // namespace

#ifdef _WIN32
bool LinkedCopy(const std::string&, const std::string&, const std::string&, const std::string&,
                ModuleCopy*, std::string* why) {
  *why = "a settings file elsewhere needs a symbolic link, which this build does not make; keep "
         "rdfticker.ini beside the DLL";
  return false;
}

void RemoveCopyFile(const std::string& path) {
  if (!path.empty()) DeleteFileA(path.c_str());
}

void RemoveLeftCopies(const std::string&) {}
#else
bool LinkedCopy(const std::string& module, const std::string& directory, const std::string& name,
                const std::string& settings, ModuleCopy* copy, std::string* why) {
  if (!MakeDirectories(directory)) {
    *why = directory + ": cannot be made";
    return false;
  }
  // The copy is loaded from there: nobody else may be able to put a library in its place.
  if (!IsOwnDirectory(directory, why)) return false;
  copy->module = directory + kSeparator + name + Extension(module);
  copy->settings = directory + kSeparator + name + ".ini";
  if (!CopyBytes(module, copy->module, false, why)) return false;
  std::string target = RealPath(settings);
  if (target.empty() || target[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) {
      *why = "the working directory is unknown";
      return false;
    }
    target = std::string(here) + "/" + settings;
  }
  char present[4096];
  ssize_t n = readlink(copy->settings.c_str(), present, sizeof present - 1);
  if (n > 0 && std::string(present, static_cast<size_t>(n)) == target) return true;
  // A new link renamed over the old one: a module loading now sees one or the other.
  std::string temporary = copy->settings + "." + std::to_string(static_cast<long>(getpid())) + ".~new";
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0 ||
      rename(temporary.c_str(), copy->settings.c_str()) != 0) {
    *why = copy->settings + ": " + strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

void RemoveCopyFile(const std::string& path) {
  if (!path.empty()) unlink(path.c_str());
}

void RemoveLeftCopies(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    size_t dash = name.rfind('-');
    size_t dot = name.rfind('.');
    if (dash == std::string::npos || dot == std::string::npos || dot < dash + 2) continue;
    std::string digits = name.substr(dash + 1, dot - dash - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    long pid = atol(digits.c_str());
    if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      unlink((directory + "/" + name).c_str());
  }
  closedir(dir);
}
#endif

bool OneRunCopy(const std::string& module, const std::string& directory, const std::string& name,
                const std::string& settingsText, ModuleCopy* copy, std::string* why) {
  if (!MakeDirectories(directory)) {
    *why = directory + ": cannot be made";
    return false;
  }
  // The copy is loaded from there: nobody else may be able to put a library in its place.
  if (!IsOwnDirectory(directory, why)) return false;
  copy->module = directory + kSeparator + name + Extension(module);
  copy->settings = directory + kSeparator + name + ".ini";
  if (!CopyBytes(module, copy->module, true, why) ||
      !ReplaceFile(copy->settings, settingsText, why)) {
    RemoveCopyFile(copy->module);
    return false;
  }
  return true;
}

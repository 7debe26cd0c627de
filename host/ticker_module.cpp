// Loading the module and discovering its functions: dlopen/dlsym on POSIX, LoadLibraryA and
// GetProcAddress on Windows. Nothing about the data functions is assumed beyond what init and
// getparam answer.
#include "host/ticker_module.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

#ifndef RDFTICKER_MODULE_FILE
#define RDFTICKER_MODULE_FILE "rdfticker.so"
#endif
#ifndef RDFTICKER_INSTALLED_RELATIVE
#define RDFTICKER_INSTALLED_RELATIVE "../lib/rdfticker"
#endif

namespace {

typedef const char* (*InitFunction)(void);

#ifdef _WIN32
const char kSeparator = '\\';

std::string SystemError() {
  char text[512] = "";
  DWORD code = GetLastError();
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                           0, text, sizeof text, NULL);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = 0;
  if (n == 0) return "system error " + std::to_string(code);
  return text;
}

void* LoadLibraryAt(const std::string& path, std::string* error) {
  HMODULE handle = LoadLibraryA(path.c_str());
  if (handle == NULL) *error = SystemError();
  return reinterpret_cast<void*>(handle);
}

void* Symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}

void UnloadLibrary(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }

std::string ExecutableDirectory() {
  char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  if (n == 0 || n >= sizeof path) return "";
  std::string text(path, n);
  size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? "" : text.substr(0, cut);
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The same text: Windows' places differ in their spelling alone when they differ at all.
bool SameFile(const std::string& a, const std::string& b) { return a == b; }
#else
const char kSeparator = '/';

void* LoadLibraryAt(const std::string& path, std::string* error) {
  // A bare file name would send dlopen through the library search path instead of the file.
  std::string name = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    const char* text = dlerror();
    *error = text ? text : "unknown loader error";
  }
  return handle;
}

// Loads the copy name of the checked directory handle directory through the file opened here:
// the loader opens /proc/self/fd/N, the very file checked, so nothing swapped in after the
// check is loaded. NULL with *error set when the file is not the user's own or /proc cannot
// show it (a path would load whatever is there by then).
void* LoadCheckedCopy(int directory, const std::string& name, const std::string& shown,
                      int* file, std::string* error) {
  int fd = openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = shown + ": " + strerror(errno);
    return nullptr;
  }
  void* handle = nullptr;
  struct stat st, seen;
  char through[64];
  snprintf(through, sizeof through, "/proc/self/fd/%d", fd);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 022) != 0) {
    *error = shown + ": not a file of your own that only you may write";
  } else if (stat(through, &seen) != 0 || seen.st_dev != st.st_dev || seen.st_ino != st.st_ino) {
    *error = shown + ": refused: /proc/self/fd cannot show the checked file, and a load by its "
             "path could load another";
  } else {
    handle = LoadLibraryAt(through, error);
  }
  if (handle != nullptr)
    *file = fd;
  else
    close(fd);
  return handle;
}

void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }

void UnloadLibrary(void* handle) { dlclose(handle); }

std::string ExecutableDirectory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string text(path, static_cast<size_t>(n));
  size_t cut = text.rfind('/');
  return cut == std::string::npos ? "" : text.substr(0, cut);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The same text, or two names of one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
#endif

// Looks up a function that init listed and asks getparam whether it takes a parameter.
TickerCall Discover(void* handle, TickerFunction getparam, const std::string& name) {
  TickerCall call;
  call.function = reinterpret_cast<TickerFunction>(Symbol(handle, name.c_str()));
  if (call.function == nullptr) return call;
  const char* parameter = getparam(name.c_str());
  call.takesNumber = parameter != nullptr && parameter[0] != '\0';
  return call;
}

// Learns the functions of the loaded library handle, which is unloaded when it is no ticker
// module. Returns as TickerModuleOpen does.
int DiscoverModule(void* handle, TickerModule* module, std::string* error) {
  InitFunction init = reinterpret_cast<InitFunction>(Symbol(handle, "init"));
  TickerFunction getparam = reinterpret_cast<TickerFunction>(Symbol(handle, "getparam"));
  if (init == nullptr || getparam == nullptr) {
    *error = "it exports no init and getparam";
    UnloadLibrary(handle);
    return 2;
  }
  const char* listed = init();
  std::string names = listed ? listed : "";
  size_t start = 0;
  while (start <= names.size()) {
    size_t bar = names.find('|', start);
    if (bar == std::string::npos) bar = names.size();
    std::string name = names.substr(start, bar - start);
    if (name == "GetTitle") module->title = Discover(handle, getparam, name);
    if (name == "GetHeadline") module->headline = Discover(handle, getparam, name);
    if (name == "GetImage") module->image = Discover(handle, getparam, name);
    start = bar + 1;
  }
  if (module->title.function == nullptr && module->headline.function == nullptr) {
    *error = "init lists no title or headline function (it answered \"" + names + "\")";
    UnloadLibrary(handle);
    *module = TickerModule();
    return 2;
  }
  module->report = reinterpret_cast<ReportStatusFunction>(Symbol(handle, "ReportStatus"));
  module->handle = handle;
  return 0;
}

}  // namespace

int TickerModuleOpen(const std::string& path, TickerModule* module, std::string* error) {
  *module = TickerModule();
  void* handle = LoadLibraryAt(path, error);
  if (handle == nullptr) return 1;
  return DiscoverModule(handle, module, error);
}

int TickerModuleOpenCopy(const ModuleCopy& copy, TickerModule* module, std::string* error) {
  *module = TickerModule();
#ifdef _WIN32
  void* handle = LoadLibraryAt(copy.module, error);
#else
  if (copy.directory < 0) {
    *error = copy.module + ": no checked directory";
    return 1;
  }
  int file = -1;
  void* handle = LoadCheckedCopy(copy.directory, copy.module.substr(copy.module.rfind('/') + 1),
                                 copy.module, &file, error);
#endif
  if (handle == nullptr) return 1;
  int found = DiscoverModule(handle, module, error);
#ifndef _WIN32
  if (found == 0)
    module->file = file;
  else
    close(file);
#endif
  return found;
}

void TickerModuleClose(TickerModule* module) {
  if (module->handle != nullptr) UnloadLibrary(module->handle);
#ifndef _WIN32
  if (module->file >= 0) close(module->file);
#endif
  *module = TickerModule();
}

std::string TickerModuleCall(const TickerCall& call, const char* parameter) {
  if (call.function == nullptr) return "";
  const char* answer = call.function(call.takesNumber ? parameter : "");
  return answer ? answer : "";
}

std::vector<std::string> DefaultModuleCandidates() {
  std::vector<std::string> places;
#ifndef _WIN32
  // A copy of the user's own, with a settings file the user may edit.
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/')
    places.push_back(std::string(home) + "/.local/lib/rdfticker/" RDFTICKER_MODULE_FILE);
#endif
  std::string bin = ExecutableDirectory();
  if (!bin.empty()) {
    std::string relative = RDFTICKER_INSTALLED_RELATIVE;
    for (char& c : relative)
      if (c == '/') c = kSeparator;
    places.push_back(bin + kSeparator + relative + kSeparator + RDFTICKER_MODULE_FILE);
    places.push_back(bin + kSeparator + RDFTICKER_MODULE_FILE);
  }
#ifdef RDFTICKER_BUILT_MODULE
  places.push_back(RDFTICKER_BUILT_MODULE);
#endif
  // An install under ~/.local puts the installed module where the user's own copy goes: one
  // file under two spellings is one candidate.
  std::vector<std::string> distinct;
  for (const std::string& place : places) {
    bool again = false;
    for (const std::string& kept : distinct) again = again || SameFile(kept, place);
    if (!again) distinct.push_back(place);
  }
  return distinct;
}

std::string DefaultModulePath() {
  for (const std::string& place : DefaultModuleCandidates())
    if (IsFile(place)) return place;
  return "";
}

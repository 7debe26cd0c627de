// Shared helpers of the suites.
#include "tests/support/test_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {
int g_childPipe = -1;
}

TempDir::TempDir() {
  char pattern[] = "/tmp/rdfticker-test-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) abort();
  path = made;
}

TempDir::~TempDir() {
  std::string command = "rm -rf '" + path + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path.c_str());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void SetLastWriteTime(const std::string& path, FileTime when) {
  uint64_t sinceUnix = when - 116444736000000000ULL;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(sinceUnix / kTicksPerSecond);
  times[0].tv_nsec = static_cast<long>(sinceUnix % kTicksPerSecond) * 100;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int RunInChild(const std::function<int()>& body, std::string* said) {
  int fds[2];
  if (pipe(fds) != 0) abort();
  fflush(nullptr);
  WaitForQuiet();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_childPipe = fds[1];
    int result = body();
    fflush(nullptr);
    _exit(result);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (said) *said = text;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

void ChildSay(const std::string& text) {
  std::string line = text + "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(g_childPipe, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string BuiltModulePath() { return RDFTICKER_MODULE_PATH; }

ModuleDir::ModuleDir(const std::string& settingsText) {
  module = dir / "rdfticker.so";
  settings = dir / "rdfticker.ini";
  temp = dir / "temp";
  WriteFile(module, ReadFile(BuiltModulePath()));
  WriteFile(settings, settingsText);
  mkdir(temp.c_str(), 0700);
}

LoadedModule LoadModule(const std::string& path) {
  LoadedModule m;
  m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m.handle == nullptr) return m;
  m.init = reinterpret_cast<const char* (*)(void)>(dlsym(m.handle, "init"));
  m.getparam = reinterpret_cast<const char* (*)(const char*)>(dlsym(m.handle, "getparam"));
  m.GetTitle = reinterpret_cast<const char* (*)(const char*)>(dlsym(m.handle, "GetTitle"));
  m.GetHeadline = reinterpret_cast<const char* (*)(const char*)>(dlsym(m.handle, "GetHeadline"));
  m.GetImage = reinterpret_cast<const char* (*)(const char*)>(dlsym(m.handle, "GetImage"));
  return m;
}

void UnloadModule(LoadedModule* module) {
  if (module->handle) dlclose(module->handle);
  module->handle = nullptr;
}

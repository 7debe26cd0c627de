// Shared helpers of the suites: temporary folders, files with chosen times, child processes,
// and the built module loaded the way a host loads it.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/support/fork_guard.h"

// A fresh folder under /tmp, removed with everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // empty when absent
bool FileExists(const std::string& path);

// Sets the last-write time of path.
void SetLastWriteTime(const std::string& path, FileTime when);

// Runs body in a forked child; whatever it writes with ChildSay comes back in *said. Returns
// the child's exit status (body's result), or -signal when it was killed.
int RunInChild(const std::function<int()>& body, std::string* said = nullptr);

// Inside RunInChild: appends text and a newline to what the parent receives.
void ChildSay(const std::string& text);

// The module under test as the build produced it.
std::string BuiltModulePath();

// A module installed in a folder of its own with its settings file: dir/rdfticker.so and
// dir/rdfticker.ini, the cache parent at dir/temp (created).
struct ModuleDir {
  explicit ModuleDir(const std::string& settings);
  TempDir dir;
  std::string module;    // dir/rdfticker.so
  std::string settings;  // dir/rdfticker.ini
  std::string temp;      // dir/temp, to be TEMP
  std::string cacheDir() const { return temp + "/Tesselor.RDF.Ticker"; }
};

// The exports of a loaded module.
struct LoadedModule {
  void* handle = nullptr;
  const char* (*init)(void) = nullptr;
  const char* (*getparam)(const char*) = nullptr;
  const char* (*GetTitle)(const char*) = nullptr;
  const char* (*GetHeadline)(const char*) = nullptr;
  const char* (*GetImage)(const char*) = nullptr;
};

// dlopens path (a child process should do this, module state being per load) and looks up the
// five exports; handle is NULL on failure.
LoadedModule LoadModule(const std::string& path);

// dlcloses the module, which runs its unload.
void UnloadModule(LoadedModule* module);

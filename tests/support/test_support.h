// Shared helpers of the suites: temporary folders, files with chosen times, child processes,
// and the built module loaded the way a host loads it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/stacks.h"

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

// Moves the times in the refresh record beside the copy at copyPath ("<copy>.~tags": when its
// last attempt ended, and when a download began) back by ticks, as if that much time had
// passed since. False when there is no such record.
bool AgeRefreshRecord(const std::string& copyPath, FileTime ticks);

// The value of field ("Outcome", "Failure", ...) in the refresh record beside copyPath; ""
// when absent.
std::string RefreshRecordField(const std::string& copyPath, const std::string& field);

// Runs body in a forked copy of this process; whatever it writes with ChildSay comes back in
// *said. Only for a process that has no other thread: a copy of a threaded process may find a
// lock taken for good (an allocator's, a library's), so this fails the test and runs nothing
// when another thread exists. Children that load the module use the driver below instead.
// Returns the child's exit status (body's result), or -signal when it was killed.
int RunInChild(const std::function<int()>& body, std::string* said = nullptr);

// The number of threads of this process.
int ThreadCount();

// Inside RunInChild: appends text and a newline to what the parent receives.
void ChildSay(const std::string& text);

// One run of the driver program (rdfticker-test-driver, started with fork and exec): it loads
// module, sets env (NAME=VALUE sets, NAME alone unsets) and cwd first, then performs steps in
// order (see tests/support/module_driver.cpp for the steps).
struct DriverRun {
  std::string module;             // loaded before the steps when not empty
  std::vector<std::string> env;
  std::string cwd;
  std::vector<std::string> steps;
  bool nulTerminated = false;     // answers end with NUL instead of a newline
  std::string driver{};           // the driver program; the built one when empty
};

// A driver that runs beside the test: its standard input and output are pipes.
struct DriverProcess {
  int pid = -1;
  int in = -1;    // the driver's standard input
  int out = -1;   // the driver's standard output
  std::string pending;
};

// Starts the driver; pid is -1 when it could not be started.
DriverProcess StartDriver(const DriverRun& run);

// Reads one line the driver printed (without its newline); false at its end or after
// timeoutMs, when the driver is left running.
bool ReadDriverLine(DriverProcess* driver, std::string* line, int timeoutMs);

// Sends a line to the driver's standard input (for its await step).
void SendDriverLine(DriverProcess* driver, const std::string& line);

// Sends signal (none when 0), reads what is left of the output into *rest (when not NULL) and
// reaps the driver. A driver that does not end within timeoutMs has its stacks printed and is
// killed. Returns the exit status, or -signal.
int FinishDriver(DriverProcess* driver, int signal, std::string* rest = nullptr,
                 int timeoutMs = 120000);

// Runs the driver to its end; *said gets everything it printed. Returns the exit status, or
// -signal.
int RunDriver(const DriverRun& run, std::string* said);

// The answers of a nulTerminated run, one per NUL.
std::vector<std::string> SplitAnswers(const std::string& said);

// The driver program as the build produced it.
std::string BuiltDriverPath();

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

// The driver with TEMP at dir.temp and no proxy variables, loading dir.module and performing
// steps. Returns what it printed, or "child failed: <status>\n" followed by it.
std::string InModule(const ModuleDir& dir, const std::vector<std::string>& steps);

// The exports of a loaded module.
struct LoadedModule {
  void* handle = nullptr;
  const char* (*init)(void) = nullptr;
  const char* (*getparam)(const char*) = nullptr;
  const char* (*GetTitle)(const char*) = nullptr;
  const char* (*GetHeadline)(const char*) = nullptr;
  const char* (*GetImage)(const char*) = nullptr;
};

// dlopens path and looks up the five exports; handle is NULL on failure. Module state is per
// load and the load starts the network library, so only a process of its own does this: the
// driver, or a copy forked before this process had any other thread.
LoadedModule LoadModule(const std::string& path);

// dlcloses the module, which runs its unload.
void UnloadModule(LoadedModule* module);

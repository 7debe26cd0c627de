// Shared helpers of the suites.
#include "tests/support/test_support.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

// Plumbing for tests that need files on disk or a process of their own. A child is either a forked
// copy that answers through a pipe, or the driver program spawned with pipes on its standard input
// and output. Driver output gathers in the process's pending text, from which lines are taken one
// by one and whose remainder is handed over when the driver is finished. A started driver has to
// be finished, as that is where its pipes are closed and it is reaped. The rest prepares module
// folders, loads modules and edits the refresh record as plain text lines.
extern char** environ;

namespace {

// Where ChildSay writes. RunInChild sets it in the forked child only; in the parent it stays -1,
// so a ChildSay there fails at its first write and the text is dropped.
int g_childPipe = -1;

// For deadlines: setting the wall clock does not shorten or stretch them.
long long MonotonicMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads what is there (waiting up to timeoutMs) into *pending; false at the end or time-out.
bool ReadSome(int fd, std::string* pending, int timeoutMs) {
  // A negative timeoutMs waits without limit, as RunInChild does. When the last writer has closed
  // the pipe, poll still reports it ready and read returns 0, which is the end reported as false.
  struct pollfd p = {fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  if (ready != 1) return false;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return false;
  pending->append(buffer, static_cast<size_t>(n));
  return true;
}

// Folds a wait status into one number: exit status 3 gives 3, death by SIGKILL gives -9, so the
// two cannot be confused.
int StatusOf(int status) {
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

TempDir::TempDir() {
  // A writable array, because mkdtemp puts the chosen name over the X's in place.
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
  // The stream is flushed and closed as it goes out of scope, so the bytes can be read back once
  // this returns.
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
  // Takes off the same offset RealFileTimeNow adds. A tick is 100 ns: 15,000,000 ticks past it
  // become 1 second and 5,000,000 * 100 = 500,000,000 ns.
  uint64_t sinceUnix = when - 116444736000000000ULL;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(sinceUnix / kTicksPerSecond);
  times[0].tv_nsec = static_cast<long>(sinceUnix % kTicksPerSecond) * 100;
  // utimensat takes the access time first and the write time second; both get the same value.
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Counts the entries of /proc/self/task, one per thread, leaving out "." and "..". The -1 for an
// unreadable folder also makes RunInChild refuse, since it accepts exactly 1.
int ThreadCount() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') count++;
  closedir(tasks);
  return count;
}

int RunInChild(const std::function<int()>& body, std::string* said) {
  int threads = ThreadCount();
  if (threads != 1) {
    ADD_FAILURE() << "RunInChild in a process of " << threads
                  << " threads: a forked copy may do nothing but exec; use the driver";
    return 127;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) abort();
  // Output still buffered here would be copied by fork and written twice, once by each process.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_childPipe = fds[1];
    int result = body();
    fflush(nullptr);
    // _exit skips the exit handlers and static destructors copied from the parent; it also skips
    // flushing, hence the fflush before it.
    _exit(result);
  }
  // The parent's own copy of the write end must go, or the read loop below would never see the
  // end.
  close(fds[1]);
  std::string text;
  // Read to the end before waiting: a child that fills the pipe blocks until someone reads, and
  // waitpid first would then hang both.
  while (ReadSome(fds[0], &text, -1)) {
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (said) *said = text;
  return StatusOf(status);
}

DriverProcess StartDriver(const DriverRun& run) {
  // The order of the arguments is the order of work: environment and folder come before load=, so
  // the module is loaded with them in place.
  std::vector<std::string> args{run.driver.empty() ? BuiltDriverPath() : run.driver};
  if (run.nulTerminated) args.push_back("--nul");
  for (const std::string& setting : run.env)
    args.push_back(setting.find('=') == std::string::npos ? "unenv=" + setting : "env=" + setting);
  if (!run.cwd.empty()) args.push_back("chdir=" + run.cwd);
  if (!run.module.empty()) args.push_back("load=" + run.module);
  args.insert(args.end(), run.steps.begin(), run.steps.end());
  std::vector<char*> argv;
  // These pointers go into the strings of args, which must not grow or change from here until the
  // spawn.
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);

  DriverProcess driver;
  int down[2], up[2];
  // Close-on-exec keeps the driver from inheriting the parent's ends; holding down[1] itself, it
  // would never see its input end. The copies made by adddup2 on 0 and 1 do not carry the flag.
  if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, down[0], 0);
  posix_spawn_file_actions_adddup2(&actions, up[1], 1);
  fflush(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) driver.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  close(down[0]);
  close(up[1]);
  driver.in = down[1];
  driver.out = up[0];
  return driver;
}

bool ReadDriverLine(DriverProcess* driver, std::string* line, int timeoutMs) {
  long long until = MonotonicMillis() + timeoutMs;
  for (;;) {
    // Looks at pending before the clock, so a line already received is returned even when no time
    // is left. One read may bring several lines; those after the first wait here for later calls.
    size_t end = driver->pending.find('\n');
    if (end != std::string::npos) {
      *line = driver->pending.substr(0, end);
      driver->pending.erase(0, end + 1);
      return true;
    }
    long long left = until - MonotonicMillis();
    if (left <= 0 || !ReadSome(driver->out, &driver->pending, static_cast<int>(left))) return false;
  }
}

void SendDriverLine(DriverProcess* driver, const std::string& line) {
  std::string text = line + "\n";
  (void)!write(driver->in, text.data(), text.size());
}

int FinishDriver(DriverProcess* driver, int signal, std::string* rest, int timeoutMs) {
  if (driver->pid <= 0) return 127;
  if (signal) kill(driver->pid, signal);
  // Closing its input lets a driver that is waiting for a line see the end instead.
  close(driver->in);
  driver->in = -1;
  // One deadline covers both draining the output and waiting for the exit.
  long long until = MonotonicMillis() + timeoutMs;
  bool hung = false;
  for (;;) {
    long long left = until - MonotonicMillis();
    if (left <= 0) {
      hung = true;
      break;
    }
    if (!ReadSome(driver->out, &driver->pending, static_cast<int>(left))) {
      // ReadSome answers false for a time-out and for the end alike; the clock tells them apart.
      hung = MonotonicMillis() >= until;
      break;
    }
  }
  int status = 0;
  // The output is closed: the driver is ending. Give it the rest of the time to do so.
  while (!hung && waitpid(driver->pid, &status, WNOHANG) == 0) {
    if (MonotonicMillis() >= until) {
      hung = true;
      break;
    }
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (hung) {
    ADD_FAILURE() << "the driver (pid " << driver->pid << ") did not end within " << timeoutMs
                  << " ms; its stacks follow on standard error";
    // The stacks have to be taken while the process still exists, so this precedes the kill.
    PrintStacks(driver->pid);
    kill(driver->pid, SIGKILL);
    waitpid(driver->pid, &status, 0);
  }
  close(driver->out);
  driver->out = -1;
  // Once reaped, the pid may be given to another process; with -1 a second call returns 127 and
  // signals nothing.
  driver->pid = -1;
  if (rest) *rest = driver->pending;
  driver->pending.clear();
  return StatusOf(status);
}

int RunDriver(const DriverRun& run, std::string* said) {
  DriverProcess driver = StartDriver(run);
  std::string text;
  int status = FinishDriver(&driver, 0, &text);
  if (said) *said = text;
  return status;
}

std::string InModule(const ModuleDir& dir, const std::vector<std::string>& steps) {
  DriverRun run;
  run.module = dir.module;
  // Entries without "=" become unenv= arguments, so proxy settings of the machine running the
  // tests do not reach the module.
  run.env = {"TEMP=" + dir.temp, "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
             "ALL_PROXY", "no_proxy", "NO_PROXY"};
  run.steps = steps;
  std::string said;
  int status = RunDriver(run, &said);
  return status == 0 ? said : "child failed: " + std::to_string(status) + "\n" + said;
}

std::vector<std::string> SplitAnswers(const std::string& said) {
  std::vector<std::string> answers;
  size_t start = 0;
  // Empty answers are kept and text after the last NUL is dropped: "a", NUL, NUL, "b" gives "a"
  // and "".
  for (size_t end; (end = said.find('\0', start)) != std::string::npos; start = end + 1)
    answers.push_back(said.substr(start, end - start));
  return answers;
}

void ChildSay(const std::string& text) {
  std::string line = text + "\n";
  const char* p = line.data();
  size_t left = line.size();
  // A pipe may take only part of a long text, so the rest is written in further rounds.
  while (left > 0) {
    ssize_t n = write(g_childPipe, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string BuiltModulePath() { return RDFTICKER_MODULE_PATH; }

std::string BuiltDriverPath() { return RDFTICKER_DRIVER_PATH; }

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
  // A missing export leaves its pointer NULL without failing the load; only handle tells whether
  // the load worked.
  m.init = reinterpret_cast<const char* (*)(void)>(dlsym(m.handle, "init"));
  m.getparam = reinterpret_cast<const char* (*)(const char*)>(dlsym(m.handle, "getparam"));
  m.GetTitle = reinterpret_cast<const char* (*)(const char*)>(dlsym(m.handle, "GetTitle"));
  m.GetHeadline = reinterpret_cast<const char* (*)(const char*)>(dlsym(m.handle, "GetHeadline"));
  m.GetImage = reinterpret_cast<const char* (*)(const char*)>(dlsym(m.handle, "GetImage"));
  return m;
}

void UnloadModule(LoadedModule* module) {
  if (module->handle) dlclose(module->handle);
  // Makes a second call do nothing. The function pointers keep their old values and must not be
  // called any more.
  module->handle = nullptr;
}

bool AgeRefreshRecord(const std::string& copyPath, FileTime ticks) {
  const std::string path = copyPath + ".~tags";
  if (!FileExists(path)) return false;
  std::string text = ReadFile(path), aged;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    for (const char* field : {"Attempted: ", "Started: "}) {
      size_t length = strlen(field);
      if (line.compare(0, length, field) == 0) {
        unsigned long long when = std::stoull(line.substr(length));
        // Zero stays zero, and other times never reach it: 500 aged by 200 gives 300, aged by 900
        // gives 1.
        if (when != 0) line = field + std::to_string(when > ticks ? when - ticks : 1);
      }
    }
    // The last line gets a newline only if it had one, so the rest of the record is unchanged.
    aged += line + (end < text.size() ? "\n" : "");
    start = end + 1;
  }
  WriteFile(path, aged);
  return true;
}

std::string RefreshRecordField(const std::string& copyPath, const std::string& field) {
  const std::string text = ReadFile(copyPath + ".~tags");
  const std::string key = "\n" + field + ": ";
  // The newline put in front lets a field on the first line match too, and keeps a name from
  // matching inside a longer one.
  size_t at = ("\n" + text).find(key);
  if (at == std::string::npos) return "";
  // Less one for that added newline: in "Outcome: ok" the key has 10 characters and is found at 0,
  // so the value starts at 9.
  size_t from = at + key.size() - 1;
  return text.substr(from, text.find('\n', from) - from);
}

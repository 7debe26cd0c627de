// rdfticker-test-driver: the host the suites start as a program of its own (fork and exec, never
// a forked copy of a threaded test process) to load the module and call its exports. The steps
// come on the command line; each answer is written to standard output as it comes, followed by
// a newline (or a NUL with --nul, for answers that may hold newlines).
//
//   rdfticker-test-driver [--nul] STEP...
//
//   env=NAME=VALUE  unenv=NAME  chdir=DIR  umask=OCTAL     before or between loads
//   load=PATH  load (the same path again)  unload          dlopen / dlclose
//   T  T=x  H  H=x  I  I=x                                 GetTitle / GetHeadline / GetImage,
//                                                          with NULL or the text after '='
//   init  getparam  getparam=x                             the discovery exports
//   loop=T|H=x|I...                                        that call for ever (a child to kill)
//   write=PATH CONTENT                                     replaces a file (two arguments)
//   clock                                                  monotonic milliseconds
//   cputime                                                microseconds of processor time
//                                                          the driver's thread has used
//   pause=MS                                               sleeps
//   ready                                                  prints "ready"
//   await                                                  reads a line from standard input
//   say=TEXT                                               prints TEXT
//   hold=NAME                                              takes the named lock (5 s at most):
//                                                          "held" or "not held"
//   lockfree=NAME                                          "free" when the lock can be taken at
//                                                          once (then released), else "held"
//   stat=PATH                                              "<uid> <mode>" of PATH, or "absent"
//   loaded=NAME                                            "loaded" when the shared library
//                                                          NAME is in the process, else
//                                                          "not loaded"
//   alone=MS                                               waits at most MS for every other
//                                                          thread of the process to end (one
//                                                          in the kernel's exit has ended):
//                                                          "alone" or "<n> threads"
//   until=MS CALL TEXT                                     repeats CALL (a call step, such as
//                                                          H=1) every 10 ms until it answers
//                                                          TEXT or MS have passed; prints the
//                                                          last answer (three arguments)
//   longest=COUNT,GAPMS CALL                               makes CALL COUNT times, GAPMS apart;
//                                                          prints the longest one's
//                                                          microseconds (two arguments)
//   fork                                                   forks as a host that daemonises:
//                                                          the parent ends at once (no exit
//                                                          handlers), the child goes on
//   nothreads                                              from now on no thread can be
//                                                          started (EAGAIN, as at a limit of
//                                                          processes)
//
// Exit status: 0 when every step ran, 1 when a load failed (the loader's reason on standard
// error), 2 for a step it does not know, 3 when await met the end of its input.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

typedef const char* (*TextCall)(const char*);

struct Module {
  std::string path;
  void* handle = nullptr;
  const char* (*init)(void) = nullptr;
  TextCall getparam = nullptr;
  TextCall GetTitle = nullptr;
  TextCall GetHeadline = nullptr;
  TextCall GetImage = nullptr;
};

char g_terminator = '\n';

void WriteAll(const char* p, size_t left) {
  while (left > 0) {
    ssize_t n = write(1, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Say(const std::string& text) {
  std::string line = text;
  line += g_terminator;
  WriteAll(line.data(), line.size());
}

bool Load(Module* m) {
  m->init = nullptr;
  m->handle = dlopen(m->path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m->handle == nullptr) {
    fprintf(stderr, "rdfticker-test-driver: %s\n", dlerror());
    return false;
  }
  m->init = reinterpret_cast<const char* (*)(void)>(dlsym(m->handle, "init"));
  m->getparam = reinterpret_cast<TextCall>(dlsym(m->handle, "getparam"));
  m->GetTitle = reinterpret_cast<TextCall>(dlsym(m->handle, "GetTitle"));
  m->GetHeadline = reinterpret_cast<TextCall>(dlsym(m->handle, "GetHeadline"));
  m->GetImage = reinterpret_cast<TextCall>(dlsym(m->handle, "GetImage"));
  return m->init && m->getparam && m->GetTitle && m->GetHeadline && m->GetImage;
}

// The export a call step names, or NULL when the step is not a call. *parameter is NULL for
// the bare form.
TextCall CallOf(const Module& m, const std::string& step, const char** parameter) {
  std::string name = step.substr(0, step.find('='));
  *parameter = step.find('=') == std::string::npos ? nullptr : step.c_str() + name.size() + 1;
  if (m.handle == nullptr) return nullptr;
  if (name == "T") return m.GetTitle;
  if (name == "H") return m.GetHeadline;
  if (name == "I") return m.GetImage;
  if (name == "getparam") return m.getparam;
  return nullptr;
}

long long MonotonicMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool StartsWith(const std::string& text, const char* prefix, std::string* rest) {
  size_t n = strlen(prefix);
  if (text.compare(0, n, prefix) != 0) return false;
  *rest = text.substr(n);
  return true;
}

// Whether the thread is already in the kernel's exit (PF_EXITING among the flags of its stat
// line): it runs no code of any library again. A joined thread is such a one until the kernel
// takes it out of /proc a moment after the join returned, later still on a loaded machine.
bool ThreadIsExiting(const char* tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%s/stat", tid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // gone meanwhile
  char line[1024];
  ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n <= 0) return true;
  line[n] = '\0';
  const char* at = strrchr(line, ')');  // the name may hold spaces and parentheses
  if (at == nullptr) return false;
  // After the name: state, parent, group, session, terminal, its group, then the flags.
  for (int field = 0; field < 7 && at != nullptr; field++) at = strchr(at + 1, ' ');
  if (at == nullptr) return false;
  const unsigned long kExiting = 0x4;
  return (strtoul(at + 1, nullptr, 10) & kExiting) != 0;
}

// The threads of the process that may still run code: those in the kernel's exit are not counted.
int ThreadCount() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.' && !ThreadIsExiting(entry->d_name)) count++;
  closedir(tasks);
  return count;
}

bool ReadLineFromInput() {
  char c;
  for (;;) {
    ssize_t n = read(0, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
  }
}

}  // namespace

// Makes every thread creation fail with EAGAIN, as the kernel answers at a limit of processes
// (which root would not meet): clone3 is refused as unknown, so the C library falls back to
// clone, whose flags tell a thread from a process.
static std::vector<NamedLock*> g_heldLocks;  // what hold= took

static bool RefuseThreads() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#ifdef __NR_clone3
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                               filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

static int RunSteps(int argc, char** argv) {
  Module m;
  int first = 1;
  if (argc > 1 && strcmp(argv[1], "--nul") == 0) {
    g_terminator = '\0';
    first = 2;
  }
  for (int i = first; i < argc; i++) {
    std::string step = argv[i], rest;
    const char* parameter = nullptr;
    if (StartsWith(step, "env=", &rest)) {
      size_t eq = rest.find('=');
      if (eq == std::string::npos) return 2;
      setenv(rest.substr(0, eq).c_str(), rest.c_str() + eq + 1, 1);
    } else if (StartsWith(step, "unenv=", &rest)) {
      unsetenv(rest.c_str());
    } else if (StartsWith(step, "chdir=", &rest)) {
      if (chdir(rest.c_str()) != 0) return 2;
    } else if (StartsWith(step, "umask=", &rest)) {
      umask(static_cast<mode_t>(strtoul(rest.c_str(), nullptr, 8)));
    } else if (StartsWith(step, "load=", &rest) || step == "load") {
      if (!rest.empty()) m.path = rest;
      if (!Load(&m)) return 1;
    } else if (step == "unload") {
      if (m.handle) dlclose(m.handle);
      m.handle = nullptr;
      m.init = nullptr;
    } else if (step == "init") {
      if (m.init == nullptr) return 2;
      Say(m.init());
    } else if (StartsWith(step, "loop=", &rest)) {
      TextCall call = CallOf(m, rest, &parameter);  // parameter points into rest
      if (call == nullptr) return 2;
      for (;;) call(parameter);
    } else if (StartsWith(step, "write=", &rest)) {
      if (i + 1 >= argc) return 2;
      const char* content = argv[++i];
      int fd = open(rest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) return 2;
      bool whole = write(fd, content, strlen(content)) == static_cast<ssize_t>(strlen(content));
      close(fd);
      if (!whole) return 2;
    } else if (step == "clock") {
      Say(std::to_string(MonotonicMillis()));
    } else if (step == "cputime") {
      struct timespec now;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
      Say(std::to_string(static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000));
    } else if (StartsWith(step, "pause=", &rest)) {
      long ms = atol(rest.c_str());
      struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
      while (nanosleep(&pause, &pause) != 0) {
      }
    } else if (step == "ready") {
      Say("ready");
    } else if (step == "await") {
      if (!ReadLineFromInput()) return 3;
    } else if (StartsWith(step, "say=", &rest)) {
      Say(rest);
    } else if (StartsWith(step, "hold=", &rest)) {
      NamedLock* lock = NamedLockOpen(rest.c_str());
      bool held = lock && NamedLockWait(lock, 5000) == kLockAcquired;
      Say(held ? "held" : "not held");
      if (held) g_heldLocks.push_back(lock);
      else NamedLockClose(lock);
    } else if (StartsWith(step, "lockfree=", &rest)) {
      NamedLock* lock = NamedLockOpen(rest.c_str());
      bool free = lock && NamedLockWait(lock, 0) == kLockAcquired;
      Say(free ? "free" : "held");
      if (free) NamedLockRelease(lock);
      NamedLockClose(lock);
    } else if (StartsWith(step, "stat=", &rest)) {
      struct stat st;
      if (stat(rest.c_str(), &st) != 0)
        Say("absent");
      else
        Say(std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777));
    } else if (StartsWith(step, "loaded=", &rest)) {
      void* library = dlopen(rest.c_str(), RTLD_LAZY | RTLD_NOLOAD);
      Say(library ? "loaded" : "not loaded");
      if (library) dlclose(library);
    } else if (StartsWith(step, "alone=", &rest)) {
      // A thread of a library may outlive the call that started it; this looks until it ended.
      long long until = MonotonicMillis() + atol(rest.c_str());
      int threads = ThreadCount();
      while (threads != 1 && MonotonicMillis() < until) {
        struct timespec look = {0, 10 * 1000000};
        nanosleep(&look, nullptr);
        threads = ThreadCount();
      }
      Say(threads == 1 ? "alone" : std::to_string(threads) + " threads");
    } else if (StartsWith(step, "until=", &rest)) {
      if (i + 2 >= argc) return 2;
      std::string callStep = argv[++i];
      std::string wanted = argv[++i];
      TextCall call = CallOf(m, callStep, &parameter);
      if (call == nullptr) return 2;
      long long until = MonotonicMillis() + atol(rest.c_str());
      std::string answer = call(parameter);
      while (answer != wanted && MonotonicMillis() < until) {
        struct timespec look = {0, 10 * 1000000};
        nanosleep(&look, nullptr);
        answer = call(parameter);
      }
      Say(answer);
    } else if (StartsWith(step, "longest=", &rest)) {
      if (i + 1 >= argc) return 2;
      std::string callStep = argv[++i];
      TextCall call = CallOf(m, callStep, &parameter);
      if (call == nullptr) return 2;
      long count = atol(rest.c_str());
      long gap = rest.find(',') == std::string::npos ? 0 : atol(rest.c_str() + rest.find(',') + 1);
      long long longest = 0;
      for (long n = 0; n < count; n++) {
        struct timespec before, after;
        clock_gettime(CLOCK_MONOTONIC, &before);
        call(parameter);
        clock_gettime(CLOCK_MONOTONIC, &after);
        long long spent = (after.tv_sec - before.tv_sec) * 1000000LL +
                          (after.tv_nsec - before.tv_nsec) / 1000;
        if (spent > longest) longest = spent;
        struct timespec pause = {gap / 1000, (gap % 1000) * 1000000};
        if (n + 1 < count)
          while (nanosleep(&pause, &pause) != 0) {
          }
      }
      Say(std::to_string(longest));
    } else if (step == "fork") {
      pid_t child = fork();
      if (child < 0) return 2;
      if (child > 0) _exit(0);
    } else if (step == "nothreads") {
      if (!RefuseThreads()) return 2;
    } else if (TextCall call = CallOf(m, step, &parameter)) {
      Say(call(parameter));
    } else {
      fprintf(stderr, "rdfticker-test-driver: unknown step \"%s\"\n", step.c_str());
      return 2;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  int status = RunSteps(argc, argv);
  // The locks hold= took are held to the end, then let go as a host would.
  for (NamedLock* lock : g_heldLocks) {
    NamedLockRelease(lock);
    NamedLockClose(lock);
  }
  return status;
}

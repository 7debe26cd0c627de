// rdfticker-test-watchdog: runs one test command with a time limit. A command that is still
// running when its time is up has the stacks of all its processes printed, then it and every
// process below it are killed and the watchdog fails; so a hang fails within seconds, and the
// log says where it hung.
//
//   rdfticker-test-watchdog SECONDS COMMAND [ARG...]
//
// RDFTICKER_TIMEOUT_SCALE (a whole number, default 1) multiplies every limit, for slow builds.
// Exit status: the command's, 128 + signal when it was killed by one, 124 after a time-out.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "tests/support/stacks.h"

extern char** environ;

namespace {

// Stops the whole tree first, so that nothing forks while it is taken down, then kills it.
void KillTree(pid_t root) {
  std::vector<pid_t> tree = ProcessTree(root);
  for (pid_t pid : tree) kill(pid, SIGSTOP);
  for (pid_t pid : ProcessTree(root)) tree.push_back(pid);
  for (pid_t pid : tree) kill(pid, SIGKILL);
  kill(-root, SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: rdfticker-test-watchdog SECONDS COMMAND [ARG...]\n");
    return 2;
  }
  long seconds = atol(argv[1]);
  const char* scale = getenv("RDFTICKER_TIMEOUT_SCALE");
  if (scale && atol(scale) > 1) seconds *= atol(scale);

  // The command leads a process group of its own, so the whole tree can be found and killed.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid;
  int failed = posix_spawnp(&pid, argv[2], nullptr, &attributes, argv + 2, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed) {
    fprintf(stderr, "rdfticker-test-watchdog: cannot start %s\n", argv[2]);
    return 127;
  }
  // Polling is fine here: only how soon a hang is noticed depends on it.
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return WEXITSTATUS(status);
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= seconds) break;
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  fprintf(stderr, "\nrdfticker-test-watchdog: still running after %ld s; the stacks of its "
          "processes follow\n", seconds);
  PrintStacks(pid);
  KillTree(pid);
  int status;
  waitpid(pid, &status, 0);
  fprintf(stderr, "rdfticker-test-watchdog: killed after %ld s\n", seconds);
  return 124;
}

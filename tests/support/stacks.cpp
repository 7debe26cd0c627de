// Stacks of stuck processes: the watchdog that runs each test and the driver's reaper print them
// before they kill what hangs.
#include "tests/support/stacks.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The parent of pid as /proc says, or -1.
pid_t ParentOf(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return -1;
  char text[1024];
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  // The command name is in parentheses and may itself hold spaces and parentheses.
  const char* close = strrchr(text, ')');
  if (close == nullptr) return -1;
  char state;
  int parent;
  if (sscanf(close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

std::string CommandLine(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return "?";
  std::string text;
  int c;
  while ((c = fgetc(f)) != EOF && text.size() < 400) text += c == 0 ? ' ' : static_cast<char>(c);
  fclose(f);
  return text;
}

}  // namespace

std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<pid_t> all, tree{root};
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return tree;
  while (dirent* entry = readdir(proc)) {
    char* end;
    long pid = strtol(entry->d_name, &end, 10);
    if (*end == '\0' && pid > 0) all.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  for (size_t i = 0; i < tree.size(); i++)
    for (pid_t pid : all)
      if (ParentOf(pid) == tree[i]) tree.push_back(pid);
  return tree;
}

namespace {

void Backtrace(pid_t pid) {
  std::string target = std::to_string(pid);
  const char* argv[] = {"gdb", "-batch", "-nx", "-q", "-p", target.c_str(),
                        "-ex", "thread apply all bt", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
  pid_t gdb;
  int failed = posix_spawnp(&gdb, "gdb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    fprintf(stderr, "(no stacks: gdb could not be started: %s)\n", strerror(failed));
    return;
  }
  // gdb gets a minute; a stack that takes longer is not worth the wait.
  for (int waited = 0;; waited += 100) {
    int status;
    if (waitpid(gdb, &status, WNOHANG) == gdb) return;
    if (waited >= 60000) {
      kill(gdb, SIGKILL);
      waitpid(gdb, &status, 0);
      fprintf(stderr, "(gdb gave no stacks within a minute)\n");
      return;
    }
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

void PrintStacks(pid_t pid) {
  for (pid_t each : ProcessTree(pid)) {
    fprintf(stderr, "==== stacks of process %d: %s\n", static_cast<int>(each),
            CommandLine(each).c_str());
    fflush(stderr);
    Backtrace(each);
  }
  fflush(stderr);
}

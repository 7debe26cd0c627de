// The opener and the shown-headline record. The link comes from a feed, anyone's text: it is
// checked to be a web address and then passed as one argument, never through a shell.
#include "host/open_link.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include "host/user_files.h"

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

const char* const kFields[] = {"feed ", "title ", "link "};

}  // namespace

bool IsOpenableLink(const std::string& link) {
  size_t rest;
  if (StartsWithNoCase(link, "http://"))
    rest = 7;
  else if (StartsWithNoCase(link, "https://"))
    rest = 8;
  else
    return false;
  if (link.size() == rest) return false;
  for (unsigned char c : link)
    if (c <= ' ' || c == 0x7F) return false;
  return true;
}

#ifdef _WIN32
bool OpenLink(const std::string& link, std::string* why) {
  HINSTANCE result = ShellExecuteA(NULL, "open", link.c_str(), NULL, NULL, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(result) > 32) return true;
  *why = "the shell's open verb refused it (code " +
         std::to_string(static_cast<long long>(reinterpret_cast<INT_PTR>(result))) + ")";
  return false;
}
#else
bool OpenLink(const std::string& link, std::string* why) {
  std::string program = "xdg-open";
  char* argv[] = {&program[0], const_cast<char*>(link.c_str()), nullptr};
  // What the opener prints goes to standard error: a bar that runs --open reads no output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid;
  int started = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    *why = "cannot run xdg-open: " + std::string(strerror(started));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *why = WIFEXITED(status) ? "xdg-open ended with status " + std::to_string(WEXITSTATUS(status))
                           : "xdg-open was killed by signal " + std::to_string(WTERMSIG(status));
  return false;
}
#endif

std::string ShownRecord(const ShownHeadline& shown) {
  const std::string* values[] = {&shown.feed, &shown.title, &shown.link};
  std::string text;
  for (int i = 0; i < 3; i++) {
    std::string value = *values[i];
    for (char& c : value)
      if (c == '\n' || c == '\r') c = ' ';
    text += kFields[i] + value + "\n";
  }
  return text;
}

bool ParseShownRecord(const std::string& text, ShownHeadline* shown) {
  std::string* values[] = {&shown->feed, &shown->title, &shown->link};
  size_t at = 0;
  for (int i = 0; i < 3; i++) {
    size_t end = text.find('\n', at);
    size_t n = strlen(kFields[i]);
    if (end == std::string::npos || text.compare(at, n, kFields[i]) != 0) return false;
    *values[i] = text.substr(at + n, end - at - n);
    at = end + 1;
  }
  return at == text.size();
}

std::string ShownRecordName(const std::string& modulePath) {
  return "shown-" + NameFor(RealPath(modulePath));
}

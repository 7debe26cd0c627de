// The opener and the shown-headline record. The link comes from a feed, anyone's text: it is
// checked to be a web address and then passed as one argument, never through a shell.
#include "host/open_link.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cerrno>
#include <sys/wait.h>
extern char** environ;
#endif

#include "base/utf8.h"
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

// The length of the well-formed UTF-8 sequence at text[at] (shortest form, no surrogate, at
// most U+10FFFF) with its code point in *code; 0 when there is none.
size_t DecodeUtf8(const std::string& text, size_t at, unsigned long* code) {
  uint32_t value = 0;
  size_t length =
      Utf8Decode(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at, &value);
  if (length != 0) *code = value;
  return length;
}

// True for what a reader of the link cannot see or that parts it: controls (C0, DEL, C1),
// every Unicode white space and line or paragraph separator, the invisible separators and
// joiners, and the bidirectional marks, embeddings, overrides and isolates.
bool IsSpaceOrControl(unsigned long code) {
  if (code <= 0x20 || (code >= 0x7F && code <= 0xA0)) return true;
  static const unsigned long kRanges[][2] = {
      {0x061C, 0x061C},  // Arabic letter mark
      {0x1680, 0x1680},  // ogham space mark
      {0x180E, 0x180E},  // Mongolian vowel separator
      {0x2000, 0x200F},  // the spaces of typesetting, zero-width space and joiners, LRM, RLM
      {0x2028, 0x202F},  // line and paragraph separators, embeddings, overrides, narrow space
      {0x205F, 0x2064},  // medium mathematical space, word joiner, invisible operators
      {0x2066, 0x206F},  // isolates and the deprecated format controls
      {0x3000, 0x3000},  // ideographic space
      {0xFEFF, 0xFEFF},  // zero-width no-break space
  };
  for (const auto& range : kRanges)
    if (code >= range[0] && code <= range[1]) return true;
  return false;
}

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
  for (size_t at = 0; at < link.size();) {
    unsigned long code;
    size_t length = DecodeUtf8(link, at, &code);
    if (length == 0 || IsSpaceOrControl(code)) return false;
    at += length;
  }
  return true;
}

#ifdef _WIN32
bool OpenLink(const std::string& link, OpenerChildren*, std::string* why) {
  HINSTANCE result = ShellExecuteA(NULL, "open", link.c_str(), NULL, NULL, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(result) > 32) return true;
  *why = "the shell's open verb refused it (code " +
         std::to_string(static_cast<long long>(reinterpret_cast<INT_PTR>(result))) + ")";
  return false;
}

void ReapOpeners(OpenerChildren*, std::string* why) { why->clear(); }
#else
void SetFreshSignals(posix_spawnattr_t* attributes) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(attributes, &none);
  posix_spawnattr_setsigdefault(attributes, &all);
  posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

namespace {

// Starts the opener with link as its one argument, as a fresh process would be started: no
// blocked signal and every disposition the default (the watch blocks its ending signals and
// ignores SIGPIPE), standard input from /dev/null (a --clicks watch reads its clicks there),
// what it prints on standard error, and no descriptor of ours beyond those three.
int StartOpener(const std::string& link, pid_t* pid) {
  std::string program = "xdg-open";
  char* argv[] = {&program[0], const_cast<char*>(link.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  SetFreshSignals(&attributes);
  int started = posix_spawnp(pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

std::string EndOf(int status) {
  return WIFEXITED(status) ? "xdg-open ended with status " + std::to_string(WEXITSTATUS(status))
                           : "xdg-open was killed by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

bool OpenLink(const std::string& link, OpenerChildren* children, std::string* why) {
  pid_t pid;
  int started = StartOpener(link, &pid);
  if (started != 0) {
    *why = "cannot run xdg-open: " + std::string(strerror(started));
    return false;
  }
  if (children != nullptr) {
    children->running.push_back(static_cast<long>(pid));
    return true;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *why = EndOf(status);
  return false;
}

void ReapEnded(std::vector<long>* running, std::string* why) {
  if (why != nullptr) why->clear();
  for (size_t k = 0; k < running->size();) {
    int status = 0;
    pid_t ended = waitpid(static_cast<pid_t>((*running)[k]), &status, WNOHANG);
    if (ended == 0 || (ended < 0 && errno == EINTR)) {
      k++;
      continue;
    }
    if (why != nullptr && ended > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      *why = EndOf(status);
    running->erase(running->begin() + static_cast<long>(k));
  }
}

void ReapOpeners(OpenerChildren* children, std::string* why) {
  ReapEnded(&children->running, why);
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

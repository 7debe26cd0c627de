// Child processes of the built host, and a small check of the JSON lines it prints.
#include "tests/host/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/test_support.h"

// Runs a program as a child process with its output in a pipe, and parses flat JSON text strictly
// enough to test it. StartHost builds the arguments, environment and descriptors and spawns the
// child. ReadHostLine and FinishHost then both draw on the pipe through ReadMore, which gathers
// bytes in the pending buffer, so lines taken one by one are gone from the final result. A
// descriptor or pid of -1 means closed or already reaped, and the closing and waiting code relies
// on it. ParseFlatJson stands apart from the processes and works on any string.
extern char** environ;

namespace {

// The steady clock keeps the deadlines right when the wall clock is changed during a run.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads what is there within waitMs into host->pending; false at the end of the output.
bool ReadMore(HostProcess* host, int waitMs) {
  if (host->out < 0) return false;
  struct pollfd p = {host->out, POLLIN, 0};
  // A wait that runs out returns true, since the output has not ended; callers must check their
  // own deadline.
  if (poll(&p, 1, waitMs) <= 0) return true;
  char buffer[4096];
  ssize_t n = read(host->out, buffer, sizeof buffer);
  // A read of 0 bytes means every write end is closed. A read error is treated as the end too, and
  // out becomes -1 so that later calls return at once.
  if (n <= 0) {
    close(host->out);
    host->out = -1;
    return false;
  }
  host->pending.append(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

HostProcess::HostProcess(HostProcess&& other) noexcept
    : pid(other.pid), out(other.out), in(other.in), errPath(other.errPath), pending(other.pending) {
  // The moved-from object must give up its pid and descriptors, or its destructor would kill the
  // child and close the pipes the new object now holds.
  other.pid = -1;
  other.out = -1;
  other.in = -1;
}

HostProcess::~HostProcess() {
  if (out >= 0) close(out);
  if (in >= 0) close(in);
  if (pid > 0) {
    kill(pid, SIGKILL);
    // Reaping after the kill keeps a zombie from staying behind for the rest of the test process.
    waitpid(pid, nullptr, 0);
  }
}

void CloseHostOutput(HostProcess* host) {
  if (host->out >= 0) close(host->out);
  // With -1 here a second call does nothing, and neither ReadMore nor the destructor touches a
  // descriptor number that may since have been reused.
  host->out = -1;
}

HostProcess StartHost(const std::vector<std::string>& args, const Environment& env,
                      const std::string& errDir, const std::string& program, bool input) {
  HostProcess host;
  host.errPath = errDir + "/host-stderr.txt";
  std::string path = program.empty() ? RDFTICKER_HOST_PATH : program;
  // Everything the child needs is made here: the test process has threads (servers), so the
  // child may do nothing but exec.
  std::vector<std::string> settings;
  for (char** e = environ; *e; e++) {
    std::string setting = *e;
    std::string name = setting.substr(0, setting.find('='));
    bool replaced = false;
    for (const auto& change : env) replaced = replaced || change.first == name;
    // A watch's record of seen items goes under the test's HOME, never the runner's own place.
    if (name == "XDG_STATE_HOME") replaced = true;
    if (!replaced) settings.push_back(setting);
  }
  // Changes are added after the inherited settings were filtered, so a name occurs once unless env
  // repeats it. An empty value leaves the name unset, and an XDG_STATE_HOME given in env still
  // gets through.
  for (const auto& change : env)
    if (!change.second.empty()) settings.push_back(change.first + "=" + change.second);
  std::vector<char*> envp, argv{const_cast<char*>(path.c_str())};
  // The pointers refer into the strings of settings, so this must come after the last push_back,
  // which could move them.
  for (std::string& setting : settings) envp.push_back(&setting[0]);
  envp.push_back(nullptr);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps a child started at the same time by another thread from inheriting the write
  // end, which would hold the pipe open after this host ended. The copy that dup2 makes as
  // descriptor 1 does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, host.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  int ins[2] = {-1, -1};
  if (input && pipe2(ins, O_CLOEXEC) != 0) abort();
  if (input)
    posix_spawn_file_actions_adddup2(&actions, ins[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  fflush(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or reading would never reach the end of the output.
  close(fds[1]);
  if (input) close(ins[0]);
  host.in = ins[1];
  host.pid = pid;
  host.out = fds[0];
  return host;
}

// Looks in pending before it checks the time, so a line already read is returned even with a guard
// of 0. A last piece without a newline is not returned; it stays in pending for FinishHost.
bool ReadHostLine(HostProcess* host, std::string* line, int guardMs) {
  long long until = NowMs() + guardMs;
  for (;;) {
    size_t end = host->pending.find('\n');
    if (end != std::string::npos) {
      *line = host->pending.substr(0, end);
      host->pending.erase(0, end + 1);
      return true;
    }
    long long left = until - NowMs();
    if (left <= 0 || !ReadMore(host, static_cast<int>(left < 100 ? left : 100))) return false;
  }
}

HostRun FinishHost(HostProcess* host, int guardMs) {
  HostRun run;
  if (host->pid <= 0) {  // it could not be started, as an exec that fails
    CloseHostOutput(host);
    run.exitCode = 127;
    return run;
  }
  // One deadline covers both draining the output and waiting for the exit. host->in stays open
  // throughout, so a program that reads its input to the end needs it closed beforehand.
  long long until = NowMs() + guardMs;
  while (host->out >= 0 && NowMs() < until) ReadMore(host, 100);
  CloseHostOutput(host);
  int status = 0;
  while (waitpid(host->pid, &status, WNOHANG) == 0) {
    if (NowMs() >= until) {
      // The guard: a host that hangs fails its test instead, and shows where it hung.
      fprintf(stderr, "the host (pid %d) did not end within %d ms\n", host->pid, guardMs);
      // The stacks can only be taken while the process still exists, so this comes before the
      // kill.
      PrintStacks(host->pid);
      kill(host->pid, SIGKILL);
      waitpid(host->pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  // The child is reaped and its pid may be reused, so the destructor must not signal it.
  host->pid = -1;
  // An exit with status 3 gives 3; a death by SIGKILL gives -9.
  run.exitCode = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  run.out = host->pending;
  run.err = ReadFile(host->errPath);
  host->pending.clear();
  return run;
}

HostRun RunHost(const std::vector<std::string>& args, const Environment& env,
                const std::string& errDir, const std::string& program) {
  HostProcess host = StartHost(args, env, errDir, program);
  return FinishHost(&host);
}

// Empty lines in the middle are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

bool ValidUtf8(const std::string& text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE6 >> 4 is
    // 14, so three. A stray continuation byte such as 0x80 fits no pattern and gets 0.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Lead bytes 0xC0 and 0xC1 could only encode ASCII in two bytes, an overlong form that UTF-8
    // forbids.
    if (length == 0 || i + length > n || (length == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < length; k++)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

struct JsonReader {
  const std::string& text;
  size_t at;
  std::string why;

  void SkipSpace() {
    while (at < text.size() && strchr(" \t\r\n", text[at]) != nullptr) at++;
  }
  bool Expect(char c) {
    SkipSpace();
    if (at < text.size() && text[at] == c) {
      at++;
      return true;
    }
    why = std::string("expected '") + c + "' at " + std::to_string(at);
    return false;
  }
  // A bare true or false, kept as its text.
  bool Literal(std::string* out) {
    for (const char* word : {"true", "false"}) {
      if (text.compare(at, strlen(word), word) == 0) {
        *out = word;
        at += strlen(word);
        return true;
      }
    }
    return false;
  }
  // A list of strings (waybar's class may be one), kept as its strings joined by spaces.
  bool StringList(std::string* out) {
    SkipSpace();
    if (at >= text.size() || text[at] != '[') return false;
    at++;
    // Only the first round accepts a closing bracket in place of a string, so [] passes and gives
    // an empty text while a trailing comma is refused. ["x","y"] becomes "x y".
    for (bool first = true;; first = false) {
      SkipSpace();
      if (first && at < text.size() && text[at] == ']') break;
      std::string one;
      if (!String(&one)) return false;
      *out += (first ? "" : " ") + one;
      SkipSpace();
      if (at < text.size() && text[at] == ',') {
        at++;
        continue;
      }
      if (!Expect(']')) return false;
      return true;
    }
    at++;
    return true;
  }
  bool String(std::string* out) {
    if (!Expect('"')) return false;
    for (;;) {
      if (at >= text.size()) {
        why = "unterminated string";
        return false;
      }
      unsigned char c = static_cast<unsigned char>(text[at++]);
      if (c == '"') return true;
      if (c < 0x20) {
        why = "raw control character in a string";
        return false;
      }
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (at >= text.size()) break;
      char e = text[at++];
      const char* simple = strchr("\"\\/bfnrt", e);
      if (simple != nullptr) {
        // Runs parallel to the list of escape letters: n is at index 5 in both, so \n yields a
        // newline.
        static const char kValues[] = "\"\\/\b\f\n\r\t";
        *out += kValues[simple - "\"\\/bfnrt"];
      } else if (e == 'u' && at + 4 <= text.size()) {
        unsigned value = static_cast<unsigned>(strtoul(text.substr(at, 4).c_str(), nullptr, 16));
        at += 4;
        if (value >= 0x80) {
          why = "\\u escape above ASCII (not needed here)";
          return false;
        }
        *out += static_cast<char>(value);
      } else {
        why = "bad escape";
        return false;
      }
    }
    why = "bad escape at the end";
    return false;
  }
};

}  // namespace

bool ParseFlatJson(const std::string& text, std::vector<std::pair<std::string, std::string>>* fields,
                   std::string* why) {
  fields->clear();
  // Checked up front because String copies bytes from 0x80 up without looking at them.
  if (!ValidUtf8(text)) {
    *why = "not UTF-8";
    return false;
  }
  JsonReader reader{text, 0, ""};
  bool ok = reader.Expect('{');
  reader.SkipSpace();
  if (ok && reader.at < text.size() && text[reader.at] == '}') {
    reader.at++;
  } else {
    while (ok) {
      std::string key, value;
      // Literal and StringList leave a quoted string unconsumed when they decline it, so String
      // can still read it from its start.
      ok = reader.String(&key) && reader.Expect(':') && (reader.Literal(&value) || reader.StringList(&value) ||
                                                    reader.String(&value));
      if (!ok) break;
      fields->push_back({key, value});
      reader.SkipSpace();
      if (reader.at < text.size() && text[reader.at] == ',') {
        reader.at++;
        continue;
      }
      ok = reader.Expect('}');
      break;
    }
  }
  reader.SkipSpace();
  // The object must be the whole text apart from white space, so two objects on one line are
  // refused.
  if (ok && reader.at != text.size()) {
    reader.why = "text after the object";
    ok = false;
  }
  *why = reader.why;
  return ok;
}

// ParseFlatJson keeps repeated keys in order, and the first one wins here.
std::string Field(const std::vector<std::pair<std::string, std::string>>& fields,
                  const std::string& key) {
  for (const auto& field : fields)
    if (field.first == key) return field.second;
  return "<absent>";
}

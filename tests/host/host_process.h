// Running the built rdfticker-host as a user would: a child process with its own arguments and
// environment, its output read through a pipe, and a guard that ends a run that hangs.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// A started host: its process and the read end of its standard output. A host still running
// when this goes (a test that stopped early) is killed.
struct HostProcess {
  HostProcess() = default;
  HostProcess(HostProcess&& other) noexcept;
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess();
  pid_t pid = -1;
  int out = -1;         // its standard output
  int in = -1;          // its standard input, when asked for (else it reads /dev/null)
  std::string errPath;  // where its standard error goes
  std::string pending;  // output read but not yet handed out
};

// What a finished run left.
struct HostRun {
  int exitCode = -1;  // exit status, or -signal when it was killed
  std::string out;    // standard output
  std::string err;    // standard error
};

// Extra environment for the child: each pair is set, a pair with an empty value is unset.
typedef std::vector<std::pair<std::string, std::string>> Environment;

// Starts program (the built host when empty) with args; errDir holds its standard error. With
// input, its standard input is a pipe whose write end is in.
HostProcess StartHost(const std::vector<std::string>& args, const Environment& env,
                      const std::string& errDir, const std::string& program = "",
                      bool input = false);

// Reads one line of the host's output, waiting at most guardMs; false at the end or on the guard.
bool ReadHostLine(HostProcess* host, std::string* line, int guardMs = 60000);

// Closes our end of the host's output, as a status bar that goes away does.
void CloseHostOutput(HostProcess* host);

// Reads the rest of the output and waits for the host to end, killing it after guardMs.
HostRun FinishHost(HostProcess* host, int guardMs = 60000);

// StartHost and FinishHost together.
HostRun RunHost(const std::vector<std::string>& args, const Environment& env,
                const std::string& errDir, const std::string& program = "");

// The output's lines, without their newlines.
std::vector<std::string> Lines(const std::string& text);

// Parses one flat JSON object whose values are all strings (or true or false, kept as those
// words, or lists of strings, kept as the strings joined by spaces) into *fields; false, with *why set,
// when text is not such an object or not valid UTF-8.
bool ParseFlatJson(const std::string& text, std::vector<std::pair<std::string, std::string>>* fields,
                   std::string* why);

// The value of key in fields; "<absent>" when there is none.
std::string Field(const std::vector<std::pair<std::string, std::string>>& fields,
                  const std::string& key);

// Helpers of the crash, load and bad-input suites: a seeded random source that says its seed,
// listings of a folder, a loopback port that refuses connections (an "offline" probe target),
// a server that feeds a body slowly, and drivers that can be killed at any moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

// A random source from RDFTICKER_STRESS_SEED, or from fixed when it is unset; the seed is
// printed so a failing run can be repeated.
std::mt19937_64 SeededRandom(const char* test, uint64_t fixed);

// Every path below root, relative to it, folders marked with a trailing '/'.
std::set<std::string> ListTree(const std::string& root);

// Paths of after that are not in before, and of before that are not in after, as text.
std::string TreeDifference(const std::set<std::string>& before, const std::set<std::string>& after);

// An HTTP server on 127.0.0.1 that answers every request with the current body, sent in pieces
// of `piece` bytes with a pause of pauseMicros after each: a download that takes a while, so a
// kill can land in the middle of it. Each answer closes its connection.
class TrickleServer {
 public:
  TrickleServer(size_t piece, unsigned pauseMicros);
  ~TrickleServer();
  TrickleServer(const TrickleServer&) = delete;
  TrickleServer& operator=(const TrickleServer&) = delete;

  std::string Url(const std::string& path) const;
  void SetBody(const std::string& body);
  int Requests() const { return requests_.load(); }

 private:
  void Loop();
  void Answer(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  size_t piece_;
  unsigned pauseMicros_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::atomic<const std::string*> body_{nullptr};
  std::set<const std::string*> bodies_;  // every body set so far, freed at the end
  std::thread thread_;
};

// A driver (see tests/support/module_driver.cpp) that the test can kill at a moment of its
// choosing: its steps print "ready" where the moment may begin.
struct KillableChild {
  explicit KillableChild(const DriverRun& run);
  // Blocks until the driver printed "ready" (true) or ended without doing so (false).
  bool WaitReady();
  // SIGKILLs the driver (if it still runs) and reaps it. Returns -signal or the exit status.
  int Kill();
  // Reaps the driver without killing it.
  int Wait();
  DriverProcess driver;
};

// Microseconds on the monotonic clock, for measuring how long a step takes.
uint64_t MonotonicMicros();

// True when text is one of the module's own message texts (not data, not the empty text).
bool IsModuleMessage(const std::string& text);

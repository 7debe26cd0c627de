// rdfticker-warm-call: loads the module beside a fresh cached feed, warms it up, then makes a
// given number of warm data calls. bench/syscalls.sh runs it under strace with --mark, which
// makes one marker system call (close(-12345)) before each call, so each call's system calls
// can be counted on their own; --count-allocations reports every allocation made by anything
// in the process (the module included) during those calls.
//   rdfticker-warm-call [--calls N] [--function GetHeadline|GetTitle] [--headline K|last]
//                       [--setup small|real|example|many-first|many-last] [--modern]
//                       [--mark] [--count-allocations] [--install-only]
// --install-only installs the module, its settings and the copy (under RDFTICKER_BENCH_TEMP when
// set), prints the module's path and leaves everything in place for a host to load.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/counting_malloc.h"

int main(int argc, char** argv) {
  long calls = 1;
  std::string function = "GetHeadline";
  std::string headline = "1";
  bool countAllocations = false;
  bool mark = false;
  bool modern = false;
  std::string setup = "small";
  bool installOnly = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
      calls = atol(argv[++i]);
    } else if (strcmp(argv[i], "--function") == 0 && i + 1 < argc) {
      function = argv[++i];
    } else if (strcmp(argv[i], "--headline") == 0 && i + 1 < argc) {
      headline = argv[++i];
    } else if (strcmp(argv[i], "--setup") == 0 && i + 1 < argc) {
      setup = argv[++i];
    } else if (strcmp(argv[i], "--modern") == 0) {
      modern = true;
    } else if (strcmp(argv[i], "--install-only") == 0) {
      installOnly = true;
    } else if (strcmp(argv[i], "--mark") == 0) {
      mark = true;
    } else if (strcmp(argv[i], "--count-allocations") == 0) {
      countAllocations = true;
    } else {
      fprintf(stderr,
              "usage: rdfticker-warm-call [--calls N] [--function GetHeadline|GetTitle] "
              "[--headline K|last] [--setup small|real|example|many-first|many-last] [--modern] "
              "[--mark] [--count-allocations]\n");
      return 2;
    }
  }
  if (function != "GetHeadline" && function != "GetTitle") return 2;

  int items = 0;
  bool real = setup == "real" || setup == "example";
  std::string feed = real ? RealWorldFeed(&items) : BenchFeed(&items);
  if (real && modern) items = 10;
  if (headline == "last") headline = std::to_string(items);
  std::string options = modern ? "ModernFeeds=1\n" : "";
  std::vector<std::string> names = {"Bench Wire"};
  std::string settings;
  if (setup == "small" || setup == "real") {
    settings = SmallSettings("Bench Wire", options);
  } else if (setup == "example") {
    names.clear();
    settings = ExampleSettings(&names, options);
  } else if (setup == "many-first" || setup == "many-last") {
    settings = ManyFeedsSettings("Bench Wire", setup == "many-last", options);
  } else {
    return 2;
  }
  BenchModule m;
  if (BenchModuleInstall(&m, feed, settings, names)) return 1;
  if (installOnly) {
    printf("%s\n", m.module.c_str());
    return 0;
  }
  if (BenchModulesLoad({&m})) return 1;
  bool title = function == "GetTitle";
  const char* expected = nullptr;
  int n = atoi(headline.c_str());
  std::string wanted = real ? RealWorldTitle(n) + "%l" + RealWorldLink(n)
                            : BenchTitle(n) + "%l" + BenchLink(n);
  // Warm: the first call moves to feed 1 and loads the cached copy into memory.
  for (int i = 0; i < 3; i++) expected = title ? m.GetTitle("") : m.GetHeadline(headline.c_str());
  if (strcmp(expected, title ? names[0].c_str() : wanted.c_str()) != 0) {
    fprintf(stderr, "rdfticker-warm-call: unexpected answer: %s\n", expected);
    BenchModuleTearDown(&m);
    return 1;
  }

  // The counter must see an allocation, or its zero would mean nothing.
  void* (*volatile allocate)(size_t) = malloc;
  g_counting = true;
  free(allocate(16));
  g_counting = false;
  if (g_allocations.exchange(0) != 1) {
    fprintf(stderr, "rdfticker-warm-call: the counting allocator is not in use\n");
    BenchModuleTearDown(&m);
    return 1;
  }

  g_counting = countAllocations;
  const char* answer = nullptr;
  for (long i = 0; i < calls; i++) {
    if (mark) close(-12345);
    answer = title ? m.GetTitle("") : m.GetHeadline(headline.c_str());
  }
  if (mark) close(-12345);
  g_counting = false;
  long allocations = g_allocations.load();

  int status = 0;
  if (calls > 0 && strcmp(answer, expected) != 0) {
    fprintf(stderr, "rdfticker-warm-call: the answer changed: %s\n", answer);
    status = 1;
  }
  if (countAllocations) {
    printf("%ld allocations in %ld warm %s calls\n", allocations, calls, function.c_str());
    if (allocations != 0) status = 1;
  }
  BenchModuleTearDown(&m);
  return status;
}

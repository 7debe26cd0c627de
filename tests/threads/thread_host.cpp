// rdfticker-thread-host: a host that calls the module from several threads at once, as a
// threaded host may, with no lock of its own around the calls. Each thread checks every answer
// against the whole answer its own request has (right after the call, and again just before its
// next call, since an answer stays valid until then), so a torn answer or one of another
// thread's request is counted.
//
//   rdfticker-thread-host STEP...
//
//   env=NAME=VALUE  unenv=NAME                before the load
//   load=PATH                                 dlopen
//   expect=FILE                               lines "H<n><TAB>answer", "T<TAB>answer",
//                                             "I<TAB>answer": the whole answer of
//                                             GetHeadline(n), GetTitle and GetImage
//   run=THREADS,CALLS,REPORTS                 THREADS threads make CALLS data calls each (thread
//                                             t asks the headlines in turn from the t-th on,
//                                             every fifth call GetTitle and every seventh
//                                             GetImage, when expected), while one more calls
//                                             ReportStatus REPORTS times; a thread stops at
//                                             its first time-out. Prints
//                                             "calls=C timeouts=T wrong=W reports=R found=F
//                                             longest=Lms" (F: feeds the reports read a
//                                             headline of, L: the longest data call, waiting
//                                             for the lock included), then up to three wrong
//                                             answers
//   hold                                      waits for a line on standard input, every thread
//                                             of the run still alive (so a lock one of them
//                                             holds stays held meanwhile)
//   unload                                    dlclose
//
// Exit status: 0 when every step ran, 1 when the load failed, 2 for a step it does not know.
#include <dlfcn.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/status_report.h"

namespace {

typedef const char* (*TextCall)(const char*);

const char kTimeout[] = "ERROR: Mutex timeout.";

struct Module {
  void* handle = nullptr;
  TextCall title = nullptr;
  TextCall headline = nullptr;
  TextCall image = nullptr;
  ReportStatusFunction report = nullptr;
};

struct Expected {
  std::vector<std::pair<std::string, std::string>> headlines;  // parameter, answer
  std::string title;
  std::string image;
  bool hasTitle = false;
  bool hasImage = false;
};

// What the threads of one run found, shared under its mutex.
struct Outcome {
  std::mutex mutex;
  long calls = 0;
  long timeouts = 0;
  long wrong = 0;
  std::vector<std::string> wrongShown;
  std::atomic<long> reports{0};
  std::atomic<long> found{0};
  long longestMicroseconds = 0;  // the longest data call, for a time-out's report
};

// Keeps the run's threads alive until the host lets them go.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  bool open = false;
};

Expected ReadExpected(const std::string& path) {
  Expected expected;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos || line.empty()) continue;
    std::string answer = line.substr(tab + 1);
    if (line[0] == 'H') expected.headlines.push_back({line.substr(1, tab - 1), answer});
    if (line[0] == 'T') {
      expected.title = answer;
      expected.hasTitle = true;
    }
    if (line[0] == 'I') {
      expected.image = answer;
      expected.hasImage = true;
    }
  }
  return expected;
}

void NoteWrong(Outcome* outcome, const std::string& asked, const std::string& want,
               const char* got, const char* when) {
  std::lock_guard<std::mutex> hold(outcome->mutex);
  outcome->wrong++;
  if (outcome->wrongShown.size() < 3)
    outcome->wrongShown.push_back(std::string("wrong ") + when + " " + asked + ": want [" + want +
                                  "] got [" + got + "]");
}

void DataThread(const Module& module, const Expected& expected, int t, int calls,
                Outcome* outcome) {
  long made = 0, timeouts = 0, longest = 0;
  for (int i = 0; i < calls; i++) {
    auto began = std::chrono::steady_clock::now();
    const char* answer;
    std::string asked, want;
    if (expected.hasTitle && i % 5 == 4) {
      asked = "GetTitle";
      want = expected.title;
      answer = module.title(nullptr);
    } else if (expected.hasImage && i % 7 == 6) {
      asked = "GetImage";
      want = expected.image;
      answer = module.image(nullptr);
    } else {
      const auto& h = expected.headlines[(t + i) % expected.headlines.size()];
      asked = "GetHeadline(" + h.first + ")";
      want = h.second;
      answer = module.headline(h.first.c_str());
    }
    made++;
    long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - began)
                                      .count());
    if (took > longest) longest = took;
    if (strcmp(answer, kTimeout) == 0) {
      timeouts++;
      break;
    }
    if (want != answer) {
      NoteWrong(outcome, asked, want, answer, "at once");
      continue;
    }
    // Still the same text while the other threads call.
    sched_yield();
    if (want != answer) NoteWrong(outcome, asked, want, answer, "later");
  }
  std::lock_guard<std::mutex> hold(outcome->mutex);
  outcome->calls += made;
  outcome->timeouts += timeouts;
  if (longest > outcome->longestMicroseconds) outcome->longestMicroseconds = longest;
}

void CountFeed(void* context, const StatusFeedFacts* facts) {
  Outcome* outcome = static_cast<Outcome*>(context);
  if (facts->headlineState == kStatusHeadlineFound && facts->headline[0] != '\0')
    outcome->found++;
}

void IgnoreModule(void*, const StatusModuleFacts*) {}

void ReportThread(const Module& module, int reports, Outcome* outcome) {
  StatusSink sink;
  memset(&sink, 0, sizeof sink);
  sink.size = sizeof sink;
  sink.context = outcome;
  sink.feedsWanted = 100;
  sink.module = IgnoreModule;
  sink.feed = CountFeed;
  for (int i = 0; i < reports; i++)
    if (module.report(&sink) >= 0) outcome->reports++;
}

// Runs threads as the run step says; they wait at gate once done, until the host opens it.
void Run(const Module& module, const Expected& expected, const std::string& plan, Gate* gate,
         std::vector<std::thread>* threads, Outcome* outcome) {
  int count = 0, calls = 0, reports = 0;
  sscanf(plan.c_str(), "%d,%d,%d", &count, &calls, &reports);
  int started = 0;
  auto park = [gate] {
    std::unique_lock<std::mutex> hold(gate->mutex);
    gate->finished++;
    gate->changed.notify_all();
    gate->changed.wait(hold, [gate] { return gate->open; });
  };
  for (int t = 0; t < count && !expected.headlines.empty(); t++, started++)
    threads->emplace_back([&module, &expected, t, calls, outcome, park] {
      DataThread(module, expected, t, calls, outcome);
      park();
    });
  if (reports > 0 && module.report != nullptr) {
    started++;
    threads->emplace_back([&module, reports, outcome, park] {
      ReportThread(module, reports, outcome);
      park();
    });
  }
  std::unique_lock<std::mutex> hold(gate->mutex);
  gate->changed.wait(hold, [gate, started] { return gate->finished == started; });
  printf("calls=%ld timeouts=%ld wrong=%ld reports=%ld found=%ld longest=%ldms\n",
         outcome->calls, outcome->timeouts, outcome->wrong, outcome->reports.load(),
         outcome->found.load(), outcome->longestMicroseconds / 1000);
  for (const std::string& line : outcome->wrongShown) printf("%s\n", line.c_str());
  fflush(stdout);
}

void Release(Gate* gate, std::vector<std::thread>* threads) {
  {
    std::lock_guard<std::mutex> hold(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
  }
  for (std::thread& thread : *threads) thread.join();
  threads->clear();
}

}  // namespace

int main(int argc, char** argv) {
  Module module;
  Expected expected;
  Gate gate;
  Outcome outcome;
  std::vector<std::thread> threads;
  for (int i = 1; i < argc; i++) {
    std::string step = argv[i];
    auto value = [&step](const char* prefix) { return step.substr(strlen(prefix)); };
    if (step.rfind("env=", 0) == 0) {
      std::string setting = value("env=");
      size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    } else if (step.rfind("unenv=", 0) == 0) {
      unsetenv(value("unenv=").c_str());
    } else if (step.rfind("load=", 0) == 0) {
      module.handle = dlopen(value("load=").c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module.handle == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
      }
      module.title = reinterpret_cast<TextCall>(dlsym(module.handle, "GetTitle"));
      module.headline = reinterpret_cast<TextCall>(dlsym(module.handle, "GetHeadline"));
      module.image = reinterpret_cast<TextCall>(dlsym(module.handle, "GetImage"));
      module.report = reinterpret_cast<ReportStatusFunction>(dlsym(module.handle, "ReportStatus"));
    } else if (step.rfind("expect=", 0) == 0) {
      expected = ReadExpected(value("expect="));
    } else if (step.rfind("run=", 0) == 0) {
      Run(module, expected, value("run="), &gate, &threads, &outcome);
    } else if (step == "hold") {
      char line[64];
      if (fgets(line, sizeof line, stdin) == nullptr) {
      }
      Release(&gate, &threads);
    } else if (step == "unload") {
      Release(&gate, &threads);
      if (module.handle != nullptr) dlclose(module.handle);
      module = Module();
    } else {
      fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
  }
  Release(&gate, &threads);
  return 0;
}

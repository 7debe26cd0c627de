// SkipFailingFeeds=1 from threads of one host: two make data calls, whose rotation passes a
// failing feed by, while a third asks ReportStatus, which decides the same from the same
// records on a state of its own. Run under ThreadSanitizer too.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/status_report.h"
#include "tests/support/test_support.h"

namespace {

const int kCallers = 2;  // threads making data calls

const char kFailedHeadline[] =
    "ERROR: Internet connection failed.%lERROR: Internet connection failed.";

// What the report thread saw.
struct Seen {
  int reports = 0;
  int passed = 0;    // reports in which Gone was passed by
  int badShown = 0;  // a feed other than World named to take Gone's turn
};

void OnModule(void*, const StatusModuleFacts*) {}

void OnFeed(void* context, const StatusFeedFacts* facts) {
  Seen* seen = static_cast<Seen*>(context);
  if (facts->number != 1 || facts->skipState != kStatusSkipPassed) return;
  seen->passed++;
  if (facts->skipShown != 2) seen->badShown++;
}

TEST(SkipFailingFeedsThreads, DataCallsFromTwoThreadsBesideTheReport) {
  // Nothing listens on loopback port 9: Gone's download fails at the probe, and World answers
  // from the copy placed here, so no server thread is needed and the host can be a fork.
  ModuleDir dir(
      "[Ticker Options]\nNumStreams=2\nChangeEvery=0\nSkipFailingFeeds=1\n"
      "ProbeAddress=http://127.0.0.1:9/\n[Feed List]\n"
      "feed1=Gone|http://127.0.0.1:9/gone\nfeed2=World|http://127.0.0.1:9/world\n");
  mkdir(dir.temp.c_str(), 0700);
  mkdir(dir.cacheDir().c_str(), 0700);
  WriteFile(dir.cacheDir() + "/World.rdf",
            "<rss><item><title>Alpha</title><link>http://a/1</link></item></rss>");
  std::string said;
  int status = RunInChild(
      [&] {
        setenv("TEMP", dir.temp.c_str(), 1);
        LoadedModule m = LoadModule(dir.module);
        if (m.handle == nullptr) return 2;
        auto report = reinterpret_cast<ReportStatusFunction>(dlsym(m.handle, "ReportStatus"));
        if (report == nullptr) return 3;
        // The first call is Gone's first turn: its download fails and is recorded. From then on
        // (ChangeEvery=0: every call a turn of its own) every turn that would be Gone's is
        // World's, whichever thread makes the call.
        if (std::string(m.GetHeadline("1")) != kFailedHeadline) return 4;
        std::atomic<int> running{kCallers};
        Seen seen;
        std::thread reporter([&] {
          StatusSink sink = {sizeof sink, &seen, 10, OnModule, OnFeed};
          while (running.load() > 0 || seen.reports < 20) {
            if (report(&sink) == 2) seen.reports++;
          }
        });
        std::string first[kCallers];
        int unexpected[kCallers] = {};
        std::thread callers[kCallers];
        for (int t = 0; t < kCallers; t++) {
          callers[t] = std::thread([&, t] {
            for (int i = 0; i < 300; i++) {
              int which = (i + t) % 3;
              std::string answer = which == 0   ? m.GetTitle(nullptr)
                                   : which == 1 ? m.GetHeadline("1")
                                                : m.GetImage(nullptr);
              bool fits = answer == (which == 0   ? "World"
                                     : which == 1 ? "Alpha%lhttp://a/1"
                                                  : "NO IMAGE FOUND");
              if (!fits && unexpected[t]++ == 0) first[t] = std::to_string(i) + ": " + answer;
            }
            running.fetch_sub(1);
          });
        }
        for (std::thread& caller : callers) caller.join();
        reporter.join();
        UnloadModule(&m);
        int total = 0;
        for (int t = 0; t < kCallers; t++) {
          total += unexpected[t];
          ChildSay("thread " + std::to_string(t) + " unexpected " + std::to_string(unexpected[t]) +
                   " " + first[t]);
        }
        ChildSay("reports " + std::to_string(seen.reports) + " passed " +
                 std::to_string(seen.passed) + " bad " + std::to_string(seen.badShown));
        return total == 0 && seen.badShown == 0 && seen.passed == seen.reports ? 0 : 1;
      },
      &said);
  // Every answer World's, and every report naming World to take Gone's turn.
  EXPECT_EQ(status, 0) << said;
}

}  // namespace

// SkipFailingFeeds=1 from two threads of one host: one makes data calls, whose rotation passes a
// failing feed by, while the other asks ReportStatus, which decides the same from the same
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

TEST(SkipFailingFeedsThreads, ReportBesideDataCalls) {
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
        std::atomic<bool> done{false};
        Seen seen;
        std::thread reporter([&] {
          StatusSink sink = {sizeof sink, &seen, 10, OnModule, OnFeed};
          while (!done.load() || seen.reports < 20) {
            if (report(&sink) == 2) seen.reports++;
          }
        });
        // ChangeEvery=0 makes every call a turn of its own; once Gone's download has failed,
        // every turn that would be Gone's is World's.
        int unexpected = 0;
        int failedAt = -1;
        std::string first;
        for (int i = 0; i < 600; i++) {
          std::string answer = i % 3 == 0 ? m.GetTitle(nullptr) : m.GetHeadline("1");
          bool gone = answer == "Gone" || answer == kFailedHeadline;
          bool fits = gone || answer == "World" || answer == "Alpha%lhttp://a/1";
          if (answer == kFailedHeadline && failedAt < 0) failedAt = i;
          if ((!fits || (gone && failedAt >= 0 && i > failedAt)) && unexpected++ == 0)
            first = std::to_string(i) + ": " + answer;
        }
        if (failedAt < 0) unexpected++;
        done.store(true);
        reporter.join();
        UnloadModule(&m);
        ChildSay("unexpected " + std::to_string(unexpected) + " " + first);
        ChildSay("reports " + std::to_string(seen.reports) + " passed " +
                 std::to_string(seen.passed) + " bad " + std::to_string(seen.badShown));
        return unexpected == 0 && seen.badShown == 0 ? 0 : 1;
      },
      &said);
  EXPECT_EQ(status, 0) << said;
  // Once Gone's failure is recorded every look passes it by, and the report says so.
  EXPECT_NE(said.find("unexpected 0"), std::string::npos) << said;
  EXPECT_EQ(said.find("passed 0 "), std::string::npos) << said;
}

}  // namespace

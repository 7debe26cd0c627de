// Threads of one host calling the built module at once, with no lock of the host's own around
// the calls: data calls on eight threads (background refresh off and on) and a status report
// beside data calls. Every answer must be the whole answer of the calling thread's own request,
// and no thread may leave the lock held: a process calling once the threads are done gets it
// every time. Under ThreadSanitizer (the tsan preset) a race halts the host.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

std::string ThreadHostPath() { return RDFTICKER_THREAD_HOST_PATH; }

DriverRun ThreadHost(const ModuleDir& dir, const std::vector<std::string>& steps) {
  DriverRun run;
  run.driver = ThreadHostPath();
  run.module = dir.module;
  run.env = {"TEMP=" + dir.temp, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  run.steps = steps;
  return run;
}

// Headlines long enough that an answer overwritten while its caller reads it shows.
std::string Title(int n) {
  return "Headline " + std::to_string(n) + " of the threads feed, " + std::string(120, 'a' + n % 26);
}
std::string Link(int n) { return "http://example.com/story/" + std::to_string(n) + "/" + std::string(60, 'z'); }

// A feed of count items, and the expectations file for the thread host: headlines 1..asked,
// the title, the picture's path.
std::string ThreadsFeed(int count, const std::string& imageUrl) {
  std::vector<std::pair<std::string, std::string>> items;
  for (int n = 1; n <= count; n++) items.push_back({Title(n), Link(n)});
  return Feed(items, imageUrl);
}

std::string Expectations(int asked, const std::string& name, const std::string& picture) {
  std::string text;
  for (int n = 1; n <= asked; n++)
    text += "H" + std::to_string(n) + "\t" + Title(n) + "%l" + Link(n) + "\n";
  text += "T\t" + name + "\n";
  if (!picture.empty()) text += "I\t" + picture + "\n";
  return text;
}

struct RunSummary {
  long calls = -1, timeouts = -1, wrong = -1, reports = -1, found = -1;
  std::string text;
};

RunSummary ParseSummary(const std::string& line) {
  RunSummary summary;
  summary.text = line;
  sscanf(line.c_str(), "calls=%ld timeouts=%ld wrong=%ld reports=%ld found=%ld", &summary.calls,
         &summary.timeouts, &summary.wrong, &summary.reports, &summary.found);
  return summary;
}

// Reads the run's summary line and the wrong answers after it (until the driver's next line or
// a short pause).
RunSummary ReadSummary(DriverProcess* host) {
  std::string line;
  if (!ReadDriverLine(host, &line, 240000)) return RunSummary();
  RunSummary summary = ParseSummary(line);
  for (long i = 0; i < summary.wrong && i < 3 && ReadDriverLine(host, &line, 2000); i++)
    summary.text += "\n" + line;
  return summary;
}

struct EightThreadsCase {
  const char* name;  // the test's name
  const char* what;
  const char* options;
  bool stale;  // the copy starts stale, so the background worker downloads it meanwhile
};

const EightThreadsCase kEightThreadsCases[] = {
    {"InCallRefreshPlainReading", "in-call refresh, plain reading",
     "ModernFeeds=0\nRefreshInBackground=0", false},
    {"BackgroundRefreshModernReading", "background refresh, modern reading",
     "ModernFeeds=1\nRefreshInBackground=1", true},
};

void PrintTo(const EightThreadsCase& c, std::ostream* out) { *out << c.what; }

class EightThreads : public ::testing::TestWithParam<EightThreadsCase> {};

TEST_P(EightThreads, EachGetsItsOwnWholeAnswerAndTheLockStaysFree) {
  const EightThreadsCase& c = GetParam();
  const int kHeadlines = 12;
  HttpServer server;
  ASSERT_NE(server.port(), 0);
  std::string feed = ThreadsFeed(40, server.Url("/logo.png"));
  server.ServeBytes("/feed.rdf", feed);
  server.ServeBytes("/logo.png", "picture bytes", 200, "image/png");
  ModuleDir dir(Settings("", {{"Threads", server.Url("/feed.rdf")}}, c.options));
  std::string copy = MakeCacheDir(dir) + "/Threads.rdf";
  WriteFile(copy, feed);
  if (c.stale) SetLastWriteTime(copy, RealFileTimeNow() - 120 * kTicksPerMinute);
  std::string expect = dir.dir / "expect.txt";
  WriteFile(expect, Expectations(kHeadlines, "Threads", dir.cacheDir() + "/Threads.png"));

  DriverProcess first = StartDriver(
      ThreadHost(dir, {"expect=" + expect, "run=8,150,0", "hold"}));
  // Another process of the same user while the first is loaded. Both contend for the lock, and
  // a call waits for it a bounded real time: on a loaded machine (this preset slows every call
  // many times over) one of them may wait that long behind the others and answer the time-out
  // message, which is the module's answer to a busy lock, not a fault. So these two runs only
  // must get their own whole answers, and only a time-out may cut a thread's calls short.
  DriverProcess second = StartDriver(ThreadHost(dir, {"expect=" + expect, "run=1,30,0"}));
  RunSummary secondRun = ReadSummary(&second);
  RunSummary firstRun = ReadSummary(&first);
  // The first still holds its threads, none of them in a call: only a download's short commit
  // may take the lock now, so a call of a third host that times out finds it left held.
  DriverProcess third = StartDriver(ThreadHost(dir, {"expect=" + expect, "run=1,5,0"}));
  RunSummary thirdRun = ReadSummary(&third);
  SendDriverLine(&first, "");
  EXPECT_EQ(FinishDriver(&first, 0), 0) << c.what;
  EXPECT_EQ(FinishDriver(&second, 0), 0) << c.what;
  EXPECT_EQ(FinishDriver(&third, 0), 0) << c.what;

  EXPECT_TRUE((firstRun.calls == 8 * 150 || firstRun.timeouts > 0) && firstRun.wrong == 0)
      << c.what << ", eight threads: " << firstRun.text;
  EXPECT_TRUE((secondRun.calls == 30 || secondRun.timeouts > 0) && secondRun.wrong == 0)
      << c.what << ", the second process meanwhile: " << secondRun.text;
  // Every call made, none timed out.
  EXPECT_TRUE(thirdRun.calls == 5 && thirdRun.timeouts == 0 && thirdRun.wrong == 0)
      << c.what << ", a process after the eight threads' calls: " << thirdRun.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, EightThreads, ::testing::ValuesIn(kEightThreadsCases),
                         [](const ::testing::TestParamInfo<EightThreadsCase>& info) {
                           return std::string(info.param.name);
                         });

// Two copies of about 900 KB read the modern way; the rotation moves on at every call, so each
// data call indexes a copy again while the report indexes both in a state of its own.
TEST(ReportBesideDataCalls, BothReadCopiesAtOnce) {
  const int kItems = 3000;  // about 300 bytes each
  std::vector<std::pair<std::string, std::string>> feeds = {{"First", "http://127.0.0.1:9/a"},
                                                            {"Second", "http://127.0.0.1:9/b"}};
  std::string options = "ModernFeeds=1";
  std::string settings = Settings("", feeds, options);
  // Every call moves the rotation on.
  size_t every = settings.find("ChangeEvery=100000");
  ASSERT_NE(every, std::string::npos);
  settings.replace(every, 18, "ChangeEvery=0");
  ModuleDir dir(settings);
  std::string cache = MakeCacheDir(dir);
  std::string body = ThreadsFeed(kItems, "");
  ASSERT_GT(body.size(), 800000u);
  WriteFile(cache + "/First.rdf", body);
  WriteFile(cache + "/Second.rdf", body);
  // Both feeds answer the same headlines, so which one is current does not matter.
  std::string expect = dir.dir / "expect.txt";
  std::string expectations;
  for (int n = 1; n <= 3; n++)
    expectations += "H" + std::to_string(n) + "\t" + Title(n) + "%l" + Link(n) + "\n";
  WriteFile(expect, expectations);

  std::string said;
  ASSERT_EQ(RunDriver(ThreadHost(dir, {"expect=" + expect, "run=1,12,6"}), &said), 0) << said;
  RunSummary run = ParseSummary(said.substr(0, said.find('\n')));
  EXPECT_TRUE(run.calls == 12 && run.timeouts == 0 && run.wrong == 0) << said;
  // Each report read headline 1 of both copies.
  EXPECT_TRUE(run.reports == 6 && run.found == 12) << said;
}

}  // namespace

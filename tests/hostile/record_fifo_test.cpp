// A FIFO planted where a copy's refresh record belongs (<copy>.~tags): the record is read as
// absent instead of blocking the data call for ever under the system-wide lock, and the status
// report, which reads the record too, ends as well.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const std::string kFeed = Feed({{"Headline", "http://x/1"}});
const char kAnswer[] = "Headline%lhttp://x/1";
const int kAnswerMs = 30000;  // a FIFO open blocks for ever; a loopback download takes moments

struct FifoCase {
  const char* what;
  const char* options;
};

const FifoCase kFifoCases[] = {
    {"conditional refresh in the call", "ModernFeeds=1"},
    {"background refresh", "ModernFeeds=1\nRefreshInBackground=1"},
};

TEST(RecordFifo, NeitherTheDataCallNorTheReportWaitsOnIt) {
  for (const FifoCase& c : kFifoCases) {
    HttpServer server;
    ASSERT_NE(server.port(), 0);
    server.ServeBytes("/feed.rdf", kFeed);
    ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, c.options));
    std::string copy = MakeCacheDir(dir) + "/World.rdf";
    WriteFile(copy, kFeed);
    SetLastWriteTime(copy, RealFileTimeNow() - 120 * kTicksPerMinute);
    ASSERT_EQ(mkfifo((copy + ".~tags").c_str(), 0600), 0);

    DriverRun run;
    run.module = dir.module;
    run.env = {"TEMP=" + dir.temp, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
               "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
    run.steps = {"H=1", "T"};
    DriverProcess host = StartDriver(run);
    std::string headline, title;
    bool answered = ReadDriverLine(&host, &headline, kAnswerMs) &&
                    ReadDriverLine(&host, &title, kAnswerMs);
    FinishDriver(&host, answered ? 0 : SIGKILL);
    EXPECT_TRUE(answered) << c.what;
    EXPECT_EQ(headline, kAnswer) << c.what;
    EXPECT_EQ(title, "World") << c.what;

    // The report of a copy beside such a record.
    mkfifo((copy + ".~tags").c_str(), 0600);  // again, when the download put a record there
    run.driver = RDFTICKER_THREAD_HOST_PATH;
    run.steps = {"run=0,0,1"};
    DriverProcess report = StartDriver(run);
    std::string line;
    bool reported = ReadDriverLine(&report, &line, kAnswerMs);
    FinishDriver(&report, reported ? 0 : SIGKILL);
    EXPECT_TRUE(reported) << c.what;
    EXPECT_NE(line.find("reports=1 found=1"), std::string::npos) << c.what << ": " << line;
  }
}

}  // namespace

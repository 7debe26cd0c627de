// RefreshInBackground=1 through the built module against servers that stall until the test
// releases them: a stale copy answers at once and the new copy follows, a missing copy waits a
// short while and then answers the loading message, a second host answers meanwhile, and an
// unload during a stalled transfer returns at once, leaving the old copy and no part file.
// "At once" is judged against a stall that never ends by itself and a TransferTimeout of a
// minute, so a slow machine cannot make a call look slow enough to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const std::string kOldFeed = Feed({{"Old headline", "http://old/1"}});
const std::string kNewFeed = Feed({{"New headline", "http://new/1"}});
const char kOldAnswer[] = "Old headline%lhttp://old/1";
const char kNewAnswer[] = "New headline%lhttp://new/1";
const char kLoadingAnswer[] = "Loading feed...%lLoading feed...";
const char kFailedAnswer[] =
    "ERROR: Internet connection failed.%lERROR: Internet connection failed.";
const int kForever = 600000;     // a stall the test ends with EndStalls
const long long kAtOnceMs = 10000;  // far below the minute a download in the call would take
const char kOptions[] = "TransferTimeout=60\nRefreshInBackground=1";

std::vector<std::string> Lines(const std::string& said) {
  std::vector<std::string> lines;
  std::istringstream in(said);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void PlaceStaleCopy(const ModuleDir& dir) {
  std::string path = MakeCacheDir(dir) + "/World.rdf";
  WriteFile(path, kOldFeed);
  SetLastWriteTime(path, RealFileTimeNow() - 120 * kTicksPerMinute);
}

DriverRun Host(const ModuleDir& dir, const std::vector<std::string>& steps) {
  DriverRun run;
  run.module = dir.module;
  run.env = {"TEMP=" + dir.temp, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  run.steps = steps;
  return run;
}

// Waits (on the test's side, bounded by the watchdog) until the server has seen a request.
void AwaitRequest(const HttpServer& server, const std::string& path) {
  while (server.Requests(path) == 0) usleep(5000);
}

TEST(BackgroundRefresh, AStaleCopyAnswersAtOnceThenTheNewCopy) {
  HttpServer server;
  server.ServeStall("/feed.rdf", kForever, kNewFeed);
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
  PlaceStaleCopy(dir);
  DriverProcess driver = StartDriver(Host(dir, {"clock", "H=1", "H=1", "clock", "ready", "await",
                                               "until=60000", "H=1", kNewAnswer, "T"}));
  std::string line;
  std::vector<std::string> got;
  for (int i = 0; i < 5 && ReadDriverLine(&driver, &line, 120000); i++) got.push_back(line);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[1], kOldAnswer);
  EXPECT_EQ(got[2], kOldAnswer);
  EXPECT_LT(std::stoll(got[3]) - std::stoll(got[0]), kAtOnceMs);
  AwaitRequest(server, "/feed.rdf");
  server.EndStalls();
  SendDriverLine(&driver, "");
  std::string rest;
  EXPECT_EQ(FinishDriver(&driver, 0, &rest), 0);
  EXPECT_EQ(rest, std::string(kNewAnswer) + "\nWorld\n");
  EXPECT_EQ(ReadFile(dir.cacheDir() + "/World.rdf"), kNewFeed);
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  EXPECT_EQ(TemporaryFilesIn(dir.cacheDir()), 0);
}

TEST(BackgroundRefresh, AMissingCopyWaitsAShortWhileThenAnswersLoading) {
  HttpServer server;
  server.ServeStall("/feed.rdf", kForever, kNewFeed);
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
  DriverProcess driver = StartDriver(Host(dir, {"clock", "H=1", "clock", "H=1", "clock", "ready",
                                               "await", "until=60000", "H=1", kNewAnswer}));
  std::string line;
  std::vector<std::string> got;
  for (int i = 0; i < 6 && ReadDriverLine(&driver, &line, 120000); i++) got.push_back(line);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1], kLoadingAnswer);
  EXPECT_EQ(got[3], kLoadingAnswer);
  // The first call waited its 2 s (the monotonic clock's own), not the minute of the
  // transfer; the next one finds the download running in the record and answers at once.
  long long first = std::stoll(got[2]) - std::stoll(got[0]);
  long long second = std::stoll(got[4]) - std::stoll(got[2]);
  EXPECT_GE(first, 2000);
  EXPECT_LT(first, 2000 + kAtOnceMs);
  EXPECT_LT(second, kAtOnceMs);
  server.EndStalls();
  SendDriverLine(&driver, "");
  std::string rest;
  EXPECT_EQ(FinishDriver(&driver, 0, &rest), 0);
  EXPECT_EQ(rest, std::string(kNewAnswer) + "\n");
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
}

TEST(BackgroundRefresh, AMissingCopyAnswersItsDownloadsEndWithinTheWait) {
  struct Case {
    const char* name;
    int status;
    const char* answer;
  } cases[] = {
      {"complete", 200, kNewAnswer},
      {"refused", 404, kFailedAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    server.ServeBytes("/feed.rdf", kNewFeed, c.status);
    ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
    // The second call answers from the process's memo of the failure, not from a new attempt.
    EXPECT_EQ(InModule(dir, {"H=1", "H=1"}), std::string(c.answer) + "\n" + c.answer + "\n");
    EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  }
}

TEST(BackgroundRefresh, ASecondHostAnswersAtOnceWhileTheFirstRefreshes) {
  HttpServer server;
  server.ServeStall("/feed.rdf", kForever, kNewFeed);
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
  PlaceStaleCopy(dir);
  DriverProcess first = StartDriver(Host(dir, {"H=1", "ready", "await", "until=60000", "H=1",
                                              kNewAnswer}));
  std::string line;
  ASSERT_TRUE(ReadDriverLine(&first, &line, 120000));
  EXPECT_EQ(line, kOldAnswer);
  AwaitRequest(server, "/feed.rdf");
  // The second host's calls neither wait for the first's transfer nor start one of their own.
  std::string said;
  ASSERT_EQ(RunDriver(Host(dir, {"clock", "H=1", "T", "I", "H=1", "clock", "lockfree=rdfticker"}),
                      &said),
            0);
  std::vector<std::string> got = Lines(said);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[1], kOldAnswer);
  EXPECT_EQ(got[2], "World");
  EXPECT_EQ(got[4], kOldAnswer);
  EXPECT_LT(std::stoll(got[5]) - std::stoll(got[0]), kAtOnceMs);
  EXPECT_EQ(got[6], "free");  // the first host's transfer holds no lock
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  server.EndStalls();
  SendDriverLine(&first, "");
  std::string rest;
  EXPECT_EQ(FinishDriver(&first, 0, &rest), 0);
  EXPECT_EQ(rest, "ready\n" + std::string(kNewAnswer) + "\n");
}

TEST(BackgroundRefresh, AnUnloadDuringAStalledTransferReturnsAtOnceAndKeepsTheOldCopy) {
  struct Case {
    const char* name;
    HttpReply reply;
  } cases[2];
  cases[0].name = "before the head";
  cases[0].reply.body = kNewFeed;
  cases[0].reply.stallMs = kForever;
  cases[1].name = "mid-body";
  cases[1].reply.body = kNewFeed + std::string(4000, ' ');
  cases[1].reply.dripBytes = 1000;  // the head and a thousand bytes, then nothing for minutes
  cases[1].reply.dripMs = kForever;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    server.Serve("/feed.rdf", c.reply);
    ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
    PlaceStaleCopy(dir);
    std::string copy = dir.cacheDir() + "/World.rdf";
    std::string recordBefore = ReadFile(copy + ".~tags");
    DriverProcess driver = StartDriver(
        Host(dir, {"H=1", "ready", "await", "clock", "unload", "clock", "alone=0"}));
    std::string line;
    ASSERT_TRUE(ReadDriverLine(&driver, &line, 120000));
    EXPECT_EQ(line, kOldAnswer);
    AwaitRequest(server, "/feed.rdf");
    if (c.reply.dripMs > 0) {
      // The part file is there: the body is being written when the unload comes.
      while (TemporaryFilesIn(dir.cacheDir()) == 0) usleep(5000);
    }
    SendDriverLine(&driver, "");
    std::string rest;
    EXPECT_EQ(FinishDriver(&driver, 0, &rest), 0);
    std::vector<std::string> got = Lines(rest);
    ASSERT_EQ(got.size(), 4u) << rest;
    // The figure docs/reliability.md gives.
    fprintf(stderr, "unload %s: %lld ms\n", c.name, std::stoll(got[2]) - std::stoll(got[1]));
    EXPECT_LT(std::stoll(got[2]) - std::stoll(got[1]), kAtOnceMs);
    EXPECT_EQ(got[3], "alone");  // the worker was waited for: no thread in unmapped code
    EXPECT_EQ(ReadFile(copy), kOldFeed);
    EXPECT_EQ(TemporaryFilesIn(dir.cacheDir()), 0);
    // An abandoned transfer is no attempt: no failure is recorded, none is running.
    EXPECT_EQ(RefreshRecordField(copy, "Started"), "0");
    EXPECT_EQ(RefreshRecordField(copy, "Failure"), "0") << ReadFile(copy + ".~tags");
    server.EndStalls();
  }
}

// The worker takes feeds before pictures: with the worker held up by a stalled refresh, a
// picture is asked for, then another feed's refresh; once the stall ends the feed comes first.
TEST(BackgroundRefresh, FeedsAreDownloadedBeforePictures) {
  HttpServer server;
  std::string alpha = Feed({{"Alpha", "http://a/"}}, server.Url("/alpha.png"));
  server.ServeStall("/alpha.rdf", kForever, alpha);
  server.ServeBytes("/beta.rdf", Feed({{"Beta", "http://b/"}}));
  std::atomic<int> betaBeforePicture{-1};
  HttpReply picture;
  picture.body = "PNG";
  picture.contentType = "image/png";
  picture.beforeAnswer = [&] { betaBeforePicture = server.Requests("/beta.rdf"); };
  server.Serve("/alpha.png", picture);
  std::string settings =
      Settings("", {{"Alpha", server.Url("/alpha.rdf")}, {"Beta", server.Url("/beta.rdf")}}, kOptions);
  settings.replace(settings.find("ChangeEvery=100000"), 18, "ChangeEvery=1");
  ModuleDir dir(settings);
  for (const char* name : {"Alpha", "Beta"}) {
    std::string path = MakeCacheDir(dir) + "/" + name + ".rdf";
    WriteFile(path, std::string(name) == "Alpha" ? alpha : Feed({{"Old beta", "http://b/"}}));
    SetLastWriteTime(path, RealFileTimeNow() - 120 * kTicksPerMinute);
  }
  // Alpha's refresh stalls; its picture is asked for; a second later Beta is current and due.
  DriverProcess driver = StartDriver(Host(dir, {"T", "H=1", "I", "pause=1500", "T", "H=1",
                                                "ready", "await", "until=60000", "T", "Alpha",
                                                "until=60000", "I", dir.cacheDir() + "/Alpha.png"}));
  std::string line;
  std::vector<std::string> got;
  for (int i = 0; i < 6 && ReadDriverLine(&driver, &line, 120000); i++) got.push_back(line);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], "Alpha");
  EXPECT_EQ(got[3], "Beta");
  AwaitRequest(server, "/alpha.rdf");
  server.EndStalls();
  SendDriverLine(&driver, "");
  std::string rest;
  EXPECT_EQ(FinishDriver(&driver, 0, &rest), 0);
  for (int i = 0; i < 6000 && !FileExists(dir.cacheDir() + "/Alpha.png"); i++) usleep(10000);
  EXPECT_EQ(betaBeforePicture.load(), 1);
}

// A host polling once a second while its refresh waits 10 s for the server, and a second host
// polling beside it: neither call waits for the transfer. The bound judged here is the stall's
// tenth; the figures (the goal is 5 ms) are printed for bench/background.sh.
TEST(BackgroundRefresh, HostsPollingWhileTheServerTakesTenSecondsNeverWait) {
  HttpServer server;
  server.ServeStall("/feed.rdf", 10000, kNewFeed);
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
  PlaceStaleCopy(dir);
  DriverProcess first = StartDriver(Host(dir, {"H=1", "longest=10,1000", "H=1"}));
  std::string line;
  ASSERT_TRUE(ReadDriverLine(&first, &line, 120000));
  EXPECT_EQ(line, kOldAnswer);
  AwaitRequest(server, "/feed.rdf");
  std::string second;
  ASSERT_EQ(RunDriver(Host(dir, {"longest=8,1000", "H=1"}), &second), 0);
  std::string rest;
  EXPECT_EQ(FinishDriver(&first, 0, &rest), 0);
  long long firstLongest = std::stoll(rest);
  long long secondLongest = std::stoll(second);
  fprintf(stderr, "longest GetHeadline while the server takes 10 s: polling host %lld us, "
          "second host %lld us\n", firstLongest, secondLongest);
  EXPECT_LT(firstLongest, 1000000);
  EXPECT_LT(secondLongest, 1000000);
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
}

TEST(BackgroundRefresh, AtZeroTheCallDownloadsAsBefore) {
  HttpServer server;
  HttpReply slow;
  slow.body = kNewFeed;
  slow.stallMs = 300;
  server.Serve("/feed.rdf", slow);
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, "RefreshInBackground=0"));
  PlaceStaleCopy(dir);
  EXPECT_EQ(InModule(dir, {"H=1", "alone=0"}), std::string(kNewAnswer) + "\nalone\n");
}

}  // namespace

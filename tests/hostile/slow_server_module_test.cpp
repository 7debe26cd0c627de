// Slow and silent servers through the built module: one data call holds the lock no longer
// than its transfer time (here TransferTimeout=2) whatever the server does, and a failed
// refresh is not tried again by the next lookup or the next call.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const std::string kStaleFeed = Feed({{"Stale headline", "http://old/1"}});
const char kStaleAnswer[] = "Stale headline%lhttp://old/1";
const char kConnectionFailed[] = "ERROR: Internet connection failed.";
// Well above the 2 s limit and the start of a child, well below what the servers would take.
const double kBoundSeconds = 12;

struct Timed {
  std::string said;
  double seconds;
};

Timed TimedInModule(const ModuleDir& dir, const std::vector<std::string>& steps) {
  auto start = std::chrono::steady_clock::now();
  Timed t;
  t.said = InModule(dir, steps);
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return t;
}

void PlaceStaleCopy(const ModuleDir& dir) {
  std::string path = MakeCacheDir(dir) + "/World.rdf";
  WriteFile(path, kStaleFeed);
  SetLastWriteTime(path, RealFileTimeNow() - 120 * kTicksPerMinute);
}

TEST(SlowServer, ADripJustAboveTheStallLimitEndsAtTheDeadline) {
  HttpServer server;
  HttpReply drip;
  drip.body = Feed({{"Dripped", "http://d/"}}) + std::string(2000, ' ');
  drip.dripMs = 200;  // 5 bytes a second for minutes
  drip.dripBytes = 1;
  server.Serve("/feed.rdf", drip);
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}},
                         "TransferTimeout=2"));
  PlaceStaleCopy(dir);
  Timed t = TimedInModule(dir, {"H=1", "H=1"});
  EXPECT_EQ(t.said, std::string(kStaleAnswer) + "\n" + kStaleAnswer + "\n");
  EXPECT_LT(t.seconds, kBoundSeconds);
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
}

TEST(SlowServer, TheDeadlineCoversEveryRedirect) {
  HttpServer server;
  // Ten hops that each answer after 1.5 s: no single wait reaches a limit, the chain takes 15 s.
  for (int hop = 0; hop < 10; hop++) {
    HttpReply reply;
    reply.status = 302;
    reply.location = "/hop" + std::to_string(hop + 1);
    reply.stallMs = 1500;
    server.Serve("/hop" + std::to_string(hop), reply);
  }
  server.ServeBytes("/hop10", Feed({{"At the end", "http://e/"}}));
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/hop0")}}, "TransferTimeout=2"));
  PlaceStaleCopy(dir);
  Timed t = TimedInModule(dir, {"H=1"});
  EXPECT_EQ(t.said, std::string(kStaleAnswer) + "\n");
  EXPECT_LT(t.seconds, kBoundSeconds);
  EXPECT_EQ(server.Requests("/hop10"), 0);
}

TEST(SlowServer, ASilentServerCostsOneDeadlineThenAnswersAtOnce) {
  HttpServer server;
  server.ServeStall("/feed.rdf", 120000, kStaleFeed);
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}},
                         "TransferTimeout=2"));
  PlaceStaleCopy(dir);
  Timed t = TimedInModule(dir, {"H=1", "H=1", "T"});
  // The title lookup tried once; the link lookup and the second call used the stale copy.
  EXPECT_EQ(t.said, std::string(kStaleAnswer) + "\n" + kStaleAnswer + "\nWorld\n");
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  EXPECT_LT(t.seconds, kBoundSeconds);
}

TEST(SlowServer, AMissingCopyAnswersItsFailureAtOnceAfterOneTry) {
  HttpServer server;
  server.ServeStall("/feed.rdf", 120000, kStaleFeed);
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}},
                         "TransferTimeout=2"));
  Timed t = TimedInModule(dir, {"H=1", "H=1"});
  const std::string failed = std::string(kConnectionFailed) + "%l" + kConnectionFailed;
  EXPECT_EQ(t.said, failed + "\n" + failed + "\n");
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  EXPECT_LT(t.seconds, kBoundSeconds);
}

TEST(SlowServer, PictureAndFeedShareTheCallsTransferTime) {
  HttpServer server;
  HttpReply slowFeed;
  slowFeed.body = Feed({{"One", "http://a/1"}}, server.Url("/logo.png"));
  slowFeed.stallMs = 2100;
  server.Serve("/feed.rdf", slowFeed);
  server.ServeStall("/logo.png", 120000, "picture");
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}},
                         "TransferTimeout=3"));
  Timed t = TimedInModule(dir, {"I"});
  EXPECT_EQ(t.said, dir.cacheDir() + "/World.png\n");
  EXPECT_FALSE(FileExists(dir.cacheDir() + "/World.png"));
  // 2.1 s for the feed (0.9 s within its limit) left 0.9 s: not enough to start the picture.
  EXPECT_EQ(server.Requests("/logo.png"), 0);
  EXPECT_LT(t.seconds, kBoundSeconds);
}

TEST(SlowServer, APictureMayBeLargerThanAFeed) {
  HttpServer server;
  HttpReply big;
  big.body = std::string(9 << 20, 'p');
  big.noLength = true;
  server.Serve("/logo.png", big);
  server.ServeBytes("/feed.rdf", Feed({{"One", "http://a/1"}}, server.Url("/logo.png")));
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}}));
  std::string said = InModule(dir, {"I"});
  EXPECT_EQ(said, dir.cacheDir() + "/World.png\n");
  EXPECT_EQ(ReadFile(dir.cacheDir() + "/World.png").size(), big.body.size());
}

}  // namespace

// The background refresh's queue driven directly, one calling thread, against loopback
// servers: a download asked for twice is made once, its end is waited for once, a failure is
// held for the next ask without another attempt until the hold ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/bounded.h"
#include "fetch/refresher.h"
#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const unsigned kAwaitMs = 10000;  // an upper bound only: the wait ends when the download does

class RefresherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformStartup(), 0);
    TestClockSet(RealFileTimeNow());
    std::string lockName = "rdfticker-refresher-" + std::to_string(getpid());
    systemLock = NamedLockOpen(lockName.c_str());
    ASSERT_NE(systemLock, nullptr);
    FetcherInit(&options);
    CopyText(options.probeAddress, kAddressCapacity, server.Url("/").c_str());
    ASSERT_EQ(RefresherInit(refresher, &options), 0);
  }
  void TearDown() override {
    RefresherStop(refresher);
    delete refresher;
    if (systemLock) NamedLockClose(systemLock);
    PlatformShutdown();
  }
  // Asks as a data call does, under the system-wide lock.
  RefreshState Ask(const std::string& address, const std::string& target, TickerError* result) {
    if (NamedLockWait(systemLock, 5000) != kLockAcquired) return RefreshState::kNoWorker;
    RefreshState state = RefreshAsk(refresher, systemLock,
                                    {address.c_str(), target.c_str(), kFeedBodyLimit,
                                     FetchKind::kPlain},
                                    RefreshTurn::kFeed, result);
    NamedLockRelease(systemLock);
    return state;
  }

  HttpServer server;
  TempDir dir;
  NamedLock* systemLock = nullptr;
  Fetcher options = {};
  Refresher* refresher = new Refresher();
};

TEST_F(RefresherTest, ADownloadAskedTwiceIsMadeOnceAndAwaitedOnce) {
  const std::string body = Feed({{"Slow", "http://slow/"}});
  server.ServeStall("/slow.rdf", 60000, body);
  std::string target = dir / "slow.rdf";
  std::string address = server.Url("/slow.rdf");
  TickerError result = TickerError::kNone;
  ASSERT_EQ(Ask(address, target, &result), RefreshState::kWaiting);
  // Asked again while it is queued or running: still the one download.
  EXPECT_EQ(Ask(address, target, &result), RefreshState::kWaiting);
  server.EndStalls();
  ASSERT_EQ(RefreshAwait(refresher, target.c_str(), kAwaitMs, &result), RefreshState::kEnded);
  EXPECT_EQ(result, TickerError::kNone);
  EXPECT_EQ(ReadFile(target), body);
  EXPECT_EQ(server.Requests("/slow.rdf"), 1);
  EXPECT_EQ(RefreshCommits(refresher), 1u);
  // A second wait for the same download answers at once with how it ended.
  result = TickerError::kConnectionFailed;
  EXPECT_EQ(RefreshAwait(refresher, target.c_str(), kAwaitMs, &result), RefreshState::kEnded);
  EXPECT_EQ(result, TickerError::kNone);
  // A target never asked for is not waited for either.
  EXPECT_EQ(RefreshAwait(refresher, (dir / "other.rdf").c_str(), kAwaitMs, &result),
            RefreshState::kWaiting);
}

TEST_F(RefresherTest, AFailureIsHeldWithoutAnotherAttemptUntilTheHoldEnds) {
  ProbePort refusing;  // bound, not listening: the address's own connection fails
  std::string target = dir / "down.rdf";
  std::string address = refusing.Url() + "down.rdf";
  TickerError result = TickerError::kNone;
  ASSERT_EQ(Ask(address, target, &result), RefreshState::kWaiting);
  ASSERT_EQ(RefreshAwait(refresher, target.c_str(), kAwaitMs, &result), RefreshState::kEnded);
  EXPECT_EQ(result, TickerError::kConnectionFailed);
  EXPECT_FALSE(FileExists(target));
  refusing.Listen();  // from here on, an attempt would show as a connection

  TestClockAdvance(119 * static_cast<uint64_t>(kTicksPerSecond));
  result = TickerError::kNone;
  EXPECT_EQ(Ask(address, target, &result), RefreshState::kEnded);
  EXPECT_EQ(result, TickerError::kConnectionFailed);
  EXPECT_EQ(refusing.TakeConnections(), 0);
  // The hold has run out: the next ask queues a new attempt.
  TestClockAdvance(kTicksPerSecond);
  EXPECT_EQ(Ask(address, target, &result), RefreshState::kWaiting);
}

}  // namespace

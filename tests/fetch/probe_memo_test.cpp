// The connectivity probe and its two-minute memo, on the test clock, against a loopback port
// that counts the probes it receives.
#include <gtest/gtest.h>

#include "base/bounded.h"
#include "fetch/fetch.h"
#include "tests/fetch/fetch_records.h"
#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const FileTime kSecond = kTicksPerSecond;

class ProbeMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformStartup(), 0);
    ts = new FetchRecords();
    ASSERT_NE(ts, nullptr);
    TestClockSet(RealFileTimeNow());
    CopyText(ts->fetcher.probeAddress, kAddressCapacity, probe.Url().c_str());
  }
  void TearDown() override { delete ts; }

  ProbePort probe;
  FetchRecords* ts = nullptr;
};

TEST_F(ProbeMemoTest, OfflineAnswerIsKeptForTwoMinutes) {
  EXPECT_FALSE(ConnectionAvailable(&ts->fetcher));
  // The probe target comes up, but the memo still answers offline without asking.
  probe.Listen();
  TestClockAdvance(60 * kSecond);
  EXPECT_FALSE(ConnectionAvailable(&ts->fetcher));
  TestClockAdvance(59 * kSecond);
  EXPECT_FALSE(ConnectionAvailable(&ts->fetcher));
  EXPECT_EQ(probe.TakeConnections(), 0);
  TestClockAdvance(11 * kSecond);  // 130 s after the first probe
  EXPECT_TRUE(ConnectionAvailable(&ts->fetcher));
  EXPECT_EQ(probe.TakeConnections(), 1);
}

TEST_F(ProbeMemoTest, OfflineFetchFailsAtOnceWithinTheMemo) {
  HttpServer server;
  server.ServeBytes("/feed.rdf", Feed({{"A", "B"}}));
  TempDir dir;
  EXPECT_NE(FetchPlain(ts, (dir / "a.rdf").c_str(), server.Url("/feed.rdf").c_str()), TickerError::kNone);
  EXPECT_STREQ(ErrorText(ts->fetcher.lastFetchError), "ERROR: Internet connection failed.");
  probe.Listen();
  TestClockAdvance(60 * kSecond);
  EXPECT_NE(FetchPlain(ts, (dir / "a.rdf").c_str(), server.Url("/feed.rdf").c_str()), TickerError::kNone);
  EXPECT_EQ(probe.TakeConnections(), 0);
  EXPECT_EQ(server.TotalRequests(), 0);
  TestClockAdvance(70 * kSecond);
  EXPECT_EQ(FetchPlain(ts, (dir / "a.rdf").c_str(), server.Url("/feed.rdf").c_str()), TickerError::kNone);
  EXPECT_EQ(probe.TakeConnections(), 1);
}

TEST_F(ProbeMemoTest, OnlineFetchesWithinTwoMinutesProbeOnce) {
  probe.Listen();
  HttpServer server;
  server.ServeBytes("/feed.rdf", Feed({{"A", "B"}}));
  TempDir dir;
  const FileTime steps[] = {0, 30 * kSecond, 60 * kSecond, 29 * kSecond};  // up to +119 s
  for (FileTime step : steps) {
    TestClockAdvance(step);
    EXPECT_EQ(FetchPlain(ts, (dir / "a.rdf").c_str(), server.Url("/feed.rdf").c_str()), TickerError::kNone);
  }
  EXPECT_EQ(probe.TakeConnections(), 1);
  EXPECT_EQ(server.Requests("/feed.rdf"), 4);
  TestClockAdvance(1 * kSecond);  // exactly 120 s: the memo has run out
  EXPECT_EQ(FetchPlain(ts, (dir / "a.rdf").c_str(), server.Url("/feed.rdf").c_str()), TickerError::kNone);
  EXPECT_EQ(probe.TakeConnections(), 1);
}

TEST(ConnectedState, LoopbackProbeAddressCountsAsConnected) {
  // Whatever interfaces the machine has, a probe on this machine can only need loopback.
  const char* loopback[] = {"http://localhost:8080/", "http://127.0.0.1/", "http://127.1.2.3:99/x",
                            "http://[::1]:8080/", "https://LOCALHOST/"};
  for (const char* address : loopback) EXPECT_TRUE(NetConnectedState(address)) << address;
}

}  // namespace

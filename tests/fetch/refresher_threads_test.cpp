// The background refresh's queue from two calling threads at once, as a host with two threads
// drives it: each asks for its own copy and waits for it, round after round, while the one
// worker downloads both. Run under ThreadSanitizer (label "threads"), this is where a field of
// the queue touched outside its lock shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "base/bounded.h"
#include "fetch/refresher.h"
#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const int kRounds = 20;

TEST(RefresherThreads, TwoCallingThreadsShareTheQueueAndItsWorker) {
  ASSERT_EQ(PlatformStartup(), 0);
  TestClockSet(RealFileTimeNow());
  HttpServer server;
  server.ServeBytes("/a.rdf", Feed({{"A", "http://a/"}}));
  server.ServeBytes("/b.rdf", Feed({{"B", "http://b/"}}));
  TempDir dir;
  std::string lockName = "rdfticker-threads-" + std::to_string(getpid());
  NamedLock* systemLock = NamedLockOpen(lockName.c_str());
  ASSERT_NE(systemLock, nullptr);
  Fetcher* options = new Fetcher();
  FetcherInit(options);
  CopyText(options->probeAddress, kAddressCapacity, server.Url("/").c_str());
  Refresher* refresher = new Refresher();
  ASSERT_EQ(RefresherInit(refresher, options), 0);

  int ended[2] = {0, 0};
  auto caller = [&](int who) {
    std::string name = who == 0 ? "a" : "b";
    std::string target = dir / (name + ".rdf");
    std::string address = server.Url("/" + name + ".rdf");
    for (int round = 0; round < kRounds; round++) {
      TickerError result = TickerError::kNone;
      // As a data call asks: under the system-wide lock, which the wait lets go.
      if (NamedLockWait(systemLock, 5000) != kLockAcquired) continue;
      RefreshState asked = RefreshAsk(refresher, systemLock,
                                      {address.c_str(), target.c_str(), kFeedBodyLimit,
                                       FetchKind::kPlain},
                                      RefreshTurn::kFeed, &result);
      NamedLockRelease(systemLock);
      if (asked == RefreshState::kWaiting)
        asked = RefreshAwait(refresher, target.c_str(), 2000, &result);
      if (asked == RefreshState::kEnded && result == TickerError::kNone) ended[who]++;
    }
  };
  std::thread first(caller, 0), second(caller, 1);
  first.join();
  second.join();
  RefresherStop(refresher);

  // Every round's download ended well and was waited for by its own caller alone.
  EXPECT_EQ(ended[0], kRounds);
  EXPECT_EQ(ended[1], kRounds);
  EXPECT_EQ(server.Requests("/a.rdf"), kRounds);
  EXPECT_EQ(server.Requests("/b.rdf"), kRounds);
  EXPECT_EQ(ReadFile(dir / "a.rdf"), Feed({{"A", "http://a/"}}));
  EXPECT_EQ(ReadFile(dir / "b.rdf"), Feed({{"B", "http://b/"}}));
  EXPECT_EQ(TemporaryFilesIn(dir.path), 0);
  delete refresher;
  delete options;
  NamedLockClose(systemLock);
  PlatformShutdown();
}

}  // namespace

// The fetcher against servers that answer wrongly or too much, and its memo of failed
// downloads, on the test clock: which statuses replace a copy, the body bounds announced and
// unannounced, a full disk, and when a failed target is tried again.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/bounded.h"
#include "fetch/fetch.h"
#include "tests/fetch/fetch_records.h"
#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const FileTime kSecond = kTicksPerSecond;
const std::string kGood = Feed({{"New", "http://n/"}});

class HostileFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformStartup(), 0);
    ASSERT_NE(server.port(), 0);
    ts = new FetchRecords();
    ASSERT_NE(ts, nullptr);
    TestClockSet(RealFileTimeNow());
    CopyText(ts->fetcher.probeAddress, kAddressCapacity, server.Url("/").c_str());
    copy = dir / "copy.rdf";
    WriteFile(copy, "OLD COPY");
  }
  void TearDown() override { delete ts; }

  // 0 when the download succeeded, 1 when it failed.
  int Fetch(const std::string& address, int64_t limit = kFeedBodyLimit) {
    return FetchPlain(ts, copy.c_str(), address.c_str(), limit) == TickerError::kNone ? 0 : 1;
  }
  // Lets the memo of the last case run out, so each case is a download of its own.
  void NextCase() { TestClockAdvance(kFailureMemo + kSecond); }
  // No temporary file of a download stays in the folder.
  bool NoPartLeft() {
    DIR* folder = opendir(dir.path.c_str());
    bool clean = true;
    while (dirent* entry = folder ? readdir(folder) : nullptr)
      if (strstr(entry->d_name, "~part")) clean = false;
    if (folder) closedir(folder);
    return clean;
  }

  HttpServer server;
  TempDir dir;
  FetchRecords* ts = nullptr;
  std::string copy;
};

TEST_F(HostileFetchTest, OnlyTwoHundredAndTwoHundredThreeReplaceACopy) {
  const struct {
    int status;
    bool replaces;
  } cases[] = {{200, true}, {203, true}, {201, false}, {202, false}, {206, false},
               {204, false}, {304, false}, {404, false}, {500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    NextCase();
    WriteFile(copy, "OLD COPY");
    server.ServeBytes("/feed.rdf", kGood, c.status);
    EXPECT_EQ(Fetch(server.Url("/feed.rdf")), c.replaces ? 0 : 1);
    EXPECT_EQ(ReadFile(copy), c.replaces ? kGood : "OLD COPY");
    if (!c.replaces) {
      EXPECT_STREQ(ErrorText(ts->fetcher.lastFetchError), "ERROR: Internet connection failed.");
    }
    EXPECT_TRUE(NoPartLeft());
  }
}

TEST_F(HostileFetchTest, BodiesOverTheBoundAreRefusedAnnouncedOrNot) {
  const int64_t limit = 64 * 1024;
  const std::string exact(limit, 'x');
  const std::string over(limit + 1, 'x');
  const struct {
    const char* name;
    HttpReply reply;
    bool stored;
  } cases[] = {
      {"exactly the bound, announced", [&] { HttpReply r; r.body = exact; return r; }(), true},
      {"exactly the bound, unannounced",
       [&] { HttpReply r; r.body = exact; r.noLength = true; return r; }(), true},
      {"one byte over, announced", [&] { HttpReply r; r.body = over; return r; }(), false},
      {"one byte over, unannounced",
       [&] { HttpReply r; r.body = over; r.noLength = true; return r; }(), false},
      // Refused on the announcement alone: not a byte of the body is taken.
      {"announces 2 GB, sends little",
       [&] { HttpReply r; r.body = kGood; r.announce = 2LL << 30; return r; }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    WriteFile(copy, "OLD COPY");
    server.Serve("/big", c.reply);
    EXPECT_EQ(Fetch(server.Url("/big"), limit), c.stored ? 0 : 1);
    EXPECT_EQ(ReadFile(copy), c.stored ? c.reply.body : "OLD COPY");
    EXPECT_TRUE(NoPartLeft());
  }
}

TEST_F(HostileFetchTest, TheBoundsAreEightMebibytesForAFeedAndSixteenForAPicture) {
  HttpReply nine;
  nine.body = std::string(9 << 20, 'p');
  nine.noLength = true;
  server.Serve("/nine", nine);
  EXPECT_EQ(Fetch(server.Url("/nine")), 1);
  EXPECT_EQ(ReadFile(copy), "OLD COPY");
  NextCase();
  EXPECT_EQ(Fetch(server.Url("/nine"), kPictureBodyLimit), 0);
  EXPECT_EQ(ReadFile(copy).size(), nine.body.size());
  HttpReply seventeen;
  seventeen.body = std::string(17 << 20, 'p');
  server.Serve("/seventeen", seventeen);
  EXPECT_EQ(Fetch(server.Url("/seventeen"), kPictureBodyLimit), 1);
  EXPECT_EQ(ReadFile(copy).size(), nine.body.size());
}

TEST_F(HostileFetchTest, AFailedWriteIsAWriteError) {
  // /dev/full takes the bytes and fails at the flush: what a full disk does.
  OutputFile* file = OutputFileCreate("/dev/full");
  ASSERT_NE(file, nullptr);
  HttpReply reply;
  reply.body = std::string(200000, 'x');
  server.Serve("/feed.rdf", reply);
  NetHandle* session = NetOpenSession(kUserAgent, 0, 0, 0);
  NetHandle* request = NetOpenAddress(session, server.Url("/feed.rdf").c_str());
  ASSERT_NE(request, nullptr);
  size_t copied = 0;
  EXPECT_EQ(CopyResponse(&ts->fetcher, request, file, kFeedBodyLimit, &copied),
            CopyResult::kWriteFailed);
  OutputFileClose(file);
  NetClose(request);
  NetClose(session);
}

TEST_F(HostileFetchTest, AFailedDownloadIsNotTriedAgainForTwoMinutes) {
  server.ServeBytes("/feed.rdf", "<html>down</html>", 503, "text/html");
  const std::string address = server.Url("/feed.rdf");
  EXPECT_EQ(Fetch(address), 1);
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  server.ServeBytes("/feed.rdf", kGood);
  // Within the memo: at once, with the same message, whatever the server would answer now.
  const FileTime steps[] = {0, 60 * kSecond, 59 * kSecond};
  for (FileTime step : steps) {
    TestClockAdvance(step);
    ts->fetcher.lastFetchError = TickerError::kNone;
    EXPECT_EQ(Fetch(address), 1);
    EXPECT_STREQ(ErrorText(ts->fetcher.lastFetchError), "ERROR: Internet connection failed.");
  }
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  // Another address for the same file (the settings changed) is a download of its own.
  server.ServeBytes("/other.rdf", "<html>down</html>", 503, "text/html");
  EXPECT_EQ(Fetch(server.Url("/other.rdf")), 1);
  EXPECT_EQ(server.Requests("/other.rdf"), 1);
  // 120 s after the failure it is tried again, and a success ends the memo.
  TestClockAdvance(1 * kSecond);
  EXPECT_EQ(Fetch(address), 0);
  EXPECT_EQ(ReadFile(copy), kGood);
  EXPECT_EQ(Fetch(address), 0);
  EXPECT_EQ(server.Requests("/feed.rdf"), 3);
}

TEST_F(HostileFetchTest, DeletingTheFileEndsTheMemo) {
  server.ServeBytes("/feed.rdf", "", 500);
  const std::string address = server.Url("/feed.rdf");
  EXPECT_EQ(Fetch(address), 1);
  EXPECT_EQ(Fetch(address), 1);
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  unlink(copy.c_str());
  server.ServeBytes("/feed.rdf", kGood);
  EXPECT_EQ(Fetch(address), 0);
  EXPECT_EQ(server.Requests("/feed.rdf"), 2);
}

TEST_F(HostileFetchTest, OneDataCallTriesEachTargetOnce) {
  server.ServeBytes("/feed.rdf", kGood);
  const std::string address = server.Url("/feed.rdf");
  FetchCall call;
  ts->call = &call;
  BeginDataCall(&ts->fetcher, &call);
  EXPECT_EQ(Fetch(address), 0);
  EXPECT_EQ(Fetch(address), 0);  // a negative DownloadInterval would ask for it again
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  BeginDataCall(&ts->fetcher, &call);
  EXPECT_EQ(Fetch(address), 0);
  EXPECT_EQ(server.Requests("/feed.rdf"), 2);
}

TEST_F(HostileFetchTest, TheMemoIsAFixedTableThatForgetsTheOldest) {
  server.ServeBytes("/feed.rdf", "", 500);
  const std::string address = server.Url("/feed.rdf");
  std::vector<std::string> targets;
  for (size_t i = 0; i <= kFetchMemoEntries; i++) targets.push_back(dir / ("t" + std::to_string(i)));
  for (const std::string& t : targets) {
    TestClockAdvance(kSecond);
    EXPECT_NE(FetchPlain(ts, t.c_str(), address.c_str()), TickerError::kNone);
  }
  int before = server.Requests("/feed.rdf");
  // The newest are remembered; the first was replaced and, without the refresh record that
  // remembers it for every process, is tried again.
  EXPECT_NE(FetchPlain(ts, targets.back().c_str(), address.c_str()), TickerError::kNone);
  EXPECT_EQ(server.Requests("/feed.rdf"), before);
  unlink((targets.front() + ".~tags").c_str());
  EXPECT_NE(FetchPlain(ts, targets.front().c_str(), address.c_str()), TickerError::kNone);
  EXPECT_EQ(server.Requests("/feed.rdf"), before + 1);
}

TEST_F(HostileFetchTest, ACallsDownloadsShareOneTransferTime) {
  server.ServeBytes("/feed.rdf", kGood);
  ts->fetcher.transferTimeout = 10;
  FetchCall call;
  ts->call = &call;
  BeginDataCall(&ts->fetcher, &call);
  call.spent = 9500 * kTicksPerMillisecond;  // 9.5 s of this call's transfer time already used
  EXPECT_EQ(Fetch(server.Url("/feed.rdf")), 1);
  EXPECT_STREQ(ErrorText(ts->fetcher.lastFetchError), "ERROR: Internet connection failed.");
  EXPECT_EQ(server.Requests("/feed.rdf"), 0);
  BeginDataCall(&ts->fetcher, &call);
  EXPECT_EQ(Fetch(server.Url("/feed.rdf")), 0);
}

}  // namespace

// FetchToFile over the real internet layer against the loopback server: what replaces a cached
// copy, what must leave it alone, and what the server gets to see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "base/bounded.h"
#include "fetch/fetch.h"
#include "tests/fetch/fetch_records.h"
#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const FileTime kTwoHours = 120 * kTicksPerMinute;

// Each test gets its own loopback server, folder and fetcher records. Fetch says only whether a
// download succeeded; the kind of failure is read afterwards from fetcher.lastFetchError.
class FetchToFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformStartup(), 0);
    ASSERT_NE(server.port(), 0);
    ts = new FetchRecords();
    ASSERT_NE(ts, nullptr);
    TestClockSet(RealFileTimeNow());
    // The connection check asks this same server, so a fetch gets past it without any outside
    // host.
    CopyText(ts->fetcher.probeAddress, kAddressCapacity, server.Url("/").c_str());
  }
  void TearDown() override { delete ts; }

  // 0 when the download succeeded, 1 when it failed.
  int Fetch(const std::string& path, const std::string& address) {
    return FetchPlain(ts, path.c_str(), address.c_str()) == TickerError::kNone ? 0 : 1;
  }

  HttpServer server;
  TempDir dir;
  FetchRecords* ts = nullptr;
};

// Bytes that are not text, longer than the adapter's buffer and many transfer chunks.
std::string LargeBody() {
  std::string body;
  // The factor 7 runs through all 256 byte values, zero included, and i / 4096 shifts the pattern
  // by one in each 4,096-byte block: byte 0 is 0, byte 4096 is 28,673 & 0xff = 1. No two whole
  // blocks are alike, so a lost or repeated one shows in the comparison.
  for (int i = 0; i < 300000; i++) body += static_cast<char>((i * 7 + i / 4096) & 0xff);
  return body;
}

struct GoodCase {
  const char* name;
  std::function<std::string(HttpServer&, const std::string& body)> script;  // answers the address
  std::string body;
};

TEST_F(FetchToFileTest, CompleteSuccessfulBodyReplacesTheCopyAndIsLoaded) {
  const std::string feed = Feed({{"New", "http://n/"}});
  const GoodCase cases[] = {
      {"plain 200",
       [](HttpServer& s, const std::string& body) {
         s.ServeBytes("/feed.rdf", body);
         return s.Url("/feed.rdf");
       },
       feed},
      {"redirects followed, their own bodies dropped",
       [](HttpServer& s, const std::string& body) {
         HttpReply moved;
         moved.status = 301;
         moved.location = "/step2";
         // If the body of a redirect were written out, this text would turn up in the copy and the
         // comparison would fail.
         moved.body = "MOVED-BODY";
         s.Serve("/step1", moved);
         s.Redirect("/step2", s.Url("/final.rdf"), 307);
         s.ServeBytes("/final.rdf", body);
         return s.Url("/step1");
       },
       feed},
      {"large binary body",
       [](HttpServer& s, const std::string& body) {
         s.ServeBytes("/logo.png", body, 200, "image/png");
         return s.Url("/logo.png");
       },
       LargeBody()},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target = dir / "copy.rdf";
    WriteFile(target, "OLD");
    // Set after the write, which itself brings the time up to now. The last check of the round
    // then tells a replaced copy from an untouched one.
    SetLastWriteTime(target, RealFileTimeNow() - kTwoHours);
    std::string address = c.script(server, c.body);

    ASSERT_EQ(Fetch(target, address), 0);
    EXPECT_EQ(ReadFile(target), c.body);
    EXPECT_EQ(TemporaryFilesIn(FolderOf(target)), 0);
    EXPECT_STREQ(ts->store.loadedPath, target.c_str());
    // The store is expected to hold at most kCacheTextCapacity - 1 bytes of a copy, so a longer
    // body is compared only by its beginning. The explicit length makes zero bytes count too.
    size_t loaded = std::min(c.body.size(), kCacheTextCapacity - 1);
    EXPECT_EQ(std::string(ts->store.cacheText, loaded), c.body.substr(0, loaded));
    FileTime written = 0;
    ASSERT_EQ(FileLastWriteTime(target.c_str(), &written), 0);
    EXPECT_GT(written, RealFileTimeNow() - kTicksPerMinute);
  }
}

TEST_F(FetchToFileTest, SendsTheUserAgent) {
  server.ServeBytes("/feed.rdf", Feed({{"A", "B"}}));
  ASSERT_EQ(Fetch(dir / "copy.rdf", server.Url("/feed.rdf")), 0);
  EXPECT_EQ(server.LastHeader("/feed.rdf", "User-Agent"), "Tesselor RDF Ticker");
}

struct BadCase {
  const char* name;
  std::function<std::string(HttpServer&)> script;  // answers the address to fetch
};

// None of these may replace or create the copy: the target keeps its bytes and its write time,
// no temporary file stays behind, and the failure reads as a connection failure.
TEST_F(FetchToFileTest, BrokenDownloadsLeaveTheCopyAlone) {
  const std::string good = Feed({{"Good", "http://g/"}});
  WriteFile(dir / "secret.rdf", "SECRET LOCAL FILE");
  ProbePort refusing;  // bound, not listening
  const std::string secretUrl = "file://" + (dir / "secret.rdf");
  const BadCase cases[] = {
      {"server error page",
       [&](HttpServer& s) {
         s.ServeBytes("/feed.rdf", "<html>Internal error</html>", 500, "text/html");
         return s.Url("/feed.rdf");
       }},
      {"not found", [](HttpServer& s) { return s.Url("/nothing-here.rdf"); }},
      {"body cut off halfway",
       [&](HttpServer& s) {
         s.ServeCut("/feed.rdf", good, static_cast<long>(good.size() / 2));
         return s.Url("/feed.rdf");
       }},
      {"empty body",
       [](HttpServer& s) {
         s.ServeBytes("/feed.rdf", "");
         return s.Url("/feed.rdf");
       }},
      {"stall longer than the time-out",
       [&](HttpServer& s) {
         s.ServeStall("/feed.rdf", 60000, good);
         return s.Url("/feed.rdf");
       }},
      {"redirect to a local file",
       [&](HttpServer& s) {
         s.Redirect("/feed.rdf", secretUrl);
         return s.Url("/feed.rdf");
       }},
      {"redirect loop", [](HttpServer& s) {
         s.Redirect("/loop", "/loop");
         return s.Url("/loop");
       }},
      {"local file address", [&](HttpServer&) { return secretUrl; }},
      {"another protocol",
       [](HttpServer& s) { return "ftp://127.0.0.1:" + std::to_string(s.port()) + "/feed.rdf"; }},
      {"nothing listening", [&](HttpServer&) { return refusing.Url() + "feed.rdf"; }},
      {"not an address", [](HttpServer&) { return std::string("no address at all"); }},
  };
  // Keeps the stalled case short; one fetcher serves every round, so the limit applies to the
  // whole table.
  ts->fetcher.stallTimeout = 1;
  const FileTime old = RealFileTimeNow() - kTwoHours;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string address = c.script(server);
    std::string stale = dir / "stale.rdf";
    std::string absent = dir / "absent.rdf";
    WriteFile(stale, "OLD COPY");
    SetLastWriteTime(stale, old);
    // Emptied first, so that the check at the end of the round shows that neither fetch loaded
    // anything.
    ts->store.loadedPath[0] = '\0';

    // One fetch has a copy to lose, the other has none. The second goes out although the first has
    // just failed: FetchToFile does not apply the failure hold, as the request count for /loop
    // confirms.
    EXPECT_EQ(Fetch(stale, address), 1);
    EXPECT_STREQ(ErrorText(ts->fetcher.lastFetchError), "ERROR: Internet connection failed.");
    EXPECT_EQ(Fetch(absent, address), 1);

    EXPECT_EQ(ReadFile(stale), "OLD COPY");
    FileTime written = 0;
    ASSERT_EQ(FileLastWriteTime(stale.c_str(), &written), 0);
    EXPECT_EQ(written / kTicksPerSecond, old / kTicksPerSecond);
    EXPECT_FALSE(FileExists(absent));
    EXPECT_EQ(TemporaryFilesIn(dir.path), 0);
    EXPECT_STREQ(ts->store.loadedPath, "");
  }
  // Each of the two fetches followed the loop only as far as the limit of 10 redirects.
  EXPECT_EQ(server.Requests("/loop"), 2 * 11);
}

// Neither a path in a missing folder nor an empty path can be written, yet the request count still
// rises by one: the write error does not spare the server the request.
TEST_F(FetchToFileTest, UnwritableTargetIsAWriteErrorAfterTheRequest) {
  server.ServeBytes("/feed.rdf", Feed({{"A", "B"}}));
  const std::string targets[] = {dir / "no-such-dir/copy.rdf", ""};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    int before = server.Requests("/feed.rdf");
    EXPECT_EQ(Fetch(target, server.Url("/feed.rdf")), 1);
    EXPECT_STREQ(ErrorText(ts->fetcher.lastFetchError), "ERROR(2): Write error.");
    EXPECT_EQ(server.Requests("/feed.rdf"), before + 1);
  }
}

TEST_F(FetchToFileTest, ProxyFromTheEnvironmentCarriesTheRequest) {
  // The server stands in for a proxy: it receives the absolute address as the target.
  server.ServeBytes("http://feeds.invalid/news.rdf", Feed({{"Proxied", "http://p/"}}));
  const char* saved[] = {"no_proxy", "NO_PROXY"};
  // These variables can exempt hosts from the proxy, which would send the request to feeds.invalid
  // directly. That name is reserved and never resolves, so the feed can only arrive through the
  // server.
  for (const char* name : saved) unsetenv(name);
  setenv("http_proxy", server.Url("").c_str(), 1);
  int result = Fetch(dir / "copy.rdf", "http://feeds.invalid/news.rdf");
  // Cleared before the first assertion, since a failed ASSERT returns at once and would leave the
  // proxy set for later tests in this process.
  unsetenv("http_proxy");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadFile(dir / "copy.rdf"), Feed({{"Proxied", "http://p/"}}));
}

}  // namespace

// Conditional refreshes through the built module against a loopback server: with ModernFeeds=1
// a refresh sends the validators of the response that produced the copy, a 304 keeps the
// copy's bytes and makes it fresh, a changed body replaces copy and validators, a server
// without validators gets plain requests, and compressed bodies are stored decoded. With
// ModernFeeds=0 the requests stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>

#include "tests/support/http_server.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_support.h"

namespace {

const FileTime kTwoHours = 120 * kTicksPerMinute;

std::string Feed(const std::string& title) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>C</title><item><title>" +
         title + "</title><link>http://x.example/1</link></item></channel></rss>";
}

HttpReply Reply(int status, const std::string& body, const std::string& headers) {
  HttpReply reply;
  reply.status = status;
  reply.body = body;
  reply.headers = headers;
  return reply;
}

struct Site {
  HttpServer server;
  ModuleDir dir;
  explicit Site(int modern) : dir(Settings(modern, "/feed.rss")) {}
  std::string Settings(int modern, const std::string& feedPath) const {
    return "[Ticker Options]\nNumStreams=1\nChangeEvery=100000\nDownloadInterval=60\n"
           "ModernFeeds=" + std::to_string(modern) + "\nProbeAddress=" + server.Url("/") +
           "\n[Feed List]\nfeed1=World|" + server.Url(feedPath) + "\n";
  }
  // Points the feed World at another path of the server, its name and copy kept.
  void MoveFeed(const std::string& feedPath) { WriteFile(dir.settings, Settings(1, feedPath)); }
  std::string copy() const { return dir.cacheDir() + "/World.rdf"; }
  std::string validators() const { return copy() + ".~tags"; }
  std::string Field(const char* name) const { return RefreshRecordField(copy(), name); }
  std::string Headline() { return InModule(dir, {"H=1"}); }
  // Makes the copy two hours old, so the next lookup refreshes it.
  void Age() { SetLastWriteTime(copy(), RealFileTimeNow() - kTwoHours); }
  std::string Sent(const char* header, const std::string& path = "/feed.rss") const {
    return server.LastHeader(path, header);
  }
};

FileTime WriteTimeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return (11644473600ULL + static_cast<FileTime>(st.st_mtim.tv_sec)) * kTicksPerSecond;
}

const char kValidators[] = "ETag: \"v1\"\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n";

TEST(ConditionalRefresh, NotModifiedKeepsTheBytesAndRefreshesTheTime) {
  Site site(1);
  site.server.Serve("/feed.rss", Reply(200, Feed("First"), kValidators));
  EXPECT_EQ(site.Headline(), "First%lhttp://x.example/1\n");
  EXPECT_EQ(site.Sent("If-None-Match"), "");  // nothing to be conditional on yet
  EXPECT_NE(site.Sent("Accept-Encoding"), "");
  EXPECT_EQ(site.Field("Address"), site.server.Url("/feed.rss"));
  EXPECT_EQ(site.Field("ETag"), "\"v1\"");
  EXPECT_EQ(site.Field("Last-Modified"), "Mon, 01 Jan 2024 00:00:00 GMT");

  site.Age();
  FileTime aged = WriteTimeOf(site.copy());
  site.server.Serve("/feed.rss", Reply(304, "", ""));
  EXPECT_EQ(site.Headline(), "First%lhttp://x.example/1\n");
  EXPECT_EQ(site.server.Requests("/feed.rss"), 2);
  EXPECT_EQ(site.Sent("If-None-Match"), "\"v1\"");
  EXPECT_EQ(site.Sent("If-Modified-Since"), "Mon, 01 Jan 2024 00:00:00 GMT");
  EXPECT_EQ(ReadFile(site.copy()), Feed("First"));
  EXPECT_GT(WriteTimeOf(site.copy()), aged + kTwoHours / 2);  // fresh from now
  // Fresh again: the next lookup makes no request at all.
  EXPECT_EQ(site.Headline(), "First%lhttp://x.example/1\n");
  EXPECT_EQ(site.server.Requests("/feed.rss"), 2);
}

TEST(ConditionalRefresh, AChangedBodyReplacesCopyAndValidators) {
  Site site(1);
  site.server.Serve("/feed.rss", Reply(200, Feed("First"), kValidators));
  site.Headline();
  site.Age();
  site.server.Serve("/feed.rss", Reply(200, Feed("Second"), "ETag: \"v2\"\r\n"));
  EXPECT_EQ(site.Headline(), "Second%lhttp://x.example/1\n");
  EXPECT_EQ(site.Sent("If-None-Match"), "\"v1\"");
  EXPECT_EQ(site.Field("ETag"), "\"v2\"");
  EXPECT_EQ(site.Field("Last-Modified"), "");
  site.Age();
  site.server.Serve("/feed.rss", Reply(304, "", ""));
  EXPECT_EQ(site.Headline(), "Second%lhttp://x.example/1\n");
  EXPECT_EQ(site.Sent("If-None-Match"), "\"v2\"");
  EXPECT_EQ(site.Sent("If-Modified-Since"), "");
}

TEST(ConditionalRefresh, AServerWithoutValidatorsGetsPlainRequests) {
  Site site(1);
  site.server.Serve("/feed.rss", Reply(200, Feed("First"), kValidators));
  site.Headline();
  site.Age();
  // The copy is replaced by a response without validators: the old ones go with the old copy.
  site.server.Serve("/feed.rss", Reply(200, Feed("Plain"), ""));
  EXPECT_EQ(site.Headline(), "Plain%lhttp://x.example/1\n");
  EXPECT_EQ(site.Field("ETag"), "");
  EXPECT_EQ(site.Field("Last-Modified"), "");
  site.Age();
  EXPECT_EQ(site.Headline(), "Plain%lhttp://x.example/1\n");
  EXPECT_EQ(site.server.Requests("/feed.rss"), 3);
  EXPECT_EQ(site.Sent("If-None-Match"), "");
  EXPECT_EQ(site.Sent("If-Modified-Since"), "");
}

// The user points the feed at another address under the same name: the old copy's validators
// are not the new server's to answer 304 to, so the request is plain; the new server's
// validators serve its own address from then on.
TEST(ConditionalRefresh, ValidatorsOfAnotherAddressAreNotSent) {
  Site site(1);
  site.server.Serve("/feed.rss", Reply(200, Feed("Old"), kValidators));
  EXPECT_EQ(site.Headline(), "Old%lhttp://x.example/1\n");
  site.MoveFeed("/moved.rss");
  site.Age();
  site.server.Serve("/moved.rss", Reply(200, Feed("New"), "ETag: \"n1\"\r\n"));
  EXPECT_EQ(site.Headline(), "New%lhttp://x.example/1\n");
  EXPECT_EQ(site.Sent("If-None-Match", "/moved.rss"), "");
  EXPECT_EQ(site.Sent("If-Modified-Since", "/moved.rss"), "");
  site.Age();
  site.server.Serve("/moved.rss", Reply(304, "", ""));
  EXPECT_EQ(site.Headline(), "New%lhttp://x.example/1\n");
  EXPECT_EQ(site.Sent("If-None-Match", "/moved.rss"), "\"n1\"");

  // Back to the first address, whose server would answer 304 to anything: a plain request,
  // and the 304 renews nothing.
  site.MoveFeed("/feed.rss");
  site.Age();
  FileTime aged = WriteTimeOf(site.copy());
  site.server.Serve("/feed.rss", Reply(304, "", ""));
  EXPECT_EQ(site.Headline(), "New%lhttp://x.example/1\n");
  EXPECT_EQ(site.server.Requests("/feed.rss"), 2);
  EXPECT_EQ(site.Sent("If-None-Match"), "");
  EXPECT_EQ(site.Sent("If-Modified-Since"), "");
  EXPECT_EQ(WriteTimeOf(site.copy()), aged);
}

// A record is sent back only when it is one this module wrote for this address with values a
// server could have sent; any other makes the request plain (and a record holding a line break
// could otherwise put a header of its own into the request).
TEST(ConditionalRefresh, ARecordThatIsNotWhollyUsableIsIgnored) {
  Site site(1);
  site.server.Serve("/feed.rss", Reply(200, Feed("First"), ""));
  site.Headline();
  const std::string address = "Address: " + site.server.Url("/feed.rss") + "\n";
  struct {
    const char* label;
    std::string record;
    std::string sent;  // the If-None-Match expected
  } cases[] = {
      {"whole record for this address", address + "ETag: \"v1\"\nLast-Modified: \n", "\"v1\""},
      {"no address (an older module's record)", "ETag: \"v1\"\nLast-Modified: \n", ""},
      {"another address", "Address: http://elsewhere.example/feed.rss\nETag: \"v1\"\n", ""},
      {"address as a prefix", "Address: " + site.server.Url("/feed") + "\nETag: \"v1\"\n", ""},
      {"carriage return in the ETag", address + "ETag: \"x\"\rX-Injected: yes\n", ""},
      {"control byte in Last-Modified", address + "ETag: \"v1\"\nLast-Modified: a\x1b[2Jb\n", ""},
      {"byte beyond ASCII", address + "ETag: \"v\xc3\xa9\"\n", ""},
      {"value of 256 bytes", address + "ETag: " + std::string(256, 'e') + "\n", ""},
      {"value of 255 bytes", address + "ETag: " + std::string(255, 'e') + "\n",
       std::string(255, 'e')},
      {"cut short", address + "ETag: \"v1\"", ""},
      {"NUL inside", address + std::string("ETag: \"v1\"\0\n", 12), ""},
  };
  for (const auto& c : cases) {
    WriteFile(site.validators(), c.record);
    site.Age();
    site.server.Serve("/feed.rss", Reply(200, Feed("First"), ""));
    EXPECT_EQ(site.Headline(), "First%lhttp://x.example/1\n") << c.label;
    EXPECT_EQ(site.Sent("If-None-Match"), c.sent) << c.label;
    EXPECT_EQ(site.Sent("X-Injected"), "") << c.label;
  }
}

TEST(ConditionalRefresh, ANotModifiedWithoutConditionsOrCopyIsAFailure) {
  Site site(1);
  // A stray validators file, but no copy: the request is plain, and a 304 is no feed.
  mkdir(site.dir.cacheDir().c_str(), 0700);
  WriteFile(site.validators(), "ETag: \"v1\"\n");
  site.server.Serve("/feed.rss", Reply(304, "", ""));
  EXPECT_EQ(site.Headline(),
            "ERROR: Internet connection failed.%lERROR: Internet connection failed.\n");
  EXPECT_EQ(site.Sent("If-None-Match"), "");
  EXPECT_FALSE(FileExists(site.copy()));
}

std::string Gzip(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(ConditionalRefresh, ACompressedBodyIsStoredDecoded) {
  Site site(1);
  std::string feed = Feed("Squeezed") + std::string(5000, ' ');
  site.server.Serve("/feed.rss", Reply(200, Gzip(feed), "Content-Encoding: gzip\r\n"));
  EXPECT_EQ(site.Headline(), "Squeezed%lhttp://x.example/1\n");
  EXPECT_EQ(ReadFile(site.copy()), feed);
}

TEST(ConditionalRefresh, SwitchedOffTheRequestsStayPlain) {
  Site site(0);
  site.server.Serve("/feed.rss", Reply(200, Feed("First"), kValidators));
  EXPECT_EQ(site.Headline(), "First%lhttp://x.example/1\n");
  EXPECT_EQ(site.Field("ETag"), "");  // the plain reading keeps none
  site.Age();
  WriteFile(site.validators(), "ETag: \"v1\"\n");  // even a record left by a modern run
  site.server.Serve("/feed.rss", Reply(304, "", ""));
  site.Headline();
  EXPECT_EQ(site.Sent("If-None-Match"), "");
  EXPECT_EQ(site.Sent("Accept-Encoding"), "");
}

}  // namespace

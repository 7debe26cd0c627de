// The refresh-on-demand rule through the built module: missing, stale and fresh copies, against
// a loopback server that answers well or badly, or a probe that finds the machine offline.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const FileTime kTwoHours = 120 * kTicksPerMinute;
const std::string kStaleFeed = Feed({{"Stale headline", "http://old/1"}});
const std::string kNewFeed = Feed({{"New headline", "http://new/1"}});
const char kConnectionFailed[] = "ERROR: Internet connection failed.";

// Places feed World's copy in the cache of dir, written two hours ago; answers its path.
std::string PlaceStaleCopy(const ModuleDir& dir, FileTime* writtenAt) {
  std::string path = MakeCacheDir(dir) + "/World.rdf";
  WriteFile(path, kStaleFeed);
  *writtenAt = RealFileTimeNow() - kTwoHours;
  SetLastWriteTime(path, *writtenAt);
  return path;
}

std::string Headline(const ModuleDir& dir) {
  return InModule(dir, {"H=1"});
}

// Whole seconds of the last-write time of path, in the same count as FileTime / kTicksPerSecond.
FileTime WriteTimeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return 11644473600ULL + static_cast<FileTime>(st.st_mtim.tv_sec);
}

TEST(Refresh, MissingCopyOfflineAnswersTheConnectionFailure) {
  ProbePort offline;
  HttpServer server;
  server.ServeBytes("/feed.rdf", kNewFeed);
  ModuleDir dir(Settings(offline.Url(), {{"World", server.Url("/feed.rdf")}}));
  std::string said = InModule(dir, {"H=1", "I"});
  EXPECT_EQ(said, std::string(kConnectionFailed) + "%l" + kConnectionFailed + "\n" +
                      kConnectionFailed + "\n");
  EXPECT_EQ(server.TotalRequests(), 0);
  EXPECT_EQ(offline.TakeConnections(), 0);
}

TEST(Refresh, MissingCopyWithUnusableCacheDirectoryIsAWriteError) {
  HttpServer server;
  server.ServeBytes("/feed.rdf", kNewFeed);
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}}));
  // A file where the cache directory should be: it can be neither used nor created.
  WriteFile(dir.cacheDir(), "not a directory");
  EXPECT_EQ(Headline(dir), "ERROR(2): Write error.%lERROR(2): Write error.\n");
  // The connection was opened before the write failed; the link lookup remembered the failure.
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
}

TEST(Refresh, StaleCopyOfflineIsUsedAsItIs) {
  ProbePort offline;
  ModuleDir dir(Settings(offline.Url(), {{"World", "http://127.0.0.1:9/feed.rdf"}}));
  FileTime written;
  std::string path = PlaceStaleCopy(dir, &written);
  EXPECT_EQ(Headline(dir), "Stale headline%lhttp://old/1\n");
  EXPECT_EQ(WriteTimeOf(path), written / kTicksPerSecond);
}

TEST(Refresh, FreshCopyMakesNoRequest) {
  HttpServer server;
  server.ServeBytes("/feed.rdf", kNewFeed);
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}}));
  std::string path = MakeCacheDir(dir) + "/World.rdf";
  WriteFile(path, kStaleFeed);  // written just now
  std::string said = InModule(dir, {"H=1", "I"});
  EXPECT_EQ(said, "Stale headline%lhttp://old/1\nNO IMAGE FOUND\n");
  EXPECT_EQ(server.TotalRequests(), 0);
}

TEST(Refresh, StaleCopyIsReplacedByACompleteDownload) {
  HttpServer server;
  server.ServeBytes("/feed.rdf", kNewFeed);
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}}));
  FileTime written;
  std::string path = PlaceStaleCopy(dir, &written);
  EXPECT_EQ(Headline(dir), "New headline%lhttp://new/1\n");
  EXPECT_EQ(ReadFile(path), kNewFeed);
  EXPECT_GT(WriteTimeOf(path), written / kTicksPerSecond);
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
}

struct BrokenRefresh {
  const char* name;
  std::function<void(HttpServer&)> script;  // how /feed.rdf answers
};

TEST(Refresh, StaleCopySurvivesABrokenRefresh) {
  const BrokenRefresh cases[] = {
      {"server error",
       [](HttpServer& s) { s.ServeBytes("/feed.rdf", "<html>oops</html>", 500, "text/html"); }},
      {"body cut off",
       [](HttpServer& s) { s.ServeCut("/feed.rdf", kNewFeed, static_cast<long>(kNewFeed.size() / 2)); }},
      {"stalled", [](HttpServer& s) { s.ServeStall("/feed.rdf", 60000, kNewFeed); }},
      {"redirect to a local file",
       [](HttpServer& s) { s.Redirect("/feed.rdf", "file:///etc/hostname"); }},
  };
  for (const BrokenRefresh& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    c.script(server);
    ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}},
                           "StallTimeout=1\n"));
    FileTime written;
    std::string path = PlaceStaleCopy(dir, &written);
    EXPECT_EQ(Headline(dir), "Stale headline%lhttp://old/1\n");
    EXPECT_EQ(ReadFile(path), kStaleFeed);
    EXPECT_EQ(WriteTimeOf(path), written / kTicksPerSecond);
    EXPECT_EQ(TemporaryFilesIn(FolderOf(path)), 0);
    // Still stale, but the link lookup remembered the failed refresh rather than wait again.
    EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  }
}

// An empty ProbeAddress turns the connectivity check off: the download is tried without it (this
// platform keeps no connected state of its own). A probe address that refuses connections
// still keeps the download from being tried.
TEST(Refresh, EmptyProbeAddressMeansNoProbe) {
  ProbePort refused;
  struct {
    const char* label;
    std::string probe;
    const char* answer;
    int requests;
  } cases[] = {
      {"empty", "", "New headline%lhttp://new/1\n", 1},
      {"empty in quotes", "\"\"", "New headline%lhttp://new/1\n", 1},
      {"refusing", refused.Url(),
       "ERROR: Internet connection failed.%lERROR: Internet connection failed.\n", 0},
  };
  for (const auto& c : cases) {
    HttpServer server;
    server.ServeBytes("/feed.rdf", kNewFeed);
    ModuleDir dir(Settings(c.probe, {{"World", server.Url("/feed.rdf")}}));
    EXPECT_EQ(InModule(dir, {"H=1"}), c.answer) << c.label;
    EXPECT_EQ(server.Requests("/feed.rdf"), c.requests) << c.label;
  }
}

}  // namespace

// The cache directory swapped for a link to another directory while the module waits for a
// response head: the download goes nowhere near the link's target (it answers the write
// error), because the directory is used through the handle that was checked.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fetch/fetch_test_util.h"

namespace {

TEST(Swap, ADirectorySwappedForALinkDuringTheDownloadIsNotWrittenThrough) {
  HttpServer server;
  ModuleDir dir(Settings(server.Url("/"), {{"News", server.Url("/feed.rdf")}}));
  std::string victim = dir.dir / "victim-config";
  mkdir(victim.c_str(), 0700);
  std::string cache = MakeCacheDir(dir);
  HttpReply reply;
  reply.body = Feed({{"Planted", "http://p/"}});
  reply.beforeAnswer = [cache, victim] {
    // Once: the checked directory moves away and a link to the victim takes its name.
    if (rename(cache.c_str(), (cache + ".moved").c_str()) == 0) symlink(victim.c_str(), cache.c_str());
  };
  server.Serve("/feed.rdf", reply);
  EXPECT_EQ(InModule(dir, {"H=1"}), "ERROR(2): Write error.%lERROR(2): Write error.\n");
  EXPECT_FALSE(FileExists(victim + "/News.rdf"));
  EXPECT_EQ(TemporaryFilesIn(victim), 0);
  EXPECT_EQ(TemporaryFilesIn(cache + ".moved"), 0);
}

}  // namespace

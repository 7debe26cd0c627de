// A download that fills the disk under the cache: the call answers the write error, not a
// connection failure, and the old copy stays. Root only: the small disk is a 1 MiB tmpfs in a
// mount namespace of the test's own.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fetch/fetch_test_util.h"

namespace {

TEST(FullDisk, AWriteThatFailsIsAWriteError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
  std::string said;
  ModuleDir dir(Settings("http://127.0.0.1:9/", {{"World", "http://127.0.0.1:9/feed.rdf"}}));
  int status = RunInChild(
      [&] {
        alarm(60);
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.temp.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
          return 77;
        // Threads only now, in the child, after the fork.
        HttpServer server;
        server.ServeBytes("/feed.rdf", Feed({{"Big", "http://b/"}}) + std::string(3 << 20, ' '));
        WriteFile(dir.settings, Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}}));
        std::string out;
        RunDriver({dir.module, {"TEMP=" + dir.temp}, "", {"H=1"}}, &out);
        ChildSay(out + std::to_string(TemporaryFilesIn(dir.cacheDir())) + " parts left");
        return 0;
      },
      &said);
  if (status == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "ERROR(2): Write error.%lERROR(2): Write error.\n0 parts left\n");
}

}  // namespace

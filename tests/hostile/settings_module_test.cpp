// Through the built module: a settings file that is a FIFO, a link to /dev/zero or a sparse
// 1 GB file neither hangs the load nor the unload; the data calls answer the configuration
// message, and the file is left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/fetch/fetch_test_util.h"

namespace {

TEST(HostileSettingsModule, OddSettingsFilesAnswerTheConfigurationMessage) {
  const struct {
    const char* name;
    int (*make)(const std::string& path);
  } cases[] = {
      {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }},
      {"link to /dev/zero", [](const std::string& p) { return symlink("/dev/zero", p.c_str()); }},
      {"sparse 1 GB", [](const std::string& p) {
         WriteFile(p, "[Ticker Options]\nNumStreams=1\n[Feed List]\nfeed1=A|http://127.0.0.1:9/\n");
         return truncate(p.c_str(), 1LL << 30);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleDir dir("");
    unlink(dir.settings.c_str());
    ASSERT_EQ(c.make(dir.settings), 0);
    struct stat before;
    ASSERT_EQ(lstat(dir.settings.c_str(), &before), 0);
    EXPECT_EQ(InModule(dir, {"T", "H=1", "unload"}),
              "Invalid configuration file for plugin\nInvalid configuration file for plugin\n");
    struct stat after;
    ASSERT_EQ(lstat(dir.settings.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_LE(after.st_blocks, before.st_blocks);
  }
}

}  // namespace

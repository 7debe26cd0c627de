// Through the built module: the options read at load, the configuration message, and the
// write-back of DownloadInterval at unload.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <string>

#include "tests/support/test_clock.h"
#include "tests/support/test_support.h"

namespace {

const char kConfigurationMessage[] = "Invalid configuration file for plugin";
const char kFeeds[] = "[Feed List]\nfeed1=One|http://127.0.0.1:9/1\n";

// Loads the module in the driver, calls the three data exports, unloads; returns their answers.
std::string AnswersOfOneLoad(const ModuleDir& dir) { return InModule(dir, {"T", "H=1", "I"}); }

TEST(Configuration, NoFeedCountAnswersTheConfigurationMessage) {
  const std::string message = std::string(kConfigurationMessage) + "\n";
  struct {
    const char* label;
    std::string settings;  // "<none>": no settings file
  } cases[] = {
      {"zero", std::string("[Ticker Options]\nNumStreams=0\n") + kFeeds},
      {"absent key", std::string("[Ticker Options]\nChangeEvery=5\n") + kFeeds},
      {"negative", std::string("[Ticker Options]\nNumStreams=-2\n") + kFeeds},
      {"no digits", std::string("[Ticker Options]\nNumStreams=many\n") + kFeeds},
      {"no settings file", "<none>"},
  };
  for (const auto& c : cases) {
    ModuleDir dir(c.settings);
    if (c.settings == "<none>") unlink(dir.settings.c_str());
    EXPECT_EQ(AnswersOfOneLoad(dir), message + message + message) << c.label;
  }
}

// The options are read once at load: a feed count written while the module is loaded waits
// for the next load.
TEST(Configuration, OptionsAreReadAtLoadOnly) {
  ModuleDir dir(std::string("[Ticker Options]\nNumStreams=0\n") + kFeeds);
  std::string said;
  ASSERT_EQ(RunDriver({dir.module, {}, "",
                       {"write=" + dir.settings, std::string("[Ticker Options]\nNumStreams=1\n") + kFeeds,
                        "T", "unload", "load", "T", "unload"}},
                      &said), 0);
  EXPECT_EQ(said, std::string(kConfigurationMessage) + "\nOne\n");
}

// At unload the interval is added when the file lacks the key (with the value read at load);
// a value the file holds, the user's edit made while the module was loaded included, stays as
// it is, and so does every other byte of the file as it is at unload. A file that keeps its
// key is only read: no file is made beside it even for a moment (its directory is unchanged).
TEST(Configuration, DownloadIntervalAddedAtUnloadOnlyWhenAbsent) {
  struct {
    const char* label;
    std::string atLoad;
    std::string whileLoaded;  // written over the file while the module is loaded; "" for none
    std::string afterUnload;
  } cases[] = {
      {"absent key added with 60",
       "; ticker\n[Ticker Options]\nNumStreams=1\n\n[Feed List]\nfeed1=One|http://127.0.0.1:9/\n",
       "",
       "; ticker\n[Ticker Options]\nNumStreams=1\nDownloadInterval=60\n\n[Feed List]\n"
       "feed1=One|http://127.0.0.1:9/\n"},
      {"value edited while loaded kept, other edits too",
       "[Ticker Options]\nNumStreams=1\nDownloadInterval=15\n[Feed List]\nfeed1=One|http://a/\n",
       "[Ticker Options]\nNumStreams=1\nDownloadInterval=99\n[Feed List]\nfeed1=Renamed|http://a/\n",
       "[Ticker Options]\nNumStreams=1\nDownloadInterval=99\n[Feed List]\nfeed1=Renamed|http://a/\n"},
      {"key removed while loaded added with the value read at load",
       "[Ticker Options]\nNumStreams=1\nDownloadInterval=15\n[Feed List]\nfeed1=One|http://a/\n",
       "[Ticker Options]\nNumStreams=1\n[Feed List]\nfeed1=One|http://a/\n",
       "[Ticker Options]\nNumStreams=1\nDownloadInterval=15\n[Feed List]\nfeed1=One|http://a/\n"},
      {"empty value kept", "[Ticker Options]\nNumStreams=1\nDownloadInterval=\n", "",
       "[Ticker Options]\nNumStreams=1\nDownloadInterval=\n"},
      {"CRLF file, spelling kept",
       "; ticker\r\n[Ticker Options]\r\nNumStreams=1\r\nDownloadInterval = 030\r\nChangeEvery=5\r\n"
       "[Feed List]\r\nfeed1=One|http://a/\r\n",
       "",
       "; ticker\r\n[Ticker Options]\r\nNumStreams=1\r\nDownloadInterval = 030\r\nChangeEvery=5\r\n"
       "[Feed List]\r\nfeed1=One|http://a/\r\n"},
      {"CRLF file, key added",
       "[Ticker Options]\r\nNumStreams=1\r\n[Feed List]\r\nfeed1=One|http://a/",
       "",
       "[Ticker Options]\r\nNumStreams=1\r\nDownloadInterval=60\r\n[Feed List]\r\n"
       "feed1=One|http://a/"},
      // Without a file the unload creates it, as the original platform's profile call does.
      {"no file", "<none>", "", "[Ticker Options]\nDownloadInterval=60\n"},
  };
  for (const auto& c : cases) {
    ModuleDir dir(c.atLoad);
    if (c.atLoad == "<none>") unlink(dir.settings.c_str());
    struct stat before, after;
    ASSERT_EQ(stat(dir.dir.path.c_str(), &before), 0);
    std::vector<std::string> steps;
    if (!c.whileLoaded.empty()) steps = {"write=" + dir.settings, c.whileLoaded};
    steps.push_back("unload");
    ASSERT_EQ(RunDriver({dir.module, {}, "", steps}, nullptr), 0) << c.label;
    EXPECT_EQ(ReadFile(dir.settings), c.afterUnload) << c.label;
    ASSERT_EQ(stat(dir.dir.path.c_str(), &after), 0);
    if (c.whileLoaded.empty() && c.afterUnload == c.atLoad) {
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.label;
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.label;
    }
  }
}

// A module installed deep down (a path of over 259 characters) still finds its settings, and
// the write-back leaves a file that already holds the value byte for byte as it was.
TEST(Configuration, DeepModulePathFindsItsSettings) {
  TempDir dir;
  std::string deep = dir.path;
  while (deep.size() < 300) {
    deep += "/" + std::string(60, 'd');
    mkdir(deep.c_str(), 0700);
  }
  std::string module = deep + "/rdfticker.so";
  WriteFile(module, ReadFile(BuiltModulePath()));
  const std::string settings =
      std::string("[Ticker Options]\nNumStreams=1\nDownloadInterval=60\n") + kFeeds;
  WriteFile(deep + "/rdfticker.ini", settings);
  const FileTime yesterday = RealFileTimeNow() - 24 * 60 * kTicksPerMinute;
  SetLastWriteTime(deep + "/rdfticker.ini", yesterday);
  mkdir((dir / "cwd").c_str(), 0700);
  std::string said;
  ASSERT_EQ(RunDriver({module, {}, dir / "cwd", {"T", "unload"}}, &said), 0);
  EXPECT_EQ(said, "One\n");
  EXPECT_EQ(ReadFile(deep + "/rdfticker.ini"), settings);
  FileTime written = 0;
  ASSERT_EQ(FileLastWriteTime((deep + "/rdfticker.ini").c_str(), &written), 0);
  EXPECT_EQ(written / kTicksPerSecond, yesterday / kTicksPerSecond);
  EXPECT_FALSE(FileExists(dir / "cwd/ERROR"));
}

}  // namespace

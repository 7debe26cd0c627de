// Temporary files and the cache directory as neighbours find them: two writers of one target,
// parts left by a crash, a directory swapped for a link, and parents others may write.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fetch/fetch.h"
#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

std::string PrivateFolder(const TempDir& dir, const std::string& name) {
  std::string path = dir / name;
  mkdir(path.c_str(), 0700);
  return path;
}

void Write(OutputFile* file, const std::string& bytes) {
  ASSERT_EQ(OutputFileWrite(file, bytes.data(), bytes.size()), bytes.size());
}

TEST(TemporaryFiles, TwoWritersOfOneTargetLeaveOneWholeBody) {
  TempDir dir;
  std::string cache = PrivateFolder(dir, "cache");
  std::string target = cache + "/News.rdf";
  const std::string a(300000, 'a'), b(200000, 'b');
  for (bool aLast : {false, true}) {
    OutputFile* first = OutputFileCreateBeside(target.c_str());
    OutputFile* second = OutputFileCreateBeside(target.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TemporaryFilesIn(cache), 2);  // each of its own
    Write(first, a.substr(0, 1000));
    Write(second, b.substr(0, 5000));
    Write(first, a.substr(1000));
    Write(second, b.substr(5000));
    if (aLast) {
      EXPECT_EQ(OutputFileCommit(second), 0);
      EXPECT_EQ(OutputFileCommit(first), 0);
    } else {
      EXPECT_EQ(OutputFileCommit(first), 0);
      EXPECT_EQ(OutputFileCommit(second), 0);
    }
    EXPECT_EQ(ReadFile(target), aLast ? a : b);
    EXPECT_EQ(TemporaryFilesIn(cache), 0);
  }
}

TEST(TemporaryFiles, APartLeftByACrashGoesAndALiveOneStays) {
  TempDir dir;
  std::string cache = PrivateFolder(dir, "cache");
  std::string target = cache + "/News.rdf";
  // A writer that ends without committing: its part stays, unlocked.
  ASSERT_EQ(RunInChild([&] {
    OutputFile* file = OutputFileCreateBeside(target.c_str());
    if (file == nullptr) return 1;
    OutputFileWrite(file, "half", 4);
    _exit(0);
  }), 0);
  ASSERT_EQ(TemporaryFilesIn(cache), 1);
  OutputFile* live = OutputFileCreateBeside(target.c_str());
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(TemporaryFilesIn(cache), 1);  // the leftover went; this one is live's
  OutputFile* next = OutputFileCreateBeside(target.c_str());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(TemporaryFilesIn(cache), 2);  // live's was left alone
  OutputFileDiscard(next);
  Write(live, "whole");
  EXPECT_EQ(OutputFileCommit(live), 0);
  EXPECT_EQ(ReadFile(target), "whole");
  // Another target's part is not touched.
  OutputFile* other = OutputFileCreateBeside((cache + "/Other.rdf").c_str());
  ASSERT_NE(other, nullptr);
  OutputFile* again = OutputFileCreateBeside(target.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(TemporaryFilesIn(cache), 2);
  OutputFileDiscard(again);
  OutputFileDiscard(other);
  EXPECT_EQ(TemporaryFilesIn(cache), 0);
}

TEST(TemporaryFiles, TheDirectoryIsUsedOnlyAsChecked) {
  TempDir dir;
  std::string victim = PrivateFolder(dir, "victim");
  std::string cache = PrivateFolder(dir, "cache");
  ASSERT_EQ(symlink(victim.c_str(), (dir / "link").c_str()), 0);
  // A link where the cache directory should be: nothing is created behind it.
  EXPECT_EQ(OutputFileCreateBeside((dir / "link/News.rdf").c_str()), nullptr);
  EXPECT_EQ(CacheDirectoryRefusal((dir / "link").c_str(), NULL, 0), 1);
  // A directory others may write, or another user's: no file in it.
  chmod(cache.c_str(), 0777);
  EXPECT_EQ(OutputFileCreateBeside((cache + "/News.rdf").c_str()), nullptr);
  chmod(cache.c_str(), 0700);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(cache.c_str(), 12345, 12345), 0);
    EXPECT_EQ(OutputFileCreateBeside((cache + "/News.rdf").c_str()), nullptr);
  }
  EXPECT_EQ(ReadFile(victim + "/News.rdf"), "");
  EXPECT_EQ(TemporaryFilesIn(victim), 0);
}

// A refresh answered "not modified" renews the copy's time, and a changed body removes the old
// validators: both only in a directory that passes the same check.
TEST(TemporaryFiles, TouchAndRemoveGoThroughTheCheckedDirectory) {
  TempDir dir;
  std::string victim = PrivateFolder(dir, "victim");
  WriteFile(victim + "/News.rdf", "victim's");
  WriteFile(victim + "/News.rdf.~tags", "victim's");
  const FileTime hourAgo = RealFileTimeNow() - 3600 * kTicksPerSecond;
  SetLastWriteTime(victim + "/News.rdf", hourAgo);
  ASSERT_EQ(symlink(victim.c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(FileTouch((dir / "link/News.rdf").c_str()), 1);
  EXPECT_EQ(FileRemove((dir / "link/News.rdf.~tags").c_str()), 1);
  FileTime time = 0;
  ASSERT_EQ(FileLastWriteTime((victim + "/News.rdf").c_str(), &time), 0);
  EXPECT_LT(time, hourAgo + kTicksPerSecond);
  EXPECT_TRUE(FileExists(victim + "/News.rdf.~tags"));
  // In the directory itself, both work (victim is a private directory of ours).
  EXPECT_EQ(FileTouch((victim + "/News.rdf").c_str()), 0);
  ASSERT_EQ(FileLastWriteTime((victim + "/News.rdf").c_str(), &time), 0);
  EXPECT_GT(time, RealFileTimeNow() - 60 * kTicksPerSecond);
  EXPECT_EQ(FileRemove((victim + "/News.rdf.~tags").c_str()), 0);
  EXPECT_EQ(FileRemove((victim + "/News.rdf.~tags").c_str()), 0);  // already gone
  EXPECT_FALSE(FileExists(victim + "/News.rdf.~tags"));
}

TEST(CacheParent, OneOthersMayWriteWithoutTheStickyBitIsRefused) {
  const struct {
    mode_t mode;
    int result;
  } cases[] = {{0700, 0}, {0755, 0}, {01777, 0}, {01770, 0}, {0777, 1}, {0770, 1}, {0722, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    std::string parent = PrivateFolder(dir, "parent");
    chmod(parent.c_str(), c.mode);
    EXPECT_EQ(CacheDirectoryRefusal((parent + "/Tesselor.RDF.Ticker").c_str(), NULL, 0), c.result);
    EXPECT_EQ(FileExists(parent + "/Tesselor.RDF.Ticker"), c.result == 0);
  }
}

TEST(CacheParent, AnotherUsersParentIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir dir;
  std::string parent = PrivateFolder(dir, "parent");
  ASSERT_EQ(chown(parent.c_str(), 12345, 12345), 0);
  EXPECT_EQ(CacheDirectoryRefusal((parent + "/Tesselor.RDF.Ticker").c_str(), NULL, 0), 1);
}

}  // namespace

namespace {

TEST(CacheParent, ARelativeTempIsMadeAbsoluteOnce) {
  TempDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  const char* oldTemp = getenv("TEMP");
  std::string saved = oldTemp ? oldTemp : "";
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  setenv("TEMP", "relative/temp", 1);
  EXPECT_STREQ(TemporaryParent(), (dir.path + "/relative/temp").c_str());
  // The host moves on: the cache stays where it was, and every path answered is absolute.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_STREQ(TemporaryParent(), (dir.path + "/relative/temp").c_str());
  setenv("TMPDIR", "other", 1);
  unsetenv("TEMP");
  EXPECT_STREQ(TemporaryParent(), "/other");
  unsetenv("TMPDIR");
  ASSERT_EQ(chdir(previous), 0);
  if (oldTemp) setenv("TEMP", saved.c_str(), 1);
}

}  // namespace

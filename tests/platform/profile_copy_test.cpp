// The settings file is read once per change: a lookup on a settled, unchanged file answers from
// the copy without reading (one stat), and every kind of change is seen at the next lookup.
// Whether a lookup read the file is told by the process's count of read calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>

#include <fstream>
#include <functional>
#include <vector>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

const char kSection[] = "Feed List";

// Read calls made by this process so far.
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long value = 0;
  while (io >> name >> value)
    if (name == "syscr:") return value;
  return -1;
}

// Read calls made by body, not counting those of the counting itself.
template <typename Body>
long ReadCallsOf(Body body) {
  long a = ReadCalls();
  long b = ReadCalls();
  body();
  long c = ReadCalls();
  return (c - b) - (b - a);
}

std::string Lookup(const std::string& file, const char* key = "feed1") {
  char area[260];
  ProfileReadString(kSection, key, "ERROR", area, sizeof area, file.c_str());
  std::string value = area;
  return value.substr(0, value.find('|'));
}

std::string Settings(const std::string& name) {
  return "[Ticker Options]\nNumStreams=1\n\n[Feed List]\nfeed1=" + name + "|http://127.0.0.1:9/\n";
}

// Waits until the file's times lie far enough back for it to be trusted unchanged between two
// lookups: about four seconds. Only the wait's end depends on the clock, never the outcome.
void WaitUntilSettled(const std::string& path) {
  for (int tries = 0; tries < 100; tries++) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (time(nullptr) - st.st_ctim.tv_sec > 3 && time(nullptr) - st.st_mtim.tv_sec > 3) return;
    usleep(100000);
  }
  FAIL() << path << " did not settle";
}

}  // namespace

TEST(SettingsCopy, ReadCallsAreCountedForLookups) {
  TempDir dir;
  WriteFile(dir / "a.ini", Settings("News"));
  EXPECT_GT(ReadCallsOf([&] { Lookup(dir / "a.ini"); }), 0);
  EXPECT_EQ(ReadCallsOf([] {}), 0);
}

// A file written just now may change again within the same tick of the file system's clock
// without its times moving, so it is read at every lookup, and such a change is seen.
TEST(SettingsCopy, AFreshFileIsReadAtEveryLookup) {
  TempDir dir;
  std::string file = dir / "fresh.ini";
  WriteFile(file, Settings("News"));
  EXPECT_EQ(Lookup(file), "News");
  EXPECT_GT(ReadCallsOf([&] { EXPECT_EQ(Lookup(file), "News"); }), 0);
  WriteFile(file, Settings("Blog"));  // same size, same second
  long reads = ReadCallsOf([&] { EXPECT_EQ(Lookup(file), "Blog"); });
  EXPECT_GT(reads, 0);
}

// One wait for all the files; then for each kind of change: a lookup that reads and keeps the
// copy, one that answers from it without reading, the change, and a lookup that sees it.
TEST(SettingsCopy, ASettledFileIsReadOnceAndEveryChangeIsSeen) {
  TempDir dir;
  struct Change {
    const char* what;
    std::string file;
    std::function<void(const std::string&)> make;
    std::string after;
  };
  std::vector<Change> changes = {
      {"rewritten in place, same size", dir / "inplace.ini",
       [](const std::string& f) { WriteFile(f, Settings("Blog")); }, "Blog"},
      {"replaced by a rename", dir / "renamed.ini",
       [](const std::string& f) {
         WriteFile(f + ".new", Settings("Blog"));
         ASSERT_EQ(rename((f + ".new").c_str(), f.c_str()), 0);
       },
       "Blog"},
      {"rewritten with its old times put back", dir / "touched.ini",
       [](const std::string& f) {
         struct stat st;
         ASSERT_EQ(stat(f.c_str(), &st), 0);
         WriteFile(f, Settings("Blog"));
         struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
       },
       "Blog"},
      {"grown", dir / "grown.ini",
       [](const std::string& f) { WriteFile(f, Settings("Longer name")); }, "Longer name"},
      {"removed", dir / "removed.ini",
       [](const std::string& f) { ASSERT_EQ(unlink(f.c_str()), 0); }, "ERROR"},
      {"made unreadable", dir / "unreadable.ini",
       [](const std::string& f) { ASSERT_EQ(chmod(f.c_str(), 0), 0); }, "unreadable"},
      {"written through the profile functions", dir / "written.ini",
       [](const std::string& f) {
         ASSERT_EQ(ProfileWriteString(kSection, "feed1", "Blog|x", f.c_str()), 0);
       },
       "Blog"},
  };
  for (Change& c : changes) WriteFile(c.file, Settings("News"));
  WriteFile(dir / "one.ini", Settings("One"));
  WriteFile(dir / "two.ini", Settings("Two"));
  WaitUntilSettled(dir / "two.ini");

  // Two files taken in turn each answer their own, though one copy is kept.
  for (int round = 0; round < 3; round++) {
    EXPECT_EQ(Lookup(dir / "one.ini"), "One");
    EXPECT_EQ(Lookup(dir / "two.ini"), "Two");
  }
  // Root reads whatever the mode says; an unreadable file is then read as it is.
  bool root = geteuid() == 0;

  for (Change& c : changes) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lookup(c.file), "News");
    EXPECT_EQ(ReadCallsOf([&] { EXPECT_EQ(Lookup(c.file), "News"); }), 0);
    EXPECT_EQ(Lookup(c.file, "feed2"), "ERROR");  // another key, from the same copy
    c.make(c.file);
    std::string expected = c.after == "unreadable" ? (root ? "News" : "ERROR") : c.after;
    EXPECT_EQ(Lookup(c.file), expected);
  }
}

// A file too large for the copy is read through at every lookup, to its last line.
TEST(SettingsCopy, AFileLargerThanTheCopyIsReadThrough) {
  TempDir dir;
  std::string file = dir / "large.ini";
  std::string text = "[Feed List]\n";
  for (int i = 2; text.size() < 40000; i++)
    text += "feed" + std::to_string(i) + "=Name " + std::to_string(i) + "|http://127.0.0.1:9/\n";
  WriteFile(file, text + "feed1=Last|http://127.0.0.1:9/\n");
  EXPECT_EQ(Lookup(file), "Last");
  EXPECT_GT(ReadCallsOf([&] { EXPECT_EQ(Lookup(file), "Last"); }), 0);
}

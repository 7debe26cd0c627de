// Settings files that are not plain small files, and a module that does not know its own path:
// nothing hangs, nothing is read without bound, nothing is written back, and no relative file
// is ever read. Each case runs in a child under an alarm, so a hang fails instead of stalling.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "plugin/settings.h"
#include "plugin/ticker_state.h"
#include "tests/support/test_support.h"

namespace {

const char kSection[] = "Ticker Options";
const unsigned kAlarmSeconds = 10;

struct Odd {
  const char* name;
  void (*make)(const std::string& path);
};

void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }
void MakeDeviceLink(const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }
void MakeDirectory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }
void MakeSparse(const std::string& path) {
  WriteFile(path, "[Ticker Options]\nNumStreams=3\n");
  ASSERT_EQ(truncate(path.c_str(), 1LL << 30), 0);  // 1 GB, a few bytes on the disk
}
void MakeOverLimit(const std::string& path) {
  std::string text = "[Ticker Options]\nNumStreams=3\n";
  text += std::string(1024 * 1024, ';');
  WriteFile(path, text);
}

const Odd kOdd[] = {{"FIFO without a writer", MakeFifo},
                    {"link to /dev/zero", MakeDeviceLink},
                    {"directory", MakeDirectory},
                    {"sparse 1 GB file", MakeSparse},
                    {"regular file over 1 MiB", MakeOverLimit}};


TEST(HostileSettings, OddFilesReadAsAbsentAndAreNotWrittenBack) {
  for (const Odd& c : kOdd) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir / "rdfticker.ini";
    c.make(path);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::string said;
    int status = RunInChild(
        [&] {
          alarm(kAlarmSeconds);
          char area[64];
          ProfileReadString(kSection, "NumStreams", "absent", area, sizeof area, path.c_str());
          ChildSay(area);
          ChildSay(std::to_string(ProfileReadInt(kSection, "NumStreams", -1, path.c_str())));
          ChildSay(std::to_string(ProfileWriteString(kSection, "DownloadInterval", "60", path.c_str())));
          return 0;
        },
        &said);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(said, "absent\n-1\n1\n");
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_LE(after.st_blocks, before.st_blocks);
  }
}

// The value is already there, byte for byte: the file is not replaced, so its inode, times,
// owner and mode stay (a host run by root never takes or touches a user's or a package's file).
TEST(HostileSettings, WriteBackOfTheValueItHoldsChangesNothing) {
  TempDir dir;
  std::string path = dir / "rdfticker.ini";
  const std::string text = "; package default\r\n[Ticker Options]\r\nDownloadInterval=60\r\n";
  WriteFile(path, text);
  chmod(path.c_str(), 0444);  // read-only, as a package ships it
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0);
  }
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(ProfileWriteString(kSection, "DownloadInterval", "60", path.c_str()), 0);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_FALSE(FileExists(path + ".~part"));
  // Another spelling of the same value is rewritten as the profile call writes it.
  chmod(path.c_str(), 0644);
  WriteFile(path, "[Ticker Options]\nDownloadInterval = 60\n");
  EXPECT_EQ(ProfileWriteString(kSection, "DownloadInterval", "60", path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), "[Ticker Options]\nDownloadInterval=60\n");
}

// What stands at the write-back's temporary name decides nothing: a FIFO does not hold the
// write, a file of another user's (or one with a second name) never becomes the settings file,
// and a file of our own that others could write is made again before use.
TEST(HostileSettings, WriteBackTakesOnlyItsOwnTemporaryFile) {
  struct Planted {
    const char* name;
    bool rootOnly;
    void (*make)(const std::string& part, const std::string& dir);
    int written;  // what the write-back returns
  };
  const Planted kPlanted[] = {
      {"FIFO without a reader", false,
       [](const std::string& part, const std::string&) { MakeFifo(part); }, 1},
      {"a second name of another file", false,
       [](const std::string& part, const std::string& dir) {
         WriteFile(dir + "/other", "kept\n");
         ASSERT_EQ(link((dir + "/other").c_str(), part.c_str()), 0);
       },
       1},
      {"another user's file, writable by all", true,
       [](const std::string& part, const std::string&) {
         WriteFile(part, "[Ticker Options]\nNumStreams=9\n");
         ASSERT_EQ(chown(part.c_str(), 12345, 12345), 0);
         ASSERT_EQ(chmod(part.c_str(), 0666), 0);
       },
       1},
      {"our own file, writable by all", false,
       [](const std::string& part, const std::string&) {
         WriteFile(part, "stale");
         ASSERT_EQ(chmod(part.c_str(), 0666), 0);
       },
       0},
  };
  for (const Planted& c : kPlanted) {
    SCOPED_TRACE(c.name);
    if (c.rootOnly && geteuid() != 0) continue;
    TempDir dir;
    std::string path = dir / "rdfticker.ini";
    const std::string text = "[Ticker Options]\nNumStreams=1\n";
    WriteFile(path, text);
    std::string part = path + ".~part";
    c.make(part, dir.path);
    // The planter keeps a handle to what they planted, to write through it afterwards.
    int planter = open(part.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(planter, 0);
    std::string said;
    int status = RunInChild(
        [&] {
          alarm(kAlarmSeconds);
          ChildSay(std::to_string(ProfileWriteString(kSection, "DownloadInterval", "60", path.c_str())));
          return 0;
        },
        &said);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(said, std::to_string(c.written) + "\n");
    struct stat kind;
    ASSERT_EQ(fstat(planter, &kind), 0);
    if (S_ISREG(kind.st_mode)) {
      EXPECT_EQ(pwrite(planter, "[Evil]\n", 7, 0), 7);
    }
    close(planter);
    struct stat now;
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_uid, geteuid());
    EXPECT_EQ(ReadFile(path), c.written == 0 ? text + "DownloadInterval=60\n" : text);
  }
}

// Without its own path the module has no settings: no relative "ERROR" file in the host's
// working directory is read or written, and every data call answers the configuration message.
TEST(HostileSettings, UnknownModulePathReadsNoRelativeFile) {
  TempDir dir;
  const std::string planted = "[Ticker Options]\nNumStreams=1\nProbeAddress=http://planted/\n"
                              "[Feed List]\nfeed1=Planted|http://planted/\n";
  WriteFile(dir / "ERROR", planted);
  std::string said;
  int status = RunInChild(
      [&] {
        if (chdir(dir.path.c_str()) != 0) return 2;
        TickerState* ts = TickerStateCreate();
        int onTheStack = 0;
        ReadOptions(&ts->settings, &ts->fetcher, &onTheStack);  // no module holds this address
        ChildSay(std::to_string(ts->settings.numStreams) + " [" + ts->settings.settingsPath + "] " + ts->fetcher.probeAddress);
        ChildSay(std::to_string(WriteBackOptions(&ts->settings)));
        TickerStateRelease(ts);
        return 0;
      },
      &said);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "0 [] http://example.com/\n1\n");
  EXPECT_EQ(ReadFile(dir / "ERROR"), planted);
}

}  // namespace

// The lock's shared-memory object as others may have left it: a creator that died half-way is
// recovered from; an object another user owns, or that others may open, is refused without
// waiting on whoever holds it, and the data calls then answer the time-out message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "plugin/exports.h"
#include "tests/spine/hand_ticker.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_support.h"

namespace {

TEST(LockObject, LeftOverObjectsAreRecoveredOrSidestepped) {
  struct {
    const char* label;
    mode_t mode;
    bool otherOwner;  // owned by nobody (needs root to plant)
    off_t size;
    bool refused;
  } cases[] = {
      {"left empty by a creator that died", 0600, false, 0, false},
      {"sized but never made ready", 0600, false, 4096, false},
      {"others may write", 0666, false, 4096, true},
      {"group may read", 0640, false, 4096, true},
      {"another user's", 0600, true, 4096, true},
  };
  for (const auto& c : cases) {
    if (c.otherOwner && geteuid() != 0) continue;
    const std::string name = HandLockName();
    const std::string object = LockObjectName(name);
    shm_unlink(object.c_str());
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << c.label;
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    }
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    // Whoever planted an object may sit on it; that must not make the load wait.
    if (c.refused) {
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
    }

    TempDir dir;
    WriteFile(dir / "rdfticker.ini", "[Feed List]\nfeed1=One|http://127.0.0.1:9/\n");
    mkdir((dir / "run").c_str(), 0700);
    std::string said;
    int status = RunInChild([&] {
      alarm(20);
      // A refused object costs nothing: the lock moves to a place of the user's own.
      setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
      HandTicker ticker(dir / "rdfticker.ini", 2, 0, name);
      ChildSay(ticker.ts->tickerLock ? "opened" : "refused");
      ChildSay(GetTitle(nullptr));
      ChildSay(std::to_string(ticker.ts->currentFeed));
      return 0;
    }, &said);
    close(fd);
    shm_unlink(object.c_str());
    EXPECT_EQ(status, 0) << c.label;
    EXPECT_EQ(said, "opened\nOne\n1\n") << c.label;
    EXPECT_EQ(FileExists(dir / ("run/" + name + ".lock")), c.refused) << c.label;
  }
}

}  // namespace

// The system-wide lock as other processes meet it through the built module: a holder elsewhere
// makes a data call time out after 5 s, a holder that died leaves it abandoned, the
// configuration message leaves it free, and its shared-memory object is the user's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

const char kLockName[] = "rdfticker";
const char kThreeFeeds[] =
    "[Ticker Options]\nNumStreams=3\nChangeEvery=0\n[Feed List]\n"
    "feed1=One|http://127.0.0.1:9/1\nfeed2=Two|http://127.0.0.1:9/2\n"
    "feed3=Three|http://127.0.0.1:9/3\n";

// The lines of text, without their newlines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The one real 5 s wait of the suite.
TEST(Lock, HeldElsewhereTimesOutAfterFiveSecondsAndLeavesTheFeed) {
  ModuleDir dir(kThreeFeeds);
  NamedLock* lock = NamedLockOpen(kLockName);
  ASSERT_NE(lock, nullptr);
  // The caller is a host of its own: a title, then (told to go) a timed title, then another.
  DriverProcess caller = StartDriver(
      {dir.module, {}, "", {"T", "await", "clock", "T", "clock", "await", "T", "unload"}});
  std::string line, before, after;
  ASSERT_TRUE(ReadDriverLine(&caller, &line, 30000));
  EXPECT_EQ(line, "One");
  // A process killed by an earlier suite may have left it abandoned; held is held.
  LockWaitResult held = NamedLockWait(lock, 0);
  ASSERT_TRUE(held == kLockAcquired || held == kLockAbandoned) << held;
  SendDriverLine(&caller, "go");
  bool answered = ReadDriverLine(&caller, &before, 60000) && ReadDriverLine(&caller, &line, 60000) &&
                  ReadDriverLine(&caller, &after, 60000);
  NamedLockRelease(lock);
  ASSERT_TRUE(answered) << "the data call did not give up within a minute";
  EXPECT_EQ(line, "ERROR: Mutex timeout.");
  EXPECT_GE(std::stoll(after) - std::stoll(before), 4990);
  // The call that timed out moved nothing: with ChangeEvery 0 the next call makes feed 2 current.
  SendDriverLine(&caller, "go");
  ASSERT_TRUE(ReadDriverLine(&caller, &line, 30000));
  EXPECT_EQ(line, "Two");
  EXPECT_EQ(FinishDriver(&caller, 0), 0);
  NamedLockClose(lock);
}

TEST(Lock, HolderKilledLeavesItAbandonedAndTheNextCallGoesOnAtOnce) {
  ModuleDir dir(kThreeFeeds);
  DriverProcess holder = StartDriver({"", {}, "", {std::string("hold=") + kLockName, "await"}});
  std::string line;
  ASSERT_TRUE(ReadDriverLine(&holder, &line, 30000));
  ASSERT_EQ(line, "held");
  EXPECT_EQ(FinishDriver(&holder, SIGKILL), -SIGKILL);

  std::string said;
  ASSERT_EQ(RunDriver({dir.module, {}, "", {"clock", "T", "clock", "T", "unload"}}, &said), 0);
  std::vector<std::string> lines = Lines(said);
  ASSERT_EQ(lines.size(), 4u) << said;
  EXPECT_EQ(lines[1], "One");
  EXPECT_LT(std::stoll(lines[2]) - std::stoll(lines[0]), 4000) << "the call waited for the lock";
  EXPECT_EQ(lines[3], "Two");

  // The abandoned lock was made consistent and released: it is simply free now.
  NamedLock* lock = NamedLockOpen(kLockName);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(NamedLockWait(lock, 0), kLockAcquired);
  NamedLockRelease(lock);
  NamedLockClose(lock);
}

TEST(Lock, ConfigurationMessageLeavesTheLockFree) {
  ModuleDir dir("[Ticker Options]\nNumStreams=0\n");
  std::string said;
  // Still loaded: a wait that cannot wait at all finds the lock free.
  ASSERT_EQ(RunDriver({dir.module, {}, "",
                       {"T", "H=1", "I", std::string("lockfree=") + kLockName, "unload"}},
                      &said),
            0);
  const std::string message = "Invalid configuration file for plugin\n";
  EXPECT_EQ(said, message + message + message + "free\n");
}

// The object behind the lock is named after the user and open to the user alone, whatever
// the creator's umask: one that takes the owner's own write access away must not shut out the
// user's later loads. It is made by the first data call, not by the load.
TEST(Lock, SharedObjectIsTheUsersOwn) {
  const std::string object = "/" + std::string(kLockName) + "-" + std::to_string(getuid());
  ModuleDir dir("[Ticker Options]\nNumStreams=0\n");
  for (const char* mask : {"0000", "0277"}) {
    shm_unlink(object.c_str());  // so that this load creates it
    std::string said;
    ASSERT_EQ(RunDriver({"", {}, "",
                         {std::string("umask=") + mask, "load=" + dir.module,
                          "stat=/dev/shm" + object, "T", "stat=/dev/shm" + object, "unload"}},
                        &said),
              0) << mask;
    EXPECT_EQ(said, "absent\nInvalid configuration file for plugin\n" + std::to_string(getuid()) +
                        " " + std::to_string(0600) + "\n")
        << mask;
  }
}

}  // namespace

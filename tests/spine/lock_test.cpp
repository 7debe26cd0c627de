// The system-wide lock as other processes meet it through the built module: a holder elsewhere
// makes a data call time out after 5 s, a holder that died leaves it abandoned, the
// configuration message leaves it free, and its shared-memory object is the user's own.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

const char kLockName[] = "rdfticker";
const char kThreeFeeds[] =
    "[Ticker Options]\nNumStreams=3\nChangeEvery=0\n[Feed List]\n"
    "feed1=One|http://127.0.0.1:9/1\nfeed2=Two|http://127.0.0.1:9/2\n"
    "feed3=Three|http://127.0.0.1:9/3\n";

long long MonotonicMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void WriteLine(int fd, const std::string& text) {
  std::string line = text + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(99);
}

// Reads one line from fd, waiting at most timeoutMs for each byte. False at the end or on
// time-out.
bool ReadLine(int fd, std::string* line, int timeoutMs) {
  line->clear();
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    char c;
    if (read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

// A process beside the test that it talks to line by line; killed if the test ends early.
struct Peer {
  explicit Peer(const std::function<int(int fromParent, int toParent)>& body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) abort();
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      _exit(body(down[0], up[1]));
    }
    close(down[0]);
    close(up[1]);
    toPeer = down[1];
    fromPeer = up[0];
  }
  ~Peer() {
    if (pid > 0) Finish(SIGKILL);
    close(toPeer);
    close(fromPeer);
  }
  // Sends signal (0 for none) and waits for the end; the exit status, or -signal.
  int Finish(int signal) {
    if (signal) kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  }
  pid_t pid;
  int toPeer;
  int fromPeer;
};

// The one real 5 s wait of the suite.
TEST(Lock, HeldElsewhereTimesOutAfterFiveSecondsAndLeavesTheFeed) {
  ModuleDir dir(kThreeFeeds);
  NamedLock* lock = NamedLockOpen(kLockName);
  ASSERT_NE(lock, nullptr);
  Peer caller([&](int in, int out) {
    LoadedModule m = LoadModule(dir.module);
    if (!m.handle) return 1;
    std::string go;
    WriteLine(out, m.GetTitle(nullptr));
    if (!ReadLine(in, &go, 60000)) return 2;
    long long start = MonotonicMillis();
    std::string answer = m.GetTitle(nullptr);
    WriteLine(out, answer + " after " + std::to_string(MonotonicMillis() - start));
    if (!ReadLine(in, &go, 60000)) return 2;
    WriteLine(out, m.GetTitle(nullptr));
    UnloadModule(&m);
    return 0;
  });
  std::string line;
  ASSERT_TRUE(ReadLine(caller.fromPeer, &line, 30000));
  EXPECT_EQ(line, "One");
  // A process killed by an earlier suite may have left it abandoned; held is held.
  LockWaitResult held = NamedLockWait(lock, 0);
  ASSERT_TRUE(held == kLockAcquired || held == kLockAbandoned) << held;
  WriteLine(caller.toPeer, "go");
  bool answered = ReadLine(caller.fromPeer, &line, 60000);
  NamedLockRelease(lock);
  ASSERT_TRUE(answered) << "the data call did not give up within a minute";
  const std::string expected = "ERROR: Mutex timeout. after ";
  ASSERT_EQ(line.compare(0, expected.size(), expected), 0) << line;
  EXPECT_GE(std::stoll(line.substr(expected.size())), 4990);
  // The call that timed out moved nothing: with ChangeEvery 0 the next call makes feed 2 current.
  WriteLine(caller.toPeer, "go");
  ASSERT_TRUE(ReadLine(caller.fromPeer, &line, 30000));
  EXPECT_EQ(line, "Two");
  EXPECT_EQ(caller.Finish(0), 0);
  NamedLockClose(lock);
}

TEST(Lock, HolderKilledLeavesItAbandonedAndTheNextCallGoesOnAtOnce) {
  ModuleDir dir(kThreeFeeds);
  Peer holder([](int in, int out) {
    NamedLock* lock = NamedLockOpen(kLockName);
    WriteLine(out, lock && NamedLockWait(lock, 5000) == kLockAcquired ? "held" : "not held");
    std::string never;
    ReadLine(in, &never, 600000);
    return 0;
  });
  std::string line;
  ASSERT_TRUE(ReadLine(holder.fromPeer, &line, 30000));
  ASSERT_EQ(line, "held");
  EXPECT_EQ(holder.Finish(SIGKILL), -SIGKILL);

  std::string said;
  ASSERT_EQ(RunInChild([&] {
    LoadedModule m = LoadModule(dir.module);
    if (!m.handle) return 1;
    long long start = MonotonicMillis();
    std::string title = m.GetTitle(nullptr);
    ChildSay(title);
    ChildSay(MonotonicMillis() - start < 4000 ? "at once" : "waited");
    ChildSay(m.GetTitle(nullptr));
    UnloadModule(&m);
    return 0;
  }, &said), 0);
  EXPECT_EQ(said, "One\nat once\nTwo\n");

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
  ASSERT_EQ(RunInChild([&] {
    LoadedModule m = LoadModule(dir.module);
    if (!m.handle) return 1;
    ChildSay(m.GetTitle(nullptr));
    ChildSay(m.GetHeadline("1"));
    ChildSay(m.GetImage(nullptr));
    // Still loaded: a wait that cannot wait at all finds the lock free.
    NamedLock* lock = NamedLockOpen(kLockName);
    ChildSay(lock && NamedLockWait(lock, 0) == kLockAcquired ? "free" : "held");
    NamedLockRelease(lock);
    NamedLockClose(lock);
    UnloadModule(&m);
    return 0;
  }, &said), 0);
  const std::string message = "Invalid configuration file for plugin\n";
  EXPECT_EQ(said, message + message + message + "free\n");
}

// The object behind the lock is named after the user and open to the user alone, whatever
// the creator's umask: one that takes the owner's own write access away must not shut out the
// user's later loads.
TEST(Lock, SharedObjectIsTheUsersOwn) {
  const std::string object = "/" + std::string(kLockName) + "-" + std::to_string(getuid());
  ModuleDir dir("[Ticker Options]\nNumStreams=0\n");
  for (mode_t mask : {0000, 0277}) {
    std::string said;
    ASSERT_EQ(RunInChild([&] {
      umask(mask);
      shm_unlink(object.c_str());  // so that this load creates it
      LoadedModule m = LoadModule(dir.module);
      if (!m.handle) return 1;
      struct stat st;
      if (stat(("/dev/shm" + object).c_str(), &st) != 0) return 2;
      ChildSay(std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777));
      UnloadModule(&m);
      return 0;
    }, &said), 0) << mask;
    EXPECT_EQ(said, std::to_string(getuid()) + " " + std::to_string(0600) + "\n") << mask;
  }
}

}  // namespace

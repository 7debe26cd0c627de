// Another local user who makes the lock object or the cache directory first, under the shared
// /dev/shm and /tmp: the ticker goes on from places of the user's own. Runs as root only (the
// plant is made by a process switched to another uid), in a mount namespace of its own with
// fresh /tmp and /dev/shm, so nothing outside the test sees the plants.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

const uid_t kNeighbour = 12345;
const char kFeed[] =
    "<rss><channel><title>C</title><item><title>Own copy</title><link>http://o/</link></item>"
    "</channel></rss>";

// In the child: a private mount namespace with empty /tmp and /dev/shm. False when not allowed.
bool PrivateTmpAndShm() {
  return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0 &&
         mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
}

// The neighbour, as a process of another uid, makes the usual places first.
bool Plant() {
  pid_t pid = fork();
  if (pid == 0) {
    if (setresgid(kNeighbour, kNeighbour, kNeighbour) != 0 ||
        setresuid(kNeighbour, kNeighbour, kNeighbour) != 0)
      _exit(1);
    if (mkdir("/tmp/Tesselor.RDF.Ticker", 0777) != 0) _exit(2);
    chmod("/tmp/Tesselor.RDF.Ticker", 0777);
    int fd = shm_open("/rdfticker-0", O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) _exit(3);
    _exit(0);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The module and the driver as the build made them. The fresh /tmp hides whatever lies below
// the old one, the build perhaps, so they are read before and copied in.
struct Built {
  std::string module = ReadFile(BuiltModulePath());
  std::string driver = ReadFile(BuiltDriverPath());
};

// In the child: the module in /tmp/mod with a settings file for one feed, World, whose server
// is never reached.
void Install(const Built& built) {
  mkdir("/tmp/mod", 0700);
  WriteFile("/tmp/mod/rdfticker.so", built.module);
  WriteFile("/tmp/mod/driver", built.driver);
  chmod("/tmp/mod/driver", 0700);
  WriteFile("/tmp/mod/rdfticker.ini",
            "[Ticker Options]\nNumStreams=1\nChangeEvery=1000\nDownloadInterval=60\n"
            "ProbeAddress=http://127.0.0.1:9/\n[Feed List]\nfeed1=World|http://127.0.0.1:9/w\n");
}

// A fresh copy of World in the cache directory under parent.
void PlaceCopy(const std::string& parent) {
  mkdir(parent.c_str(), 0700);
  mkdir((parent + "/Tesselor.RDF.Ticker").c_str(), 0700);
  WriteFile(parent + "/Tesselor.RDF.Ticker/World.rdf", kFeed);
}

TEST(Neighbour, PlantedLockObjectAndCacheDirectoryCostNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the neighbour is another uid";
  Built built;
  ASSERT_FALSE(built.module.empty());
  ASSERT_FALSE(built.driver.empty());
  std::string said;
  int status = RunInChild(
      [&] {
        alarm(60);
        if (!PrivateTmpAndShm()) return 77;
        if (!Plant()) return 2;
        mkdir("/tmp/home", 0700);
        PlaceCopy("/tmp/home/.cache");
        mkdir("/tmp/run", 0700);
        Install(built);
        const std::vector<std::string> own = {"TEMP", "TMPDIR", "XDG_CACHE_HOME", "HOME=/tmp/home",
                                              "XDG_RUNTIME_DIR=/tmp/run"};
        std::string out;
        // Neither TEMP nor TMPDIR: the user's own cache place and runtime directory serve.
        RunDriver({"/tmp/mod/rdfticker.so", own, "/", {"H=1", "T"}, false, "/tmp/mod/driver"}, &out);
        ChildSay(out + (access("/tmp/run/rdfticker.lock", F_OK) == 0 ? "lock in the runtime directory" : "no lock file"));
        // Where the user named /tmp, the neighbour's directory is refused, not swapped.
        std::vector<std::string> named = own;
        named[0] = "TEMP=/tmp";
        RunDriver({"/tmp/mod/rdfticker.so", named, "/", {"H=1"}, false, "/tmp/mod/driver"}, &out);
        ChildSay(out);
        struct stat st;
        ChildSay(stat("/tmp/Tesselor.RDF.Ticker/World.rdf", &st) == 0 ? "wrote into the plant" : "plant untouched");
        return 0;
      },
      &said);
  if (status == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said,
            "Own copy%lhttp://o/\nWorld\nlock in the runtime directory\n"
            "ERROR: Internet connection failed.%lERROR: Internet connection failed.\n\n"
            "plant untouched\n");
}

// Without a private XDG_RUNTIME_DIR the lock goes to the user's cache place, whatever TEMP or
// TMPDIR say, and a link to a place of the user's own serves as the place itself; a link to
// someone else's is refused for what it leads to.
TEST(Neighbour, ThePlantedLockObjectHasAFallbackWhateverTempSaysAndThroughLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the neighbour is another uid";
  Built built;
  ASSERT_FALSE(built.module.empty());
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* lockFile;  // where the lock must be
  };
  const Case cases[] = {
      {"TEMP named", {"TEMP=/tmp/own", "HOME=/tmp/home"}, "/tmp/home/.cache/rdfticker.lock"},
      {"TMPDIR named", {"TMPDIR=/tmp/own", "HOME=/tmp/home"}, "/tmp/home/.cache/rdfticker.lock"},
      {"~/.cache a link", {"HOME=/tmp/linked"}, "/tmp/real-cache/rdfticker.lock"},
      {"XDG_CACHE_HOME a link", {"XDG_CACHE_HOME=/tmp/cache-link", "HOME=/tmp/home"},
       "/tmp/real-cache/rdfticker.lock"},
      {"XDG_RUNTIME_DIR a link", {"XDG_RUNTIME_DIR=/tmp/run-link", "HOME=/tmp/home"},
       "/tmp/real-run/rdfticker.lock"},
      {"XDG_RUNTIME_DIR a link to the neighbour's",
       {"XDG_RUNTIME_DIR=/tmp/foreign-run-link", "HOME=/tmp/home"},
       "/tmp/home/.cache/rdfticker.lock"},
  };
  std::string said, expected;
  for (const Case& c : cases)
    expected += std::string(c.what) + ": Own copy%lhttp://o/, lock at " + c.lockFile + "\n";
  int status = RunInChild(
      [&] {
        alarm(60);
        if (!PrivateTmpAndShm()) return 77;
        if (!Plant()) return 2;
        Install(built);
        PlaceCopy("/tmp/own");
        mkdir("/tmp/home", 0700);
        PlaceCopy("/tmp/home/.cache");
        mkdir("/tmp/linked", 0700);
        PlaceCopy("/tmp/real-cache");
        mkdir("/tmp/real-run", 0700);
        mkdir("/tmp/foreign-run", 0700);
        if (symlink("/tmp/real-cache", "/tmp/linked/.cache") != 0 ||
            symlink("/tmp/real-cache", "/tmp/cache-link") != 0 ||
            symlink("/tmp/real-run", "/tmp/run-link") != 0 ||
            symlink("/tmp/foreign-run", "/tmp/foreign-run-link") != 0 ||
            chown("/tmp/foreign-run", kNeighbour, kNeighbour) != 0)
          return 3;
        for (const Case& c : cases) {
          std::vector<std::string> env = {"TEMP", "TMPDIR", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
          env.insert(env.end(), c.env.begin(), c.env.end());
          std::string out;
          RunDriver({"/tmp/mod/rdfticker.so", env, "/", {"H=1"}, false, "/tmp/mod/driver"}, &out);
          if (!out.empty() && out.back() == '\n') out.pop_back();
          bool there = access(c.lockFile, F_OK) == 0;
          ChildSay(std::string(c.what) + ": " + out + ", lock " + (there ? "at " : "not at ") +
                   c.lockFile);
          unlink(c.lockFile);
        }
        return 0;
      },
      &said);
  if (status == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, expected);
}

// Root keeping another user's HOME (as sudo -E does), TEMP and TMPDIR unset, the usual places
// planted: no directory is made, nor one left by an earlier run used, in that user's home; the
// home the user database gives root serves (a fresh tmpfs over it here).
TEST(Neighbour, NoCachePlaceInAHomeOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the home is another uid's";
  Built built;
  ASSERT_FALSE(built.module.empty());
  const passwd* root = getpwuid(0);
  ASSERT_TRUE(root != nullptr && root->pw_dir[0] == '/');
  const std::string own = std::string(root->pw_dir) + "/.cache";
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* mustNotExist;  // "" when there is nothing to look for
  };
  const Case cases[] = {
      {"HOME the neighbour's", {"HOME=/tmp/alice"}, "/tmp/alice/.cache"},
      {"XDG_CACHE_HOME in it", {"XDG_CACHE_HOME=/tmp/alice/.cache", "HOME=/tmp/alice"},
       "/tmp/alice/.cache"},
      {"a .cache of root's left there", {"HOME=/tmp/bob"}, ""},
  };
  std::string said, expected;
  for (const Case& c : cases)
    expected += std::string(c.what) + ": Own copy%lhttp://o/, lock at " + own +
                "/rdfticker.lock, nothing made\n";
  int status = RunInChild(
      [&] {
        alarm(60);
        if (!PrivateTmpAndShm() || mount("tmpfs", root->pw_dir, "tmpfs", 0, "mode=0700") != 0)
          return 77;
        if (!Plant()) return 2;
        Install(built);
        mkdir("/tmp/alice", 0755);
        mkdir("/tmp/bob", 0755);
        mkdir("/tmp/bob/.cache", 0700);
        PlaceCopy(own);
        // What an earlier run made in bob's home, with a copy that must not be shown.
        mkdir("/tmp/bob/.cache/Tesselor.RDF.Ticker", 0700);
        WriteFile("/tmp/bob/.cache/Tesselor.RDF.Ticker/World.rdf",
                  "<rss><item><title>Not to be shown</title></item></rss>");
        if (chown("/tmp/alice", kNeighbour, kNeighbour) != 0 ||
            chown("/tmp/bob", kNeighbour + 1, kNeighbour + 1) != 0)
          return 3;
        for (const Case& c : cases) {
          std::vector<std::string> env = {"TEMP", "TMPDIR", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
          env.insert(env.end(), c.env.begin(), c.env.end());
          std::string out;
          RunDriver({"/tmp/mod/rdfticker.so", env, "/", {"H=1"}, false, "/tmp/mod/driver"}, &out);
          if (!out.empty() && out.back() == '\n') out.pop_back();
          std::string lock = own + "/rdfticker.lock";
          bool there = access(lock.c_str(), F_OK) == 0;
          bool made = c.mustNotExist[0] != '\0' && access(c.mustNotExist, F_OK) == 0;
          ChildSay(std::string(c.what) + ": " + out + ", lock " + (there ? "at " : "not at ") +
                   lock + (made ? ", made " + std::string(c.mustNotExist) : ", nothing made"));
          unlink(lock.c_str());
        }
        return 0;
      },
      &said);
  if (status == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, expected);
}

}  // namespace

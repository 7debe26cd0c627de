// Security through the built module: picture addresses and display names crafted to leave the
// cache directory or to read a local file, a symbolic link or someone else's directory planted
// where the cache directory goes, and the lock's shared-memory object.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/stress/stress_support.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

// These tests run the built module in a driver process against a throwaway folder and judge it by
// its answers and by what it left on disk. A case writes its settings with Settings, sets up a
// hostile feed address, display name or cache directory, makes its calls through Calls and then
// walks the tree with ListTree. In the first three tests a loopback HttpServer plays both the feed
// host and the probe address. The last test looks at the lock's shared-memory object instead.
const char kSecret[] = "SECRET-LOCAL-BYTES";

// The address goes in unescaped, so it reaches the module as written only while it holds no & or
// <. The single item T1 with link L1 is what makes "T1%lL1" the right headline answer.
std::string FeedWithPicture(const std::string& address) {
  return "<rss><channel><title>World</title><image><url>" + address +
         "</url></image><item><title>T1</title><link>L1</link></item></channel></rss>\n";
}

struct CallsRun {
  std::vector<std::string> answers;
  int status;
};

// Loads the module in the driver with TEMP set, makes the calls ("T", "H1", "I") and answers
// them.
CallsRun Calls(const ModuleDir& dir, const std::vector<std::string>& calls) {
  DriverRun driver{dir.module, {"TEMP=" + dir.temp}, "", {}, true};
  // "H1" becomes the step "H=1", while "T" and "I" pass through unchanged.
  for (const std::string& call : calls)
    driver.steps.push_back(call[0] == 'H' ? "H=" + call.substr(1) : call);
  driver.steps.push_back("unload");
  std::string said;
  CallsRun run;
  run.status = RunDriver(driver, &said);
  run.answers = SplitAnswers(said);
  return run;
}

// Whether any file below root holds the secret's bytes.
bool SecretBelow(const std::string& root) {
  // ListTree ends folder names with '/', so the test on the last character leaves only entries
  // that can be read as files.
  for (const std::string& path : ListTree(root))
    if (path.back() != '/' && ReadFile(root + "/" + path).find(kSecret) != std::string::npos)
      return true;
  return false;
}

std::string Settings(const HttpServer& server, const std::string& name) {
  return "[Ticker Options]\nNumStreams=1\nDownloadInterval=100000\nProbeAddress=" +
         server.Url("/") + "\n[Feed List]\nfeed1=" + name + "|" + server.Url("/feed.rdf") + "\n";
}

}  // namespace

// No /feed.rdf is scripted in this test, so the hostile address can only reach the module from the
// World.rdf written into its cache.
TEST(Security, PictureAddressesNeverLeaveTheCacheOrReadLocalFiles) {
  HttpServer server;
  ASSERT_NE(server.port(), 0);
  TempDir outside;
  // The secret lies outside the module's folder, so finding its bytes below that folder proves a
  // local read.
  WriteFile(outside / "secret.png", kSecret);
  const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
  server.Redirect("/redirect.png", "file://" + outside.path + "/secret.png");
  server.ServeBytes("/img.php", "PNG from the server", 200, "image/png");
  const std::vector<std::string> addresses = {
      "file://" + outside.path + "/secret.png",
      "file:///etc/passwd",
      "ftp://127.0.0.1:" + std::to_string(server.port()) + "/secret.png",
      host + "/../../../../" + outside.path + "/secret.png",
      host + "/a/%2e%2e/%2e%2e/secret.png",
      host + "/a/..%2f..%2fsecret.png",
      host + "/a\\..\\..\\secret.png",
      host + "/img.php?file=../../secret.png",
      host + "/img.php?f=/x/y.png#../../z.png",
      outside.path + "/secret.png",
      "../../secret.png",
      "\\\\127.0.0.1\\share\\secret.png",
      host + "/redirect.png",
  };
  int tried = 0;
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    // A fresh folder for each address keeps a picture or message cached for one from answering for
    // the next.
    ModuleDir dir(Settings(server, "World"));
    // Mode 0700 matters: a cache directory that others may write is refused, as a later test
    // shows, and the feed would then not be used.
    mkdir(dir.cacheDir().c_str(), 0700);
    WriteFile(dir.cacheDir() + "/World.rdf", FeedWithPicture(address));
    // Taken after the feed is written, so the planted World.rdf does not count as new.
    std::set<std::string> before = ListTree(dir.dir.path);
    std::set<std::string> outsideBefore = ListTree(outside.path);
    CallsRun run = Calls(dir, {"I", "I"});
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.answers.size(), 2u);
    const std::string& answer = run.answers[0];
    // A leading '/' marks a picture path. It must begin with the cache directory plus "/World" and
    // hold no further slash: World.png there passes, World/x.png fails.
    if (answer[0] == '/') {
      std::string prefix = dir.cacheDir() + "/World";
      EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
      EXPECT_EQ(answer.find('/', prefix.size()), std::string::npos) << answer;
    } else {
      EXPECT_TRUE(IsModuleMessage(answer)) << answer;
    }
    EXPECT_FALSE(SecretBelow(dir.dir.path)) << "a local file was read into the cache";
    for (const std::string& path : ListTree(dir.dir.path)) {
      if (!before.count(path)) {
        // A result of 0 from rfind with start 0 means the path begins with the prefix.
        EXPECT_EQ(path.rfind("temp/Tesselor.RDF.Ticker/", 0), 0u) << path;
      }
    }
    EXPECT_EQ(TreeDifference(outsideBefore, ListTree(outside.path)), "");
    // Reached only when the ASSERTs above held, since a failed one leaves the test.
    tried++;
  }
  printf("[security] picture addresses tried %d, led outside the cache or to a local read 0\n", tried);
}

// The feed sits at the same URL for each name, so the headline must come out the same however odd
// the name is. Only the place of the cached files may be affected.
TEST(Security, DisplayNamesNeverLeaveTheCache) {
  HttpServer server;
  server.ServeBytes("/feed.rdf", FeedWithPicture("http://127.0.0.1:1/p.png"));
  for (const char* name : {"..", ".", "", "../../up", "/tmp/absolute", "a\\..\\b", "con", "x/y"}) {
    SCOPED_TRACE(name);
    ModuleDir dir(Settings(server, name));
    std::set<std::string> before = ListTree(dir.dir.path);
    CallsRun run = Calls(dir, {"H1", "I"});
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.answers.size(), 2u);
    EXPECT_EQ(run.answers[0], "T1%lL1");
    for (const std::string& path : ListTree(dir.dir.path)) {
      if (before.count(path)) continue;
      EXPECT_EQ(path.rfind("temp/Tesselor.RDF.Ticker/", 0), 0u) << path;
      // sizeof counts the closing NUL, so the search starts just past the prefix. A file y.rdf in
      // the cache passes, x/y.rdf fails, and so does a new subfolder because of its trailing
      // slash.
      EXPECT_EQ(path.find('/', sizeof "temp/Tesselor.RDF.Ticker/" - 1), std::string::npos) << path;
    }
  }
}

TEST(Security, APlantedLinkOrForeignDirectoryIsRefused) {
  HttpServer server;
  server.ServeBytes("/feed.rdf", FeedWithPicture("http://127.0.0.1:1/p.png"));
  struct Plant {
    const char* label;
    bool needsRoot;
    // The ASSERT macros need a function that returns void, which is why make reports nothing back.
    void (*make)(const std::string& cache, const std::string& elsewhere);
  };
  const Plant plants[] = {
      {"symbolic link to another folder", false,
       [](const std::string& cache, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), cache.c_str()), 0);
       }},
      {"directory that others may write", false,
       [](const std::string& cache, const std::string&) {
         ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
         // The umask can strip bits from the mode given to mkdir, so chmod sets 0777 exactly.
         ASSERT_EQ(chmod(cache.c_str(), 0777), 0);
       }},
      {"another user's directory", true,
       [](const std::string& cache, const std::string&) {
         ASSERT_EQ(mkdir(cache.c_str(), 0755), 0);
         ASSERT_EQ(chown(cache.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.label);
    if (plant.needsRoot && geteuid() != 0) {
      printf("[security] skipped without root: %s\n", plant.label);
      continue;
    }
    ModuleDir dir(Settings(server, "World"));
    std::string elsewhere = dir.dir / "elsewhere";
    // This folder starts empty, so an entry found in it later was written through the planted
    // link.
    mkdir(elsewhere.c_str(), 0700);
    plant.make(dir.cacheDir(), elsewhere);
    CallsRun run = Calls(dir, {"H1", "I"});
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.answers.size(), 2u);
    // The message stands in both places, title and link, that "T1%lL1" would fill.
    EXPECT_EQ(run.answers[0], "ERROR(2): Write error.%lERROR(2): Write error.");
    EXPECT_TRUE(IsModuleMessage(run.answers[1])) << run.answers[1];
    EXPECT_EQ(TreeDifference({}, ListTree(elsewhere)), "");
    struct stat st;
    // lstat does not follow the link, so this check covers the planted directories and the
    // elsewhere check covers the link.
    if (lstat(dir.cacheDir().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      EXPECT_EQ(TreeDifference({}, ListTree(dir.cacheDir())), "");
    }
  }
}

TEST(Security, TheLockObjectIsTheUsersOwnWithMode0600) {
  ModuleDir dir("[Ticker Options]\nNumStreams=1\n[Feed List]\nfeed1=World|http://127.0.0.1:1/\n");
  CallsRun run = Calls(dir, {"T"});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.answers, std::vector<std::string>{"World"});
  // Linux shows POSIX shared memory as files in /dev/shm, so lstat can inspect the object. User
  // 1000 gets /dev/shm/rdfticker-1000. It is looked up after the driver has ended, so it must
  // outlive the process that made it.
  std::string object = "/dev/shm/rdfticker-" + std::to_string(getuid());
  struct stat st;
  ASSERT_EQ(lstat(object.c_str(), &st), 0) << object;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, getuid());
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so none of those
  // may be set either.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

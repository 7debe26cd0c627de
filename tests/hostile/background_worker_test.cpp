// RefreshInBackground=1 where the worker meets other processes and the process's own limits: a
// copy another host renewed is read at the next call, a missing copy queued behind another
// download keeps a polling host waiting once, an unload never waits for another process that
// holds the lock and a commit whose lock never came is not made, a host that cannot start a
// thread downloads in the call, and a host that forks after its first call refreshes in the
// child. The timings judged are far from both the behaviour wanted and the fault: a fault costs
// a whole wait (2 s or 5 s) per call or per unload, which no machine's slowness stands for.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <fstream>
#include <sstream>

#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const std::string kOldFeed = Feed({{"Old headline", "http://old/1"}});
const std::string kNewFeed = Feed({{"New headline", "http://new/1"}});
const char kOldAnswer[] = "Old headline%lhttp://old/1";
const char kNewAnswer[] = "New headline%lhttp://new/1";
const char kLoadingAnswer[] = "Loading feed...%lLoading feed...";
const int kForever = 600000;  // a stall the test ends with EndStalls
const char kOptions[] = "TransferTimeout=60\nRefreshInBackground=1";

std::vector<std::string> Lines(const std::string& said) {
  std::vector<std::string> lines;
  std::istringstream in(said);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads count lines of the driver into *got; false when it ended first.
bool ReadLines(DriverProcess* driver, size_t count, std::vector<std::string>* got) {
  std::string line;
  while (got->size() < count && ReadDriverLine(driver, &line, 120000)) got->push_back(line);
  return got->size() == count;
}

std::string PlaceCopy(const ModuleDir& dir, const std::string& bytes, int minutesOld) {
  std::string path = MakeCacheDir(dir) + "/World.rdf";
  WriteFile(path, bytes);
  SetLastWriteTime(path, RealFileTimeNow() - static_cast<FileTime>(minutesOld) * kTicksPerMinute);
  return path;
}

DriverRun Host(const ModuleDir& dir, const std::vector<std::string>& steps) {
  DriverRun run;
  run.module = dir.module;
  run.env = {"TEMP=" + dir.temp, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  run.steps = steps;
  return run;
}

// A process that loads no module and holds the system-wide lock until told to let it go.
DriverProcess StartLockHolder(const ModuleDir& dir) {
  DriverRun run = Host(dir, {"hold=rdfticker", "ready", "await"});
  run.module.clear();
  return StartDriver(run);
}

void AwaitRequest(const HttpServer& server, const std::string& path) {
  while (server.Requests(path) == 0) usleep(5000);
}

// True when a thread of process pid waits in the kernel on a futex (a lock's wait).
bool SomeThreadWaitsOnALock(int pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* list = opendir(tasks.c_str());
  bool waits = false;
  while (dirent* entry = list ? readdir(list) : nullptr) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/syscall");
    long number = -1;
    if (in >> number && number == SYS_futex) waits = true;
  }
  if (list) closedir(list);
  return waits;
}

// True when process pid has ended (its parent has not reaped it yet).
bool Ended(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string number, name, state;
  return !(in >> number >> name >> state) || state == "Z";
}

TEST(BackgroundWorker, ACopyAnotherHostRenewedIsReadAtTheNextCall) {
  HttpServer server;
  server.ServeBytes("/feed.rdf", kNewFeed);
  // The first host finds the copy fresh (60 minutes), the second stale (20) and renews it.
  ModuleDir first(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
  std::string second = Settings("", {{"World", server.Url("/feed.rdf")}});
  second.replace(second.find("DownloadInterval=60"), 19, "DownloadInterval=20");
  ModuleDir other(second);
  std::string copy = PlaceCopy(first, kOldFeed, 30);
  DriverProcess bar = StartDriver(Host(first, {"H=1", "ready", "await", "H=1", "H=1"}));
  std::vector<std::string> got;
  ASSERT_TRUE(ReadLines(&bar, 2, &got));
  EXPECT_EQ(got[0], kOldAnswer);
  DriverRun renewer = Host(other, {"H=1"});
  renewer.env[0] = "TEMP=" + first.temp;
  std::string said;
  ASSERT_EQ(RunDriver(renewer, &said), 0);
  EXPECT_EQ(said, std::string(kNewAnswer) + "\n");
  ASSERT_EQ(ReadFile(copy), kNewFeed);
  SendDriverLine(&bar, "");
  std::string rest;
  EXPECT_EQ(FinishDriver(&bar, 0, &rest), 0);
  EXPECT_EQ(rest, std::string(kNewAnswer) + "\n" + kNewAnswer + "\n");
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);  // the first host downloaded nothing
}

// The worker is held up by a picture whose server stalls; then the feed's copy goes missing,
// and its download is queued behind the picture's.
TEST(BackgroundWorker, AMissingCopyQueuedBehindAnotherDownloadKeepsAHostWaitingOnce) {
  HttpServer server;
  std::string feed = Feed({{"New headline", "http://new/1"}}, server.Url("/logo.png"));
  server.ServeBytes("/feed.rdf", feed);
  server.ServeStall("/logo.png", kForever, "PNG");
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
  std::string copy = PlaceCopy(dir, feed, 0);
  std::vector<std::string> steps = {"I", "ready", "await", "clock", "H=1", "clock"};
  for (int i = 0; i < 10; i++) steps.push_back("H=1");
  steps.insert(steps.end(), {"clock", "ready", "await", "until=60000", "H=1", kNewAnswer});
  DriverProcess driver = StartDriver(Host(dir, steps));
  std::vector<std::string> got;
  ASSERT_TRUE(ReadLines(&driver, 2, &got));
  AwaitRequest(server, "/logo.png");
  ASSERT_EQ(unlink(copy.c_str()), 0);
  SendDriverLine(&driver, "");
  ASSERT_TRUE(ReadLines(&driver, 2 + 3 + 10 + 2, &got));
  EXPECT_EQ(got[3], kLoadingAnswer);
  long long firstCall = std::stoll(got[4]) - std::stoll(got[2]);
  long long tenCalls = std::stoll(got[15]) - std::stoll(got[4]);
  EXPECT_GE(firstCall, 2000);  // the one wait
  for (int i = 5; i < 15; i++) EXPECT_EQ(got[i], kLoadingAnswer);
  // A wait each would be 20 s.
  EXPECT_LT(tenCalls, 10000);
  server.EndStalls();
  SendDriverLine(&driver, "");
  std::string rest;
  EXPECT_EQ(FinishDriver(&driver, 0, &rest), 0);
  EXPECT_EQ(rest, std::string(kNewAnswer) + "\n");
}

// The body has arrived while another process holds the lock, so the worker waits to commit.
// Returns the host once its worker waits.
DriverProcess HostWaitingToCommit(const HttpServer& server, const ModuleDir& dir,
                                  const std::vector<std::string>& steps, DriverProcess* holder) {
  DriverProcess host = StartDriver(Host(dir, steps));
  std::vector<std::string> got;
  EXPECT_TRUE(ReadLines(&host, 2, &got));
  EXPECT_EQ(got[0], kOldAnswer);
  AwaitRequest(server, "/feed.rdf");
  *holder = StartLockHolder(dir);
  std::vector<std::string> held;
  EXPECT_TRUE(ReadLines(holder, 2, &held));
  EXPECT_EQ(held[0], "held");
  const_cast<HttpServer&>(server).EndStalls();
  while (TemporaryFilesIn(dir.cacheDir()) < 2) usleep(2000);  // the claim and the body
  while (!SomeThreadWaitsOnALock(host.pid)) usleep(2000);
  return host;
}

TEST(BackgroundWorker, AnUnloadNeverWaitsForAnotherProcessHoldingTheLock) {
  HttpServer server;
  server.ServeStall("/feed.rdf", kForever, kNewFeed);
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
  std::string copy = PlaceCopy(dir, kOldFeed, 120);
  DriverProcess holder;
  DriverProcess host = HostWaitingToCommit(
      server, dir, {"H=1", "ready", "await", "clock", "unload", "clock", "alone=0"}, &holder);
  SendDriverLine(&host, "");
  std::string rest;
  EXPECT_EQ(FinishDriver(&host, 0, &rest), 0);
  std::vector<std::string> got = Lines(rest);
  ASSERT_EQ(got.size(), 3u) << rest;
  // Waiting out the commit's wait would take 5 s.
  EXPECT_LT(std::stoll(got[1]) - std::stoll(got[0]), 2500);
  EXPECT_EQ(got[2], "alone");
  // Nothing was committed without the lock, and nothing is left behind.
  EXPECT_EQ(ReadFile(copy), kOldFeed);
  EXPECT_EQ(TemporaryFilesIn(dir.cacheDir()), 0);
  SendDriverLine(&holder, "");
  EXPECT_EQ(FinishDriver(&holder, 0), 0);
}

TEST(BackgroundWorker, ACommitWhoseLockNeverCameIsNotMadeAndIsTriedAgain) {
  HttpServer server;
  server.ServeStall("/feed.rdf", kForever, kNewFeed);
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
  std::string copy = PlaceCopy(dir, kOldFeed, 120);
  DriverProcess holder;
  DriverProcess host = HostWaitingToCommit(
      server, dir, {"H=1", "ready", "await", "until=60000", "H=1", kNewAnswer}, &holder);
  // The worker gives up: its part file goes, and the copy stays as it was.
  while (TemporaryFilesIn(dir.cacheDir()) > 0) usleep(5000);
  EXPECT_EQ(ReadFile(copy), kOldFeed);
  SendDriverLine(&holder, "");
  EXPECT_EQ(FinishDriver(&holder, 0), 0);
  // The next call asks again, and the download is made once the lock is free.
  SendDriverLine(&host, "");
  std::string rest;
  EXPECT_EQ(FinishDriver(&host, 0, &rest), 0);
  EXPECT_EQ(rest, std::string(kNewAnswer) + "\n");
  EXPECT_EQ(ReadFile(copy), kNewFeed);
  EXPECT_EQ(server.Requests("/feed.rdf"), 2);
}

TEST(BackgroundWorker, WithoutAThreadTheCallDownloadsItself) {
  struct Case {
    const char* name;
    int minutesOld;  // -1: no copy
  } cases[] = {{"stale copy", 120}, {"missing copy", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    HttpReply picture;
    picture.body = "PNG";
    picture.contentType = "image/png";
    server.Serve("/logo.png", picture);
    server.ServeBytes("/feed.rdf", Feed({{"New headline", "http://new/1"}}, server.Url("/logo.png")));
    ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
    if (c.minutesOld >= 0) PlaceCopy(dir, kOldFeed, c.minutesOld);
    std::string picturePath = dir.cacheDir() + "/World.png";
    EXPECT_EQ(InModule(dir, {"nothreads", "H=1", "I", "alone=0"}),
              std::string(kNewAnswer) + "\n" + picturePath + "\nalone\n");
    EXPECT_EQ(ReadFile(picturePath), "PNG");
    EXPECT_EQ(server.Requests("/feed.rdf"), 1);
  }
}

// A host that daemonises after its first call: the parent ends while its worker downloads,
// and the child, which has no worker, must download on its own.
TEST(BackgroundWorker, AHostForkedWhileItsWorkerDownloadsRefreshesInTheChild) {
  HttpServer server;
  server.ServeStall("/feed.rdf", kForever, kNewFeed);
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}, kOptions));
  DriverProcess driver = StartDriver(Host(dir, {"H=1", "ready", "await", "fork", "until=30000",
                                               "H=1", kNewAnswer, "alone=5000"}));
  std::vector<std::string> got;
  ASSERT_TRUE(ReadLines(&driver, 2, &got));
  EXPECT_EQ(got[0], kLoadingAnswer);
  AwaitRequest(server, "/feed.rdf");
  SendDriverLine(&driver, "");
  // The parent has ended, its transfer with it; the server, which answers one connection at a
  // time, is let go of the parent's (its socket now the child's, which never reads it).
  while (!Ended(driver.pid)) usleep(2000);
  server.EndStalls();
  std::string rest;
  EXPECT_EQ(FinishDriver(&driver, 0, &rest), 0);
  // The child's own worker downloaded it and ended.
  EXPECT_EQ(rest, std::string(kNewAnswer) + "\nalone\n")
      << ReadFile(dir.cacheDir() + "/World.rdf.~tags");
  EXPECT_EQ(ReadFile(dir.cacheDir() + "/World.rdf"), kNewFeed);
  EXPECT_EQ(server.Requests("/feed.rdf"), 2);
}

}  // namespace

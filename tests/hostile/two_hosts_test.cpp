// Two hosts that share TEMP but not the lock (one in a mount namespace with /dev/shm of its
// own, as in a sandbox) refresh one feed at the same time from servers that drip different
// bodies: the cache file ends as one whole body or the other, never a mix, and no part stays.
// Root only. The servers run in processes of their own, so this process has no thread of its
// own and may fork the sandboxed host.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fetch/fetch_test_util.h"

namespace {

// A server in a child process answering /feed.rdf with body, dripped; answers its port.
int ServeInChild(const std::string& body, pid_t* pid) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 0;
  *pid = fork();
  if (*pid == 0) {
    close(pipeFds[0]);
    HttpServer server;
    HttpReply reply;
    reply.body = body;
    reply.dripMs = 15;
    reply.dripBytes = 2048;
    server.Serve("/feed.rdf", reply);
    int port = server.port();
    if (write(pipeFds[1], &port, sizeof port) != sizeof port) _exit(1);
    for (;;) pause();
  }
  close(pipeFds[1]);
  int port = 0;
  if (read(pipeFds[0], &port, sizeof port) != sizeof port) port = 0;
  close(pipeFds[0]);
  return port;
}

// Ends the server process when the test ends, however it ends.
struct ServerProcess {
  ~ServerProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
};

std::string Body(char letter) {
  return Feed({{std::string("From ") + letter, "http://x/"}}) + std::string(60000, letter) + "\n";
}

TEST(TwoHosts, OneTargetWrittenAtOnceHoldsOneWholeBody) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a second /dev/shm";
  ServerProcess serverA, serverB;
  int portA = ServeInChild(Body('A'), &serverA.pid);
  int portB = ServeInChild(Body('B'), &serverB.pid);
  ASSERT_NE(portA, 0);
  ASSERT_NE(portB, 0);
  auto url = [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/feed.rdf"; };
  ModuleDir a(Settings(url(portA).substr(0, url(portA).size() - 8), {{"World", url(portA)}}));
  ModuleDir b(Settings(url(portB).substr(0, url(portB).size() - 8), {{"World", url(portB)}}));
  const std::string shared = a.temp;  // both hosts' TEMP
  const std::string copy = a.cacheDir() + "/World.rdf";
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    unlink(copy.c_str());
    DriverProcess first = StartDriver({a.module, {"TEMP=" + shared}, "", {"H=1"}});
    ASSERT_GT(first.pid, 0);
    int status = RunInChild([&] {
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0)
        return 77;
      std::string out;
      return RunDriver({b.module, {"TEMP=" + shared}, "", {"H=1"}}, &out) == 0 ? 0 : 1;
    });
    std::string rest;
    EXPECT_EQ(FinishDriver(&first, 0, &rest), 0);
    if (status == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(status, 0);
    std::string now = ReadFile(copy);
    EXPECT_TRUE(now == Body('A') || now == Body('B')) << now.size() << " bytes, a mix";
    EXPECT_EQ(TemporaryFilesIn(a.cacheDir()), 0);
  }
}

}  // namespace

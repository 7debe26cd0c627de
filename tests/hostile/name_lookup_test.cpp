// Addresses whose name servers never answer, through the built module: the call ends within the
// limit that applies, as it does for a silent server, and a lookup the call leaves behind ends
// later without harm, the module unloaded meanwhile. Runs as root only, in network and mount
// namespaces of its own: the name server is a socket on loopback that reads nothing, named by a
// resolv.conf bound over the system's.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const char kFailed[] = "ERROR: Internet connection failed.";
// glibc's longest wait for one name server: the lookup the module must not wait for.
const char kResolverSettings[] = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
// Far above the limits of 2 s, far below the resolver's 30 s (timed by the driver's own clock).
const long long kBoundMillis = 12000;

bool InterfaceUp(const char* name) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (fd >= 0) close(fd);
  return up;
}

// In the child: network and mount namespaces of its own, loopback up, the resolver settings
// given. False when not allowed here.
bool PrivateNetwork(const std::string& resolverSettings) {
  return unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(resolverSettings.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0 &&
         InterfaceUp("lo");
}

// A network interface other than loopback, up while the returned descriptor stays open, so the
// module takes the machine for connected. -1 on failure.
int OutsideInterface() {
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  ifreq request{};
  strncpy(request.ifr_name, "rdft0", IFNAMSIZ - 1);
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (fd < 0 || ioctl(fd, TUNSETIFF, &request) != 0 || !InterfaceUp("rdft0")) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// A socket bound to 127.0.0.1 (port 0: any), listening when stream; *port gets its port.
int LoopbackSocket(int type, int port, int* bound) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && listen(fd, 16) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  *bound = ntohs(address.sin_port);
  return fd;
}

// Answers every query waiting at the name server's socket: no such name.
void AnswerNoSuchName(int dns) {
  unsigned char message[512];
  for (;;) {
    sockaddr_storage from;
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(dns, message, sizeof message, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return;
    size_t end = 12;  // the header, then one question: its name's labels, type and class
    while (end < static_cast<size_t>(n) && message[end] != 0) end += message[end] + 1u;
    end += 5;
    if (n < 12 || end > static_cast<size_t>(n)) continue;
    message[2] |= 0x80;         // a response
    message[3] = 0x80 | 3;      // recursion available; no such name
    memset(message + 6, 0, 6);  // no answer, authority or additional records
    sendto(dns, message, end, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
  }
}

// Reads the driver's next line, answering the name server's queries while it waits.
bool ReadLineAnswering(DriverProcess* driver, int dns, std::string* line) {
  for (int waited = 0; waited < 60; waited++) {
    pollfd fds[2] = {{driver->out, POLLIN, 0}, {dns, POLLIN, 0}};
    if (!driver->pending.empty() || (poll(fds, 2, 1000) > 0 && fds[0].revents != 0))
      return ReadDriverLine(driver, line, 60000);
    if (fds[1].revents & POLLIN) AnswerNoSuchName(dns);
  }
  return false;
}

DriverRun ModuleRun(const ModuleDir& dir, const std::vector<std::string>& steps) {
  DriverRun run;
  run.module = dir.module;
  run.env = {"TEMP=" + dir.temp, "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
             "ALL_PROXY", "no_proxy", "NO_PROXY"};
  run.steps = steps;
  return run;
}

TEST(NameLookup, AFeedWhoseNameServersNeverAnswerCostsTheTransferTimeAndNoMore) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a network namespace of its own";
  TempDir scratch;
  WriteFile(scratch / "resolv.conf", kResolverSettings);
  // The probe's port listens in the namespace; only the feed's name must be looked up.
  std::string said;
  int status = RunInChild(
      [&] {
        alarm(60);
        if (!PrivateNetwork(scratch / "resolv.conf")) return 77;
        int dnsPort = 53, probePort = 0;
        int dns = LoopbackSocket(SOCK_DGRAM, dnsPort, &dnsPort);
        int probe = LoopbackSocket(SOCK_STREAM, 0, &probePort);
        if (dns < 0 || probe < 0) return 2;
        ModuleDir dir(Settings("http://127.0.0.1:" + std::to_string(probePort) + "/",
                               {{"World", "http://feed.test/news.rdf"}},
                               "TransferTimeout=2\nConnectTimeout=20"));
        // The unload comes while the lookup still waits; the lookup ends once it is answered.
        DriverProcess driver = StartDriver(
            ModuleRun(dir, {"clock", "H=1", "clock", "unload", "say=unloaded", "alone=30000"}));
        std::string before, answer, after, unloaded, alone;
        if (!ReadDriverLine(&driver, &before, 60000) || !ReadDriverLine(&driver, &answer, 60000) ||
            !ReadDriverLine(&driver, &after, 60000) || !ReadDriverLine(&driver, &unloaded, 60000))
          return 3;
        ChildSay(answer);
        ChildSay(std::stoll(after) - std::stoll(before) < kBoundMillis ? "within the limit"
                                                                       : "waited " + after + " - " + before);
        ChildSay(unloaded);
        ChildSay(ReadLineAnswering(&driver, dns, &alone) ? alone : "no answer");
        ChildSay("exit " + std::to_string(FinishDriver(&driver, 0)));
        return 0;
      },
      &said);
  if (status == 77) GTEST_SKIP() << "no network namespace here";
  EXPECT_EQ(status, 0);
  const std::string failed = std::string(kFailed) + "%l" + kFailed;
  EXPECT_EQ(said, failed + "\nwithin the limit\nunloaded\nalone\nexit 0\n");
}

// RefreshInBackground=1: the worker's lookup waits for the name server when the unload comes.
// The unload returns at once (libcurl is told to leave the lookup's thread), the stale copy
// stays, and the lookup's thread ends without harm once the query is answered.
TEST(NameLookup, AnUnloadDuringABackgroundLookupReturnsAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a network namespace of its own";
  TempDir scratch;
  WriteFile(scratch / "resolv.conf", kResolverSettings);
  const std::string stale = Feed({{"Stale", "http://old/"}});
  std::string said;
  int status = RunInChild(
      [&] {
        alarm(60);
        if (!PrivateNetwork(scratch / "resolv.conf")) return 77;
        int dnsPort = 53;
        int dns = LoopbackSocket(SOCK_DGRAM, dnsPort, &dnsPort);
        if (dns < 0) return 2;
        ModuleDir dir(Settings("", {{"World", "http://feed.test/news.rdf"}},
                               "TransferTimeout=60\nConnectTimeout=60\nRefreshInBackground=1"));
        std::string copy = MakeCacheDir(dir) + "/World.rdf";
        WriteFile(copy, stale);
        SetLastWriteTime(copy, RealFileTimeNow() - 120 * kTicksPerMinute);
        DriverProcess driver = StartDriver(ModuleRun(
            dir, {"H=1", "ready", "await", "clock", "unload", "clock", "alone=30000"}));
        std::string answer, ready, before, after, alone;
        if (!ReadDriverLine(&driver, &answer, 60000) || !ReadDriverLine(&driver, &ready, 60000))
          return 3;
        // The query is at the name server, unanswered: the lookup waits.
        pollfd query = {dns, POLLIN, 0};
        if (poll(&query, 1, 30000) != 1) return 4;
        SendDriverLine(&driver, "");
        if (!ReadDriverLine(&driver, &before, 60000) || !ReadDriverLine(&driver, &after, 60000))
          return 5;
        long long unload = std::stoll(after) - std::stoll(before);
        fprintf(stderr, "unload during a stalled name lookup: %lld ms\n", unload);
        ChildSay(answer);
        ChildSay(unload < kBoundMillis ? "unloaded at once" : "unload took " + std::to_string(unload));
        ChildSay(ReadLineAnswering(&driver, dns, &alone) ? alone : "no answer");
        ChildSay("exit " + std::to_string(FinishDriver(&driver, 0)));
        ChildSay(ReadFile(copy) == stale ? "old copy" : "copy changed");
        ChildSay(std::to_string(TemporaryFilesIn(dir.cacheDir())) + " part files");
        return 0;
      },
      &said);
  if (status == 77) GTEST_SKIP() << "no network namespace here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "Stale%lhttp://old/\nunloaded at once\nalone\nexit 0\nold copy\n0 part files\n");
}

TEST(NameLookup, AProbeWhoseNameServersNeverAnswerCostsItsConnectTimeAndNoMore) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a network namespace of its own";
  TempDir scratch;
  WriteFile(scratch / "resolv.conf", kResolverSettings);
  std::string said;
  int status = RunInChild(
      [&] {
        alarm(60);
        if (!PrivateNetwork(scratch / "resolv.conf")) return 77;
        int outside = OutsideInterface();
        if (outside < 0) return 77;
        int dnsPort = 53, feedPort = 0;
        int dns = LoopbackSocket(SOCK_DGRAM, dnsPort, &dnsPort);
        int feed = LoopbackSocket(SOCK_STREAM, 0, &feedPort);
        if (dns < 0 || feed < 0) return 2;
        ModuleDir dir(Settings("http://probe.test/",
                               {{"World", "http://127.0.0.1:" + std::to_string(feedPort) + "/w"}},
                               "TransferTimeout=20\nConnectTimeout=2"));
        std::string out;
        int exit = RunDriver(ModuleRun(dir, {"clock", "H=1", "clock"}), &out);
        size_t first = out.find('\n'), second = out.find('\n', first + 1);
        if (exit != 0 || second == std::string::npos) return 3;
        long long waited = std::stoll(out.substr(second + 1)) - std::stoll(out);
        ChildSay(out.substr(first + 1, second - first - 1));
        ChildSay(waited < kBoundMillis ? "within the limit" : "waited " + std::to_string(waited));
        return 0;
      },
      &said);
  if (status == 77) GTEST_SKIP() << "no network namespace or tun device here";
  EXPECT_EQ(status, 0);
  const std::string failed = std::string(kFailed) + "%l" + kFailed;
  EXPECT_EQ(said, failed + "\nwithin the limit\n");
}

// A name no server knows fails at once (here the name server's port refuses the query), and
// the feed's refresh record says so in the user's words.
TEST(NameLookup, AnUnknownHostIsRecordedAsSuch) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a network namespace of its own";
  TempDir scratch;
  WriteFile(scratch / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
  std::string said;
  int status = RunInChild(
      [&] {
        alarm(60);
        if (!PrivateNetwork(scratch / "resolv.conf")) return 77;
        int probePort = 0;
        int probe = LoopbackSocket(SOCK_STREAM, 0, &probePort);
        if (probe < 0) return 2;
        ModuleDir dir(Settings("http://127.0.0.1:" + std::to_string(probePort) + "/",
                               {{"World", "http://nowhere.invalid/news.rdf"}}));
        std::string out;
        if (RunDriver(ModuleRun(dir, {"H=1"}), &out) != 0) return 3;
        ChildSay(out + RefreshRecordField(dir.cacheDir() + "/World.rdf", "Outcome"));
        return 0;
      },
      &said);
  if (status == 77) GTEST_SKIP() << "no network namespace here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, std::string(kFailed) + "%l" + kFailed + "\ncould not resolve host\n");
}

}  // namespace

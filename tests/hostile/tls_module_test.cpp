// TLS is checked: an https feed from a loopback server whose certificate no trusted authority
// signed is refused (the old copy stays, a missing one answers the connection message), and the
// same server is accepted once its authority is given through CURL_CA_BUNDLE or SSL_CERT_FILE.
// The certificate is made here with `openssl req`, and `openssl s_server` serves the feed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

extern char** environ;

namespace {

const std::string kStaleFeed = Feed({{"Stale headline", "http://old/1"}});
const std::string kNewFeed = Feed({{"Signed headline", "http://new/1"}});
const char kConnectionFailed[] = "ERROR: Internet connection failed.";

bool HaveOpenssl() { return system("openssl version >/dev/null 2>&1") == 0; }

// openssl s_server serving the files of folder over TLS on a port it picks; port is 0 on failure.
struct TlsServer {
  TlsServer(const std::string& folder, const std::string& cert, const std::string& key) {
    std::string log = folder + "/../server.log";
    // A program of its own, started with everything prepared beforehand.
    const char* argv[] = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert.c_str(),
                          "-key", key.c_str(), "-WWW", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid, "openssl", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Its first line names the port; a process start is waited for, not a clock.
    for (int i = 0; i < 500 && port == 0; i++) {
      std::string said = ReadFile(log);
      size_t at = said.find("ACCEPT 127.0.0.1:");
      if (at != std::string::npos && said.find('\n', at) != std::string::npos)
        port = atoi(said.c_str() + at + 17);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~TlsServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port) + path;
  }
  pid_t pid = -1;
  int port = 0;
};

std::string Headline(const ModuleDir& dir, const std::vector<std::string>& authority) {
  std::vector<std::string> env = {"TEMP=" + dir.temp, "CURL_CA_BUNDLE", "SSL_CERT_FILE",
                                  "SSL_CERT_DIR", "http_proxy", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy", "ALL_PROXY"};
  env.insert(env.end(), authority.begin(), authority.end());
  std::string said;
  RunDriver({dir.module, env, "", {"H=1"}}, &said);
  return said;
}

TEST(Tls, AnUnknownAuthorityIsRefusedAndAGivenOneAccepted) {
  if (!HaveOpenssl()) GTEST_SKIP() << "no openssl program to make the certificate";
  TempDir keys;
  mkdir((keys / "www").c_str(), 0700);
  std::string cert = keys / "cert.pem", key = keys / "key.pem";
  ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                    "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                    " >/dev/null 2>&1").c_str()),
            0);
  WriteFile(keys / "www/feed.rdf", kNewFeed);
  TlsServer server(keys / "www", cert, key);
  ASSERT_NE(server.port, 0) << ReadFile(keys / "server.log");
  // No probe: an https probe of this server would fail its handshake too, and the download
  // itself would never be tried.
  ModuleDir dir(Settings("", {{"World", server.Url("/feed.rdf")}}));
  std::string copy = MakeCacheDir(dir) + "/World.rdf";
  auto stale = [&] {
    WriteFile(copy, kStaleFeed);
    SetLastWriteTime(copy, RealFileTimeNow() - 120 * kTicksPerMinute);
  };

  stale();
  EXPECT_EQ(Headline(dir, {}), "Stale headline%lhttp://old/1\n");
  EXPECT_EQ(ReadFile(copy), kStaleFeed);
  EXPECT_EQ(RefreshRecordField(copy, "Outcome"), "TLS certificate not trusted");
  unlink(copy.c_str());
  EXPECT_EQ(Headline(dir, {}),
            std::string(kConnectionFailed) + "%l" + kConnectionFailed + "\n");
  EXPECT_FALSE(FileExists(copy));

  for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    SCOPED_TRACE(variable);
    stale();
    EXPECT_EQ(Headline(dir, {std::string(variable) + "=" + cert}), "Signed headline%lhttp://new/1\n");
    EXPECT_EQ(ReadFile(copy), kNewFeed);
  }
}

}  // namespace

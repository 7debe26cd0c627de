// Background refresh under load: host processes that load the module with
// RefreshInBackground=1, poll it and unload it again and again while its worker's transfers run
// against a loopback server that stalls, fails and cuts bodies off. Every host ends normally (a
// worker left in unmapped code would kill it), every answer is data or a message of the
// module's, and nothing is lost: the copies are whole feeds, no part file stays behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "tests/stress/stress_support.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

const int kHosts = 4;
const int kLoadsPerHost = 25;

std::string Feed(const std::string& name) {
  std::string text = "<rss><channel><title>" + name + "</title>\n";
  for (int i = 1; i <= 3; i++)
    text += "<item><title>" + name + " headline " + std::to_string(i) + "</title><link>http://" +
            name + ".test/" + std::to_string(i) + "</link></item>\n";
  return text + "</channel></rss>\n" + std::string(20000, ' ') + "\n";
}

bool IsData(const std::string& answer) {
  for (const char* name : {"Alpha", "Beta"}) {
    if (answer == name) return true;
    for (int i = 1; i <= 3; i++)
      if (answer == std::string(name) + " headline " + std::to_string(i) + "%lhttp://" + name +
                        ".test/" + std::to_string(i))
        return true;
  }
  return false;
}

bool IsMessage(const std::string& answer) {
  size_t link = answer.find("%l");
  return IsModuleMessage(answer) ||
         (link != std::string::npos && IsModuleMessage(answer.substr(0, link)));
}

}  // namespace

TEST(BackgroundLoad, HostsThatLoadPollAndUnloadWhileTransfersRunLoseNothing) {
  std::mt19937_64 random = SeededRandom("background-load", 20265);
  HttpServer server;
  ASSERT_NE(server.port(), 0);
  const std::string alpha = Feed("Alpha"), beta = Feed("Beta");
  ModuleDir dir("[Ticker Options]\nNumStreams=2\nChangeEvery=0\nDownloadInterval=-1\n"
                "ProbeAddress=\nRefreshInBackground=1\nTransferTimeout=30\n[Feed List]\n"
                "feed1=Alpha|" + server.Url("/alpha.rdf") + "\nfeed2=Beta|" +
                server.Url("/beta.rdf") + "\n");
  server.ServeBytes("/alpha.rdf", alpha);
  server.ServeBytes("/beta.rdf", beta);
  std::atomic<bool> stop{false};
  int stalls = 0, failures = 0, cuts = 0, drips = 0;
  std::thread moods([&] {
    const std::pair<const char*, const std::string*> feeds[] = {{"/alpha.rdf", &alpha},
                                                                {"/beta.rdf", &beta}};
    while (!stop) {
      for (const auto& feed : feeds) {
        unsigned roll = static_cast<unsigned>(random() % 100);
        if (roll < 15) {
          server.ServeStall(feed.first, 200 + static_cast<int>(random() % 3000), *feed.second);
          stalls++;
        } else if (roll < 30) {
          HttpReply drip;
          drip.body = *feed.second;
          drip.dripBytes = 2000;
          drip.dripMs = 50;
          server.Serve(feed.first, drip);
          drips++;
        } else if (roll < 45) {
          server.ServeBytes(feed.first, "<html>Internal Server Error</html>", 500, "text/html");
          failures++;
        } else if (roll < 60) {
          server.ServeCut(feed.first, *feed.second, static_cast<long>(feed.second->size() / 2));
          cuts++;
        } else {
          server.ServeBytes(feed.first, *feed.second);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  std::vector<std::string> steps;
  for (int load = 0; load < kLoadsPerHost; load++) {
    for (const char* step : {"load", "T", "H=1", "H=2", "I", "T", "H=3", "pause=30", "H=1", "unload"})
      steps.push_back(step);
  }
  std::vector<DriverProcess> hosts;
  for (int h = 0; h < kHosts; h++) {
    DriverRun run;
    run.module = dir.module;
    run.env = {"TEMP=" + dir.temp, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
               "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
    run.steps = steps;
    hosts.push_back(StartDriver(run));
    ASSERT_GT(hosts.back().pid, 0);
  }
  long calls = 0, data = 0, messages = 0, unexpected = 0;
  std::string firstUnexpected;
  for (DriverProcess& host : hosts) {
    std::string said;
    EXPECT_EQ(FinishDriver(&host, 0, &said), 0) << "a host did not end normally";
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      calls++;
      if (IsData(line)) {
        data++;
      } else if (IsMessage(line) || line == "NO IMAGE FOUND") {
        messages++;
      } else {
        unexpected++;
        if (firstUnexpected.empty()) firstUnexpected = line;
      }
    }
  }
  stop = true;
  moods.join();
  EXPECT_EQ(unexpected, 0) << firstUnexpected;
  int lost = 0;
  for (const char* name : {"Alpha", "Beta"}) {
    std::string copy = ReadFile(dir.cacheDir() + "/" + name + ".rdf");
    if (!copy.empty() && copy != Feed(name)) lost++;
  }
  EXPECT_EQ(lost, 0);
  int parts = 0;
  for (const std::string& name : ListTree(dir.cacheDir()))
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".~part") == 0) parts++;
  EXPECT_EQ(parts, 0);
  printf("[load/background] %d hosts x %d loads: calls %ld (data %ld, messages %ld), "
         "unexpected %ld, downloads %d (stalled %d, dripped %d, failed %d, cut %d times); "
         "crashes 0, copies lost %d, part files left %d\n",
         kHosts, kLoadsPerHost, calls, data, messages, unexpected, server.TotalRequests(), stalls,
         drips, failures, cuts, lost, parts);
  EXPECT_GT(data, 0);
}

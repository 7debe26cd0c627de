// Load: several processes, each with several threads, call the three data exports for a
// bounded time against a loopback server that now and then stalls (under 5 s), answers 500 or
// cuts a body off. Every answer is data or one of the module's own messages, nothing crashes,
// and the cached copies stay complete.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/stress/stress_support.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

const int kProcesses = 4;
const int kThreads = 4;

std::string Feed(const std::string& name) {
  std::string text = "<rss><channel><title>" + name + "</title><image><url>http://127.0.0.1/" +
                     name + ".png</url></image>\n";
  for (int i = 1; i <= 3; i++)
    text += "<item><title>" + name + " headline " + std::to_string(i) + "</title><link>http://" +
            name + ".test/" + std::to_string(i) + "</link></item>\n";
  return text + "</channel></rss>\n";
}

struct Counts {
  long calls = 0, data = 0, empty = 0, timeouts = 0, messages = 0, unexpected = 0;

  void Add(const Counts& c) {
    calls += c.calls;
    data += c.data;
    empty += c.empty;
    timeouts += c.timeouts;
    messages += c.messages;
    unexpected += c.unexpected;
  }
};

bool IsData(const std::string& answer, int which, const std::string& cacheDir) {
  if (which == 0) return answer == "Alpha" || answer == "Beta";
  if (which == 1) {
    for (const char* name : {"Alpha", "Beta"})
      for (int i = 1; i <= 3; i++)
        if (answer == std::string(name) + " headline " + std::to_string(i) + "%lhttp://" + name +
                          ".test/" + std::to_string(i))
          return true;
    return false;
  }
  return answer == cacheDir + "/Alpha.png" || answer == cacheDir + "/Beta.png";
}

// One host process: threads that call at once, with no lock of the host's own (each thread's
// answer lives until its own next call), until the deadline; the mutex guards the counts.
int RunHost(const ModuleDir& dir, int seconds, int seed) {
  setenv("TEMP", dir.temp.c_str(), 1);
  LoadedModule m = LoadModule(dir.module);
  if (!m.handle) return 1;
  std::mutex host;
  Counts total;
  std::string firstUnexpected;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(seed * 100 + t));
      Counts mine;
      while (std::chrono::steady_clock::now() < deadline) {
        int which = static_cast<int>(random() % 3);
        std::string parameter = std::to_string(1 + random() % 4);
        // No lock of the host's own: an answer stays valid until this thread's next call.
        std::string answer = which == 0   ? m.GetTitle(nullptr)
                             : which == 1 ? m.GetHeadline(parameter.c_str())
                                          : m.GetImage(nullptr);
        mine.calls++;
        if (answer == "ERROR: Mutex timeout.") {
          mine.timeouts++;
        } else if (answer.empty()) {
          mine.empty++;
        } else if (IsData(answer, which, dir.cacheDir())) {
          mine.data++;
        } else if (IsModuleMessage(answer) ||
                   (which == 1 && answer.find("%l") != std::string::npos &&
                    IsModuleMessage(answer.substr(0, answer.find("%l"))))) {
          mine.messages++;
        } else {
          mine.unexpected++;
          std::lock_guard<std::mutex> hold(host);
          if (firstUnexpected.empty()) firstUnexpected = answer;
        }
      }
      std::lock_guard<std::mutex> hold(host);
      total.Add(mine);
    });
  }
  for (std::thread& thread : threads) thread.join();
  UnloadModule(&m);
  char line[256];
  snprintf(line, sizeof line, "%ld %ld %ld %ld %ld %ld", total.calls, total.data, total.empty,
           total.timeouts, total.messages, total.unexpected);
  ChildSay(line);
  if (!firstUnexpected.empty()) ChildSay("unexpected: " + firstUnexpected.substr(0, 200));
  return 0;
}

}  // namespace

TEST(Load, ProcessesAndThreadsAgainstAFlakyServerGetDataOrMessages) {
  int seconds = getenv("RDFTICKER_LOAD_SECONDS") ? atoi(getenv("RDFTICKER_LOAD_SECONDS")) : 10;
  std::mt19937_64 random = SeededRandom("load", 20264);
  ModuleDir dir("");
  // The hosts are forked before any thread of this process starts: a copy of a threaded
  // process may find a lock (an allocator's, a library's) taken for good and hang.
  ASSERT_EQ(ThreadCount(), 1);
  struct Host {
    int pid, go, result;
  };
  std::vector<Host> hosts;
  for (int p = 0; p < kProcesses; p++) {
    int go[2], result[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(result), 0);
    fflush(nullptr);
    int pid = fork();
    if (pid == 0) {
      close(go[1]);
      close(result[0]);
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(3);
      // The host itself runs one fork further down, so a crash shows as a signal here.
      std::string text;
      int status = RunInChild([&] { return RunHost(dir, seconds, p); }, &text);
      (void)!write(result[1], text.data(), text.size());
      _exit(status < 0 ? 100 - status : status);
    }
    close(go[0]);
    close(result[1]);
    hosts.push_back({pid, go[1], result[0]});
  }
  HttpServer server;
  ASSERT_NE(server.port(), 0);
  const std::string alpha = Feed("Alpha"), beta = Feed("Beta");
  server.ServeBytes("/alpha.rdf", alpha);
  server.ServeBytes("/beta.rdf", beta);
  server.ServeBytes("/Alpha.png", "PNG alpha", 200, "image/png");
  server.ServeBytes("/Beta.png", "PNG beta", 200, "image/png");
  // Every lookup downloads again (a negative interval makes every copy stale), so the server's
  // moods reach the cache all the time.
  WriteFile(dir.settings, "[Ticker Options]\nNumStreams=2\nChangeEvery=0\nDownloadInterval=-1\n"
                          "ProbeAddress=" + server.Url("/") + "\n[Feed List]\nfeed1=Alpha|" +
                          server.Url("/alpha.rdf") + "\nfeed2=Beta|" + server.Url("/beta.rdf") + "\n");
  // Pictures are fetched only when missing: their addresses in the feeds point at this server.
  std::string port = std::to_string(server.port());
  std::atomic<bool> stop{false};
  int stalls = 0, failures = 0, cuts = 0;
  std::thread moods([&] {
    const std::pair<const char*, const std::string*> feeds[] = {{"/alpha.rdf", &alpha},
                                                                {"/beta.rdf", &beta}};
    while (!stop) {
      for (const auto& feed : feeds) {
        std::string body = *feed.second;
        size_t at;
        while ((at = body.find("http://127.0.0.1/")) != std::string::npos)
          body.replace(at, 17, "http://127.0.0.1:" + port + "/");
        unsigned roll = static_cast<unsigned>(random() % 100);
        if (roll < 4) {
          server.ServeStall(feed.first, 500 + static_cast<int>(random() % 2500), body);
          stalls++;
        } else if (roll < 25) {
          server.ServeBytes(feed.first, "<html>Internal Server Error</html>", 500, "text/html");
          failures++;
        } else if (roll < 40) {
          server.ServeCut(feed.first, body, static_cast<long>(body.size() / 2));
          cuts++;
        } else {
          server.ServeBytes(feed.first, body);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });

  std::vector<std::string> said(kProcesses);
  std::vector<int> status(kProcesses);
  for (const Host& host : hosts) {
    char byte = 1;
    ASSERT_EQ(write(host.go, &byte, 1), 1);
    close(host.go);
  }
  for (int p = 0; p < kProcesses; p++) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(hosts[p].result, buffer, sizeof buffer)) > 0) said[p].append(buffer, n);
    close(hosts[p].result);
    int wstatus = 0;
    waitpid(hosts[p].pid, &wstatus, 0);
    status[p] = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }
  stop = true;
  moods.join();

  Counts total;
  for (int p = 0; p < kProcesses; p++) {
    EXPECT_EQ(status[p], 0) << "host process " << p << " did not end normally";
    Counts c;
    ASSERT_EQ(sscanf(said[p].c_str(), "%ld %ld %ld %ld %ld %ld", &c.calls, &c.data, &c.empty,
                     &c.timeouts, &c.messages, &c.unexpected), 6) << said[p];
    EXPECT_EQ(c.unexpected, 0) << said[p];
    total.Add(c);
  }
  // The copies on disk are complete feeds: never an error page or half a body.
  std::string cachedAlpha = ReadFile(dir.cacheDir() + "/Alpha.rdf");
  std::string cachedBeta = ReadFile(dir.cacheDir() + "/Beta.rdf");
  int lost = 0;
  for (const std::string* copy : {&cachedAlpha, &cachedBeta})
    if (!copy->empty() && copy->find("</rss>") == std::string::npos) lost++;
  EXPECT_EQ(lost, 0);
  printf("[load] %d processes x %d threads, %d s: calls %ld (data %ld, empty %ld, other messages "
         "%ld), time-outs %ld, downloads %d (server stalled %d, failed %d, cut %d times); "
         "unexpected answers %ld, crashes 0, cached copies lost %d\n",
         kProcesses, kThreads, seconds, total.calls, total.data, total.empty, total.messages,
         total.timeouts, server.TotalRequests(), stalls, failures, cuts, total.unexpected, lost);
  EXPECT_GT(total.data, 0);
}

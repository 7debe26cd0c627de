// rdfticker-bench: what a data call costs and how fast a download lands, side by side with what
// a user would otherwise run, all on the same bytes in one run. Ends with a table of medians and
// ratios against the goals. Run it through scripts/bench.sh.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/rival_parsers.h"
#include "cache/fetch.h"
#include "plugin/ticker_state.h"
#include "text/entities.h"
#include "text/extract.h"
#include "text/bounded.h"

extern char** environ;

namespace {

const size_t kPictureBytes = 5 * 1024 * 1024;

std::string g_feed;
int g_items = 0;
BenchModule g_module;

// ---- Data calls through the loaded module ------------------------------------------------

void GetHeadlineBench(benchmark::State& state, std::string parameter) {
  for (auto _ : state) benchmark::DoNotOptimize(g_module.GetHeadline(parameter.c_str()));
}

void GetTitleBench(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_module.GetTitle(""));
}

// ---- Extraction of the n-th title and link -----------------------------------------------

void ModuleExtractBench(benchmark::State& state, int n) {
  ItemTexts out;
  for (auto _ : state) {
    FindElement(g_feed.c_str(), "<title>", "</title>", n, true, out.title, sizeof out.title);
    FindElement(g_feed.c_str(), "<link>", "</link>", n, true, out.link, sizeof out.link);
    benchmark::DoNotOptimize(out);
  }
}

void LibxmlExtractBench(benchmark::State& state, int n) {
  ItemTexts out;
  for (auto _ : state) {
    LibxmlNthItem(g_feed.data(), g_feed.size(), n, &out);
    benchmark::DoNotOptimize(out);
  }
}

void ExpatExtractBench(benchmark::State& state, int n) {
  ItemTexts out;
  for (auto _ : state) {
    ExpatNthItem(g_feed.data(), g_feed.size(), n, &out);
    benchmark::DoNotOptimize(out);
  }
}

// ---- Entity decoding ---------------------------------------------------------------------

void DecodeEntitiesBench(benchmark::State& state) {
  const std::string dense = DenseHeadline();
  char text[kResultCapacity];
  for (auto _ : state) {
    memcpy(text, dense.c_str(), dense.size() + 1);
    DecodeEntities(text);
    benchmark::DoNotOptimize(text);
  }
}

// ---- Download of a picture from a loopback server ---------------------------------------

struct Download {
  std::string dir;         // folder served, and where the copies land
  std::string url;         // the picture's address
  std::string fetchPath;   // FetchToFile's target
  std::string curlPath;    // curl's target
  pid_t server = -1;
  TickerState* ts = nullptr;
};
Download g_download;

// Starts rdfticker-feed-server on dir; returns its port, or 0.
int StartServer(Download* d) {
  std::string portFile = d->dir + "/port";
  const char* argv[] = {RDFTICKER_FEED_SERVER, "--dir", d->dir.c_str(), "--port-file",
                        portFile.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&d->server, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 0;
  for (int tries = 0; tries < 500; tries++) {  // at most 5 s for it to listen
    std::ifstream in(portFile);
    int port = 0;
    if (in >> port && port > 0) return port;
    usleep(10000);
  }
  return 0;
}

int DownloadSetUp(Download* d) {
  char pattern[] = "/tmp/rdfticker-download-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  d->dir = pattern;
  // Bytes that compress badly and repeat nowhere, as a real picture's would.
  std::string picture(kPictureBytes, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < picture.size(); i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    picture[i] = static_cast<char>(x);
  }
  if (WriteWholeFile(d->dir + "/picture.png", picture)) return 1;
  int port = StartServer(d);
  if (port == 0) return 1;
  d->url = "http://127.0.0.1:" + std::to_string(port) + "/picture.png";
  d->fetchPath = d->dir + "/fetched.png";
  d->curlPath = d->dir + "/curled.png";
  d->ts = TickerStateCreate();
  if (d->ts == nullptr || PlatformStartup() != 0) return 1;
  CopyText(d->ts->ProbeAddress, kAddressCapacity, d->url.c_str());
  if (FetchToFile(d->ts, d->fetchPath.c_str(), d->url.c_str()) != 0) {
    fprintf(stderr, "rdfticker-bench: FetchToFile: %s\n", d->ts->LastFetchError);
    return 1;
  }
  struct stat st;
  if (stat(d->fetchPath.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != kPictureBytes) {
    fprintf(stderr, "rdfticker-bench: the fetched picture has the wrong size\n");
    return 1;
  }
  return 0;
}

void DownloadTearDown(Download* d) {
  if (d->server > 0) {
    kill(d->server, SIGTERM);
    waitpid(d->server, nullptr, 0);
  }
  TickerStateRelease(d->ts);
  if (!d->dir.empty()) RemoveTree(d->dir);
}

void FetchToFileBench(benchmark::State& state) {
  for (auto _ : state) {
    if (FetchToFile(g_download.ts, g_download.fetchPath.c_str(), g_download.url.c_str()) != 0) {
      state.SkipWithError(g_download.ts->LastFetchError);
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPictureBytes));
}

// What the fetcher's file costs alone: the same bytes in the same chunks through the same
// download file, flushed to the disk at the close as every download is.
void DiskWriteBench(benchmark::State& state) {
  static std::string picture;
  if (picture.empty()) picture.assign(kPictureBytes, 'x');
  std::string path = g_download.dir + "/written.png";
  for (auto _ : state) {
    OutputFile* file = OutputFileCreate(path.c_str());
    for (size_t at = 0; file != nullptr && at < picture.size(); at += kTransferChunk)
      OutputFileWrite(file, picture.data() + at, kTransferChunk);
    if (file == nullptr || OutputFileClose(file) != 0) {
      state.SkipWithError("cannot write the file");
      break;
    }
  }
}

// Runs curl -o as a user would, and reads the transfer time curl itself measured.
void CurlBench(benchmark::State& state) {
  double transferSeconds = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    const char* argv[] = {"curl", "-s", "-o", g_download.curlPath.c_str(), "-w", "%{time_total}",
                          g_download.url.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid;
    int rc = posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char said[64] = {0};
    ssize_t got = rc == 0 ? read(out[0], said, sizeof said - 1) : -1;
    close(out[0]);
    int status = 1;
    if (rc == 0) waitpid(pid, &status, 0);
    if (rc != 0 || got <= 0 || status != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    transferSeconds += atof(said);
  }
  state.counters["curl_total_ns"] =
      benchmark::Counter(transferSeconds * 1e9, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPictureBytes));
}

// ---- The closing table -------------------------------------------------------------------

// Prints the usual console output and keeps each benchmark's median (or its only run) for the
// table at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      if (run.error_occurred) continue;
      double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      Figure& f = figures_[run.run_name.function_name];
      f.ns = run.GetAdjustedRealTime() * toNs;
      auto counter = run.counters.find("curl_total_ns");
      if (counter != run.counters.end()) f.extraNs = counter->second.value;
      f.median = median;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintTable();
  }

 private:
  struct Figure {
    double ns = NAN;
    double extraNs = NAN;
    bool median = false;
  };
  std::map<std::string, Figure> figures_;

  double Ns(const std::string& name) const {
    auto found = figures_.find(name);
    return found == figures_.end() ? NAN : found->second.ns;
  }

  static std::string Time(double ns) {
    char text[32];
    if (std::isnan(ns)) return "n/a";
    if (ns < 1e4) snprintf(text, sizeof text, "%.0f ns", ns);
    else if (ns < 1e7) snprintf(text, sizeof text, "%.1f µs", ns / 1e3);
    else snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    return text;
  }

  static std::string Ratio(double ratio) {
    char text[32];
    if (std::isnan(ratio)) return "n/a";
    snprintf(text, sizeof text, "%.2f×", ratio);
    return text;
  }

  static const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

  void Row(const std::string& what, double ns, const std::string& ratio, const std::string& goal) {
    printf("| %s | %s | %s | %s |\n", what.c_str(), Time(ns).c_str(), ratio.c_str(), goal.c_str());
  }

  void PrintTable() {
    bool medians = false;
    for (const auto& f : figures_) medians = medians || f.second.median;
    printf("\n%s of this run:\n\n", medians ? "Medians" : "Figures (single runs, no medians)");
    printf("| measure | time per call | ratio | goal |\n|---|---|---|---|\n");
    Row("GetHeadline, headline 1 (module, fresh cache)", Ns("GetHeadline/first"), "", "");
    Row("GetHeadline, headline " + std::to_string(g_items) + " (last in the window)",
        Ns("GetHeadline/last"), "", "");
    Row("GetTitle (module)", Ns("GetTitle"), "", "");
    for (const char* which : {"first", "last"}) {
      std::string n = strcmp(which, "first") == 0 ? "1" : std::to_string(g_items);
      double module = Ns(std::string("Extract/module/") + which);
      double libxml = Ns(std::string("Extract/libxml2/") + which);
      double expat = Ns(std::string("Extract/expat/") + which);
      Row("title and link of item " + n + ": module FindElement", module, "1×", "");
      Row("title and link of item " + n + ": libxml2 + XPath", libxml,
          Ratio(libxml / module) + " the module's", std::string("≥ 10×: ") + Verdict(libxml / module >= 10));
      Row("title and link of item " + n + ": expat to the item", expat,
          Ratio(expat / module) + " the module's", std::string("≥ 10×: ") + Verdict(expat / module >= 10));
    }
    Row("DecodeEntities, 2,339-character dense headline", Ns("DecodeEntities/dense"), "", "");
    double fetch = Ns("Download/FetchToFile");
    auto curl = figures_.find("Download/curl -o");
    double curlWall = curl == figures_.end() ? NAN : curl->second.ns;
    double curlOwn = curl == figures_.end() ? NAN : curl->second.extraNs;
    Row("5 MB picture from loopback: FetchToFile", fetch, "1×", "");
    Row("5 MB picture from loopback: curl -o (process included)", curlWall,
        "FetchToFile " + Ratio(fetch / curlWall), std::string("≤ 1.2×: ") + Verdict(fetch / curlWall <= 1.2));
    Row("5 MB picture from loopback: curl's own time_total", curlOwn,
        "FetchToFile " + Ratio(fetch / curlOwn), std::string("≤ 1.2×: ") + Verdict(fetch / curlOwn <= 1.2));
    Row("5 MB written and flushed to the disk by the download file alone", Ns("Download/file alone"),
        "", "");
  }
};

// Every contender must give the same answer before its time means anything.
int CheckAnswers() {
  int failures = 0;
  for (int n : {1, g_items}) {
    ItemTexts module, libxml, expat;
    FindElement(g_feed.c_str(), "<title>", "</title>", n, true, module.title, sizeof module.title);
    FindElement(g_feed.c_str(), "<link>", "</link>", n, true, module.link, sizeof module.link);
    bool ok = LibxmlNthItem(g_feed.data(), g_feed.size(), n, &libxml) == 0 &&
              ExpatNthItem(g_feed.data(), g_feed.size(), n, &expat) == 0;
    for (const ItemTexts* t : {&module, &libxml, &expat})
      ok = ok && BenchTitle(n) == t->title && BenchLink(n) == t->link;
    std::string headline = BenchTitle(n) + "%l" + BenchLink(n);
    ok = ok && headline == g_module.GetHeadline(std::to_string(n).c_str());
    if (!ok) {
      fprintf(stderr, "rdfticker-bench: the answers for item %d differ\n", n);
      failures++;
    }
  }
  if (strcmp(g_module.GetTitle(""), "Bench Wire") != 0) {
    fprintf(stderr, "rdfticker-bench: GetTitle answers %s\n", g_module.GetTitle(""));
    failures++;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  g_feed = BenchFeed(&g_items);
  printf("feed: %zu bytes, %d items; picture: %zu bytes\n", g_feed.size(), g_items, kPictureBytes);
  if (BenchModuleSetUp(&g_module, g_feed) || CheckAnswers()) return 1;
  bool download = DownloadSetUp(&g_download) == 0;
  if (!download) fprintf(stderr, "rdfticker-bench: no download figures (server or fetch failed)\n");

  benchmark::RegisterBenchmark("GetHeadline/first", GetHeadlineBench, std::string("1"));
  benchmark::RegisterBenchmark("GetHeadline/last", GetHeadlineBench, std::to_string(g_items));
  benchmark::RegisterBenchmark("GetTitle", GetTitleBench);
  benchmark::RegisterBenchmark("Extract/module/first", ModuleExtractBench, 1);
  benchmark::RegisterBenchmark("Extract/libxml2/first", LibxmlExtractBench, 1);
  benchmark::RegisterBenchmark("Extract/expat/first", ExpatExtractBench, 1);
  benchmark::RegisterBenchmark("Extract/module/last", ModuleExtractBench, g_items);
  benchmark::RegisterBenchmark("Extract/libxml2/last", LibxmlExtractBench, g_items);
  benchmark::RegisterBenchmark("Extract/expat/last", ExpatExtractBench, g_items);
  benchmark::RegisterBenchmark("DecodeEntities/dense", DecodeEntitiesBench);
  if (download) {
    benchmark::RegisterBenchmark("Download/FetchToFile", FetchToFileBench)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Download/curl -o", CurlBench)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Download/file alone", DiskWriteBench)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  RivalParsersRelease();
  DownloadTearDown(&g_download);
  BenchModuleTearDown(&g_module);
  return 0;
}

// rdfticker-bench: what a data call costs and how fast a download lands, side by side with the
// least such a call can do (the floor) and with what a user would otherwise run, all on the
// same bytes in one run. Ends with a table of medians and ratios against the goals. Run it
// through scripts/bench.sh.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/bounded.h"
#include "bench/bench_fixtures.h"
#include "bench/rival_parsers.h"
#include "feed/reader.h"
#include "fetch/fetch.h"
#include "plugin/ticker_state.h"
#include "tests/fetch/fetch_records.h"
#include "tests/support/reference_feed.h"
#include "text/clean.h"
#include "text/entities.h"
#include "text/extract.h"
#include "text/items.h"

extern char** environ;

namespace {

const size_t kPlainWindow = 10239;  // what the module sees of a copy with ModernFeeds 0
const long kCoolMicroseconds = 1000000;  // the pause of a call made once a second

// ---- The feeds, the modules and the floors -----------------------------------------------

struct FeedText {
  std::string whole;  // the cached copy
  int last = 0;       // the last headline the module answers from it
};
FeedText g_small, g_real, g_large;

// One way the module is set up, and the floor it is held against.
struct Setup {
  const char* name;       // row name part
  const char* what;       // table wording
  const FeedText* feed;
  bool modern;
  BenchModule module;
};

// The least a warm GetHeadline can do while it keeps its behaviour: take the lock, learn
// whether the settings file changed (one stat) and read the copy's time (one stat), find the
// headline in the copy already in memory, form the answer, release. Everything else the call
// does is what the figures measure.
struct Floor {
  // Opened by MakeFloor. Copies of a Floor share the one handle and no destructor closes it, so
  // whoever holds the floor closes it once.
  NamedLock* lock = nullptr;
  std::string settings;
  std::string cacheFile;
  std::string text;  // the copy as the module holds it (cut to its window)
  bool modern = false;
};

char g_title[kTitleCapacity];
char g_link[kLinkCapacity];
// Holds what FloorCall returns, so an answer is good only until the next call; CheckAnswers copies
// it into a string.
char g_answer[kResultCapacity];
char g_scratch[kElementCapacity];
char g_clean[kElementCapacity];

const char* FloorCall(Floor* f, int n) {
  struct stat st;
  // The answer is empty when the lock is not had in time. Every path past this point reaches the
  // release at the end.
  if (NamedLockWait(f->lock, 5000) != kLockAcquired) return "";
  stat(f->settings.c_str(), &st);
  stat(f->cacheFile.c_str(), &st);
  if (f->modern) {
    FeedItem item;
    g_answer[0] = '\0';
    if (FindFeedItem(f->text.c_str(), n, &item, g_scratch, sizeof g_scratch, g_clean,
                     sizeof g_clean) == ItemFound::kFound) {
      // In the modern form title and link are cleaned one by one before they are joined. Both go
      // through g_scratch, which the second call may overwrite because the first result is already
      // in g_title.
      CleanText(item.title, item.titleLength, item.titleMarkup, g_scratch, sizeof g_scratch,
                g_title, sizeof g_title);
      CleanText(item.link, item.linkLength, kMarkupText, g_scratch, sizeof g_scratch, g_link,
                sizeof g_link);
      // The doubled percent sign prints as one, so title "A" and link "B" give "A%lB", the form in
      // which CheckAnswers builds its expected answers.
      FormatText(g_answer, sizeof g_answer, "%s%%l%s", g_title, g_link);
    }
  } else {
    FindElement(f->text.c_str(), "<title>", "</title>", n, ElementScope::kFromFirstItem,
        g_title, sizeof g_title);
    FindElement(f->text.c_str(), "<link>", "</link>", n, ElementScope::kFromFirstItem,
        g_link, sizeof g_link);
    FormatText(g_answer, sizeof g_answer, "%s%%l%s", g_title, g_link);
    // Here the entities are decoded once, in place, after the joining, so the one pass covers
    // title and link together.
    DecodeEntities(g_answer);
  }
  NamedLockRelease(f->lock);
  return g_answer;
}

Floor MakeFloor(const Setup& setup) {
  Floor f;
  f.lock = NamedLockOpen("rdfticker-bench-floor");
  f.settings = setup.module.settings;
  f.cacheFile = setup.module.cacheFile;
  f.modern = setup.modern;
  // Cut to the setup's window, so the floor searches no more than the module sees: of a 21 KB feed
  // the plain form keeps the first 10,239 bytes.
  f.text = setup.feed->whole.substr(0, setup.modern ? kModernWindow - 1 : kPlainWindow);
  return f;
}

double Seconds(const struct timespec& a, const struct timespec& b) {
  // The nanosecond part may be negative and is then taken off the seconds: from 1.9 s to 2.1 s it
  // is 1 - 0.8 = 0.2.
  return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
}

// Waits a second between calls so the caches cool as they do for a host that asks once a
// second; only the call is timed.
template <typename Call>
void TimeCool(benchmark::State& state, Call call) {
  for (auto _ : state) {
    struct timespec pause = {kCoolMicroseconds / 1000000, (kCoolMicroseconds % 1000000) * 1000};
    nanosleep(&pause, nullptr);
    struct timespec before, after;
    clock_gettime(CLOCK_MONOTONIC, &before);
    benchmark::DoNotOptimize(call());
    clock_gettime(CLOCK_MONOTONIC, &after);
    // The library takes this figure only for rows registered with UseManualTime, as main does for
    // the 1 Hz ones, so the pause is not counted.
    state.SetIterationTime(Seconds(before, after));
  }
}

// ---- Extraction of the n-th title and link -----------------------------------------------

void ModuleExtractBench(benchmark::State& state, const FeedText* feed, int n) {
  std::string window = feed->whole.substr(0, kPlainWindow);
  ItemTexts out;
  for (auto _ : state) {
    FindElement(window.c_str(), "<title>", "</title>", n, ElementScope::kFromFirstItem,
        out.title, sizeof out.title);
    FindElement(window.c_str(), "<link>", "</link>", n, ElementScope::kFromFirstItem,
        out.link, sizeof out.link);
    benchmark::DoNotOptimize(out);
  }
}

void LibxmlExtractBench(benchmark::State& state, const FeedText* feed, int n) {
  ItemTexts out;
  for (auto _ : state) {
    // The whole copy is parsed, not the module's window: libxml2 rejects a document that is cut
    // off in the middle.
    LibxmlNthItem(feed->whole.data(), feed->whole.size(), n, &out);
    benchmark::DoNotOptimize(out);
  }
}

void ExpatExtractBench(benchmark::State& state, const FeedText* feed, int n) {
  ItemTexts out;
  for (auto _ : state) {
    // expat leaves off at the end of item n, so this row grows with n, while the libxml2 one reads
    // the whole document whatever n is.
    ExpatNthItem(feed->whole.data(), feed->whole.size(), n, &out);
    benchmark::DoNotOptimize(out);
  }
}

void LibxmlParseBench(benchmark::State& state, const FeedText* feed) {
  // Each pass also frees the document of the one before, so that is part of the figure.
  for (auto _ : state) LibxmlParseFeed(feed->whole.data(), feed->whole.size());
}

void ExpatParseBench(benchmark::State& state, const FeedText* feed) {
  for (auto _ : state) ExpatParseFeed(feed->whole.data(), feed->whole.size());
}

void LibxmlParsedBench(benchmark::State& state, const FeedText* feed, int n) {
  // Parsed again before the timed loop, because the result is kept in one place and another
  // benchmark may have left the other feed there.
  LibxmlParseFeed(feed->whole.data(), feed->whole.size());
  ItemTexts out;
  for (auto _ : state) {
    LibxmlParsedItem(n, &out);
    benchmark::DoNotOptimize(out);
  }
}

void ExpatParsedBench(benchmark::State& state, const FeedText* feed, int n) {
  ExpatParseFeed(feed->whole.data(), feed->whole.size());
  ItemTexts out;
  for (auto _ : state) {
    ExpatParsedItem(n, &out);
    benchmark::DoNotOptimize(out);
  }
}

// ---- Entity decoding ---------------------------------------------------------------------

void DecodeEntitiesBench(benchmark::State& state) {
  const std::string dense = DenseHeadline();
  char text[kResultCapacity];
  for (auto _ : state) {
    // DecodeEntities works in place, so each iteration needs the encoded text afresh, and the copy
    // is part of the figure. The headline and its terminator must fit in kResultCapacity.
    memcpy(text, dense.c_str(), dense.size() + 1);
    DecodeEntities(text);
    benchmark::DoNotOptimize(text);
  }
}

// ---- Downloads from a loopback server ---------------------------------------------------

struct Body {
  const char* name;  // row name part and file name
  size_t bytes;
};
// The benchmarks keep pointers to these entries. Sizes count in 1,024s: 21KB is 21,504 bytes and
// 5MB is 5,242,880.
const Body kBodies[] = {{"21KB", 21 * 1024}, {"50KB", 50 * 1024}, {"5MB", 5 * 1024 * 1024}};

struct Download {
  std::string dir;  // folder served, and where the copies land
  std::string base; // http://127.0.0.1:port/
  // Stays -1 until a server is spawned. DownloadTearDown has to test this, since kill with -1
  // would signal every process it is allowed to.
  pid_t server = -1;
  FetchRecords* ts = nullptr;
};
Download g_download;

std::string Url(const Body& body) { return g_download.base + body.name + ".bin"; }
// The who prefix keeps each contender's copy apart from the others and from the served file:
// fetched-21KB.bin lies beside 21KB.bin.
std::string Landed(const char* who, const Body& body) {
  return g_download.dir + "/" + who + "-" + body.name + ".bin";
}

// Starts rdfticker-feed-server on dir; returns its port, or 0.
int StartServer(Download* d) {
  std::string portFile = d->dir + "/port";
  const char* argv[] = {RDFTICKER_FEED_SERVER, "--dir", d->dir.c_str(), "--port-file",
                        portFile.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its standard output goes to /dev/null, so it cannot mix with the figures printed here.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&d->server, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 0;
  for (int tries = 0; tries < 500; tries++) {  // at most 5 s for it to listen
    std::ifstream in(portFile);
    int port = 0;
    // A file that is absent or still empty fails the extraction and is tried again; 500 tries 10
    // ms apart make the 5 s.
    if (in >> port && port > 0) return port;
    usleep(10000);
  }
  // A server that was spawned but gave no port keeps its pid in d->server, so DownloadTearDown
  // still ends it.
  return 0;
}

// Makes the bodies, starts the server and fetches each body once as a trial. On a failure it
// returns with the work half done: what exists so far is recorded in d, and main calls
// DownloadTearDown either way.
int DownloadSetUp(Download* d) {
  char pattern[] = "/tmp/rdfticker-download-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  d->dir = pattern;
  for (const Body& body : kBodies) {
    // Bytes that compress badly and repeat nowhere, as a real picture's would.
    std::string bytes(body.bytes, '\0');
    // A fixed nonzero start gives the same bytes in each run; zero would stay zero under the
    // shifts and exclusive ors. It is set anew for each body, so the 21 KB one equals the
    // beginning of the larger ones.
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < bytes.size(); i++) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bytes[i] = static_cast<char>(x);
    }
    if (WriteWholeFile(d->dir + "/" + body.name + ".bin", bytes)) return 1;
  }
  int port = StartServer(d);
  if (port == 0) return 1;
  d->base = "http://127.0.0.1:" + std::to_string(port) + "/";
  d->ts = new FetchRecords();
  if (d->ts == nullptr || PlatformStartup() != 0) return 1;
  CopyText(d->ts->fetcher.probeAddress, kAddressCapacity, d->base.c_str());
  for (const Body& body : kBodies) {
    std::string path = Landed("fetched", body);
    if (FetchPlain(d->ts, path.c_str(), Url(body).c_str()) != TickerError::kNone) {
      fprintf(stderr, "rdfticker-bench: FetchToFile: %s\n",
              ErrorText(d->ts->fetcher.lastFetchError));
      return 1;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != body.bytes) {
      fprintf(stderr, "rdfticker-bench: the fetched %s has the wrong size\n", body.name);
      return 1;
    }
  }
  return 0;
}

void DownloadTearDown(Download* d) {
  // The server is ended and waited for before its folder is removed, so it leaves no zombie and
  // does not serve from a tree being deleted.
  if (d->server > 0) {
    kill(d->server, SIGTERM);
    waitpid(d->server, nullptr, 0);
  }
  delete d->ts;
  if (!d->dir.empty()) RemoveTree(d->dir);
}

void FetchToFileBench(benchmark::State& state, const Body* body) {
  std::string path = Landed("fetched", *body), url = Url(*body);
  for (auto _ : state) {
    if (FetchPlain(g_download.ts, path.c_str(), url.c_str()) != TickerError::kNone) {
      // SkipWithError marks the run as failed but does not leave the loop, hence the break.
      // SummaryReporter passes over failed runs, so the table shows n/a.
      state.SkipWithError(ErrorText(g_download.ts->fetcher.lastFetchError));
      break;
    }
  }
  // Lets the library print the throughput: 10 iterations of the 21 KB body count as 215,040 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body->bytes));
}

// libcurl's write callback. Returning anything but size * count makes libcurl end the transfer
// with an error, which is how a failed write reaches PlainCurlBench.
size_t WriteToDescriptor(char* data, size_t size, size_t count, void* user) {
  int fd = *static_cast<int*>(user);
  size_t bytes = size * count;
  // write may take only part of the data, so the rest is offered again from at.
  for (size_t at = 0; at < bytes;) {
    ssize_t n = write(fd, data + at, bytes - at);
    if (n <= 0) return 0;
    at += static_cast<size_t>(n);
  }
  return bytes;
}

// What a program written on libcurl directly does for the same job: one transfer into a
// temporary file, flushed to the disk and renamed over the target when complete. Its calls
// reach libcurl through the same forwarders as the module's (curl_library_posix.cpp), one
// indirect call each.
void PlainCurlBench(benchmark::State& state, const Body* body) {
  std::string target = Landed("plain", *body), temporary = target + ".part", url = Url(*body);
  for (auto _ : state) {
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A new handle for each iteration, so no connection is carried over from the one before and
    // connecting is part of the figure.
    CURL* easy = curl_easy_init();
    bool ok = fd >= 0 && easy != nullptr &&
              curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToDescriptor) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fd) == CURLE_OK &&
              curl_easy_perform(easy) == CURLE_OK;
    long status = 0;
    if (easy) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (easy) curl_easy_cleanup(easy);
    // An error page is a completed transfer to libcurl, so the response code must be 200 too. The
    // flush comes before the close and the rename, so the target's name is given only to data
    // already flushed.
    ok = ok && status == 200 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
      state.SkipWithError("the plain libcurl transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body->bytes));
}

// What the fetcher's file costs alone: the same bytes in the same chunks through the same
// download file, flushed to the disk at the close as every download is.
void DiskWriteBench(benchmark::State& state, const Body* body) {
  std::string bytes(body->bytes, 'x');
  std::string path = Landed("written", *body);
  for (auto _ : state) {
    OutputFile* file = OutputFileCreate(path.c_str());
    // Whole chunks of kTransferChunk, then what is left: n is the smaller of the two. A file that
    // could not be created skips the loop and is reported below.
    for (size_t at = 0; file != nullptr && at < bytes.size(); at += kTransferChunk) {
      size_t n = bytes.size() - at < kTransferChunk ? bytes.size() - at : kTransferChunk;
      OutputFileWrite(file, bytes.data() + at, n);
    }
    if (file == nullptr || OutputFileClose(file) != 0) {
      state.SkipWithError("cannot write the file");
      break;
    }
  }
}

// Runs curl -o as a user would, and reads the transfer time curl itself measured.
void CurlBench(benchmark::State& state, const Body* body) {
  std::string target = Landed("curled", *body), url = Url(*body);
  double transferSeconds = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    // The body goes to the file, and -w prints the total time in seconds as the only text on
    // standard output; -s keeps the progress meter quiet.
    const char* argv[] = {"curl", "-s", "-o", target.c_str(), "-w", "%{time_total}",
                          url.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and it gives up the read end,
    // which is for this process.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid;
    int rc = posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closed before reading: while this process held a write end, the read would never see the end
    // of the pipe if curl quit without a word.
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
  // The seconds are summed and the counter divides by the iterations: three transfers of 2 ms add
  // up to 0.006 s and show as 2,000,000 ns. The row's own time also holds starting and ending the
  // process.
  state.counters["curl_total_ns"] =
      benchmark::Counter(transferSeconds * 1e9, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body->bytes));
}

// ---- The rows ----------------------------------------------------------------------------

// One warm-call comparison: the module's call and its floor on the same copy.
struct CallRow {
  std::string name;  // "<setup>/<n>"
  std::string what;  // table wording
  Setup* setup;
  int n;
  bool cool;         // also timed once a second
};

// Pointers, because the benchmarks keep the addresses of the modules and floors, which must not
// move when a vector grows.
std::vector<Setup*> g_setups;
// Filled by AddCallRow, then read to check the answers, to register the benchmarks and to print
// the table, so a row added there shows up in all three.
std::vector<CallRow> g_callRows;
std::vector<Floor*> g_floors;

// ---- The closing table -------------------------------------------------------------------

// Prints the usual console output and keeps each benchmark's median (or its only run) for the
// table at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // With repetitions the runs hold the single runs and the aggregates over them. Of a repeated
  // benchmark only the median is kept, of an unrepeated one its single run; means and deviations
  // are passed over.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      if (run.error_occurred) continue;
      // Times come in the row's own unit. The multiplier is the units in a second, so for
      // milliseconds toNs is 1e9 / 1e3 = 1e6, and 2.5 ms is stored as 2,500,000 ns.
      double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // function_name is the name as registered, without the suffixes the library adds for
      // settings such as manual time or iterations, so PrintTable can look rows up by the plain
      // name.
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
    // NaN stands for no figure. It passes through each division, and Time and Ratio print it as
    // n/a, so the rows need no checks of their own.
    double ns = NAN;
    double extraNs = NAN;
    bool median = false;
  };
  std::map<std::string, Figure> figures_;

  double Ns(const std::string& name) const {
    auto found = figures_.find(name);
    return found == figures_.end() ? NAN : found->second.ns;
  }

  double ExtraNs(const std::string& name) const {
    auto found = figures_.find(name);
    return found == figures_.end() ? NAN : found->second.extraNs;
  }

  static std::string Time(double ns) {
    char text[32];
    if (std::isnan(ns)) return "n/a";
    // The unit changes at 10,000 ns and at 10 ms: 9,500 prints as 9500 ns, 12,340 as 12.3 µs and
    // 25,000,000 as 25.00 ms.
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

  // Comparisons with NaN are false, so a row without figures is printed as n/a and MISSED.
  static std::string Goal(const char* goal, bool met) {
    return std::string(goal) + ": " + (met ? "met" : "MISSED");
  }

  void Row(const std::string& what, double ns, const std::string& ratio, const std::string& goal) {
    printf("| %s | %s | %s | %s |\n", what.c_str(), Time(ns).c_str(), ratio.c_str(), goal.c_str());
  }

  void PrintTable() {
    bool medians = false;
    for (const auto& f : figures_) medians = medians || f.second.median;
    printf("\n%s of this run:\n\n", medians ? "Medians" : "Figures (single runs, no medians)");
    printf("| measure | time | ratio | goal |\n|---|---|---|---|\n");
    for (const CallRow& row : g_callRows) {
      // These names, and those below, must match the ones registered letter for letter; a name
      // that is not found gives NaN.
      double call = Ns("GetHeadline/" + row.name), floor = Ns("Floor/" + row.name);
      Row("warm GetHeadline, " + row.what, call, Ratio(call / floor) + " the floor",
          Goal("≤ 2×", call / floor <= 2));
      Row("  its floor (lock, 2 stats, find, answer)", floor, "", "");
      if (!row.cool) continue;
      double coolCall = Ns("GetHeadline@1Hz/" + row.name), coolFloor = Ns("Floor@1Hz/" + row.name);
      Row("  the same once a second (caches cooled)", coolCall,
          Ratio(coolCall / coolFloor) + " the floor at 1 Hz", Goal("≤ 2×", coolCall / coolFloor <= 2));
      Row("  its floor once a second", coolFloor, "", "");
    }
    Row("GetTitle (minimal settings file)", Ns("GetTitle"), "", "");
    double ordinaryKeys = Ns("Settings/ordinary keys"), collidingKeys = Ns("Settings/colliding keys");
    Row("first lookup after a change, 6,142 ordinary settings keys", ordinaryKeys, "1×", "");
    Row("  the same with keys that differ only in letters", collidingKeys,
        Ratio(collidingKeys / ordinaryKeys) + " the ordinary", Goal("≤ 3×", collidingKeys / ordinaryKeys <= 3));
    for (const char* feed : {"small", "real"}) {
      const FeedText& text = strcmp(feed, "small") == 0 ? g_small : g_real;
      const char* wording = strcmp(feed, "small") == 0 ? "10 KB feed" : "21 KB real-world-like feed";
      for (int n : {1, text.last}) {
        std::string tail = std::string(feed) + "/" + std::to_string(n);
        std::string item = std::string(wording) + ", item " + std::to_string(n);
        double module = Ns("Extract/module/" + tail);
        double libxml = Ns("Extract/libxml2/" + tail), expat = Ns("Extract/expat/" + tail);
        double libxmlParsed = Ns("Extract/libxml2 parsed/" + tail);
        double expatParsed = Ns("Extract/expat parsed/" + tail);
        Row(item + ": module FindElement (title and link)", module, "1×", "");
        // The ratios divide a rival's time by the module's, so higher is better for the module: 60
        // µs against 5 µs is 12.00× and meets the goal.
        Row(item + ": libxml2 document + XPath per call", libxml,
            Ratio(libxml / module) + " the module's", Goal("≥ 10×", libxml / module >= 10));
        Row(item + ": expat to the item per call", expat, Ratio(expat / module) + " the module's",
            Goal("≥ 10×", expat / module >= 10));
        Row(item + ": libxml2 parsed once, answer from its nodes", libxmlParsed,
            Ratio(libxmlParsed / module) + " the module's", "");
        Row(item + ": expat parsed once, answer from its table", expatParsed,
            Ratio(expatParsed / module) + " the module's", "");
      }
      Row(std::string(wording) + ": libxml2 parse + XPath, once per download",
          Ns(std::string("Parse/libxml2/") + feed), "", "");
      Row(std::string(wording) + ": expat pass storing every item, once per download",
          Ns(std::string("Parse/expat/") + feed), "", "");
    }
    Row("DecodeEntities, 2,339-character dense headline", Ns("DecodeEntities/dense"), "", "");
    for (const Body& body : kBodies) {
      std::string tail = body.name;
      double fetch = Ns("Download/FetchToFile/" + tail);
      double plain = Ns("Download/libcurl+flush/" + tail);
      double curlWall = Ns("Download/curl -o/" + tail), curlOwn = ExtraNs("Download/curl -o/" + tail);
      Row(tail + " from loopback: FetchToFile", fetch, "1×", "");
      // Here FetchToFile's time is on top, so below 1 means it was faster: 21 ms against 20 ms is
      // 1.05× and within the goal.
      Row(tail + " from loopback: plain libcurl, flushed and renamed", plain,
          "FetchToFile " + Ratio(fetch / plain), Goal("≤ 1.1×", fetch / plain <= 1.1));
      Row(tail + " from loopback: curl -o, process included", curlWall,
          "FetchToFile " + Ratio(fetch / curlWall), "");
      Row(tail + " from loopback: curl -o, its own time_total", curlOwn,
          "FetchToFile " + Ratio(fetch / curlOwn), "");
      Row(tail + " written and flushed by the download file alone", Ns("Download/file alone/" + tail),
          "", "");
    }
  }
};

// Every contender must give the same answer before its time means anything.
int CheckAnswers() {
  // Returns how many comparisons failed; main stops on any before a benchmark runs. The first part
  // compares the extractors on the first and last item of two feeds, the second compares the
  // module and its floor on every call row.
  int failures = 0;
  for (const FeedText* feed : {&g_small, &g_real}) {
    for (int n : {1, feed->last}) {
      bool real = feed == &g_real;
      std::string title = real ? RealWorldTitle(n) : BenchTitle(n);
      std::string link = real ? RealWorldLink(n) : BenchLink(n);
      std::string window = feed->whole.substr(0, kPlainWindow);
      ItemTexts module, libxml, expat, libxmlParsed, expatParsed;
      FindElement(window.c_str(), "<title>", "</title>", n, ElementScope::kFromFirstItem,
          module.title, sizeof module.title);
      FindElement(window.c_str(), "<link>", "</link>", n, ElementScope::kFromFirstItem,
          module.link, sizeof module.link);
      // The order matters: LibxmlParsedItem and ExpatParsedItem answer from the parse made just
      // before them. The chain stops at the first failure, and since ok is then false, the loop
      // below never compares a struct that was left unfilled.
      bool ok = LibxmlNthItem(feed->whole.data(), feed->whole.size(), n, &libxml) == 0 &&
                ExpatNthItem(feed->whole.data(), feed->whole.size(), n, &expat) == 0 &&
                LibxmlParseFeed(feed->whole.data(), feed->whole.size()) == 0 &&
                LibxmlParsedItem(n, &libxmlParsed) == 0 &&
                ExpatParseFeed(feed->whole.data(), feed->whole.size()) > 0 &&
                ExpatParsedItem(n, &expatParsed) == 0;
      for (const ItemTexts* t : {&module, &libxml, &expat, &libxmlParsed, &expatParsed})
        ok = ok && title == t->title && link == t->link;
      if (!ok) {
        fprintf(stderr, "rdfticker-bench: the extractors' answers for item %d differ\n", n);
        failures++;
      }
    }
  }
  for (const CallRow& row : g_callRows) {
    const FeedText* feed = row.setup->feed;
    // Tested by exclusion, because the modern setups point at realModern in main, a copy of g_real
    // with an address of its own.
    bool real = feed != &g_small && feed != &g_large;
    std::string expected = (real ? RealWorldTitle(row.n) : BenchTitle(row.n)) + "%l" +
                           (real ? RealWorldLink(row.n) : BenchLink(row.n));
    std::string answer = row.setup->module.GetHeadline(std::to_string(row.n).c_str());
    Floor floor = MakeFloor(*row.setup);
    std::string floorAnswer = FloorCall(&floor, row.n);
    NamedLockClose(floor.lock);
    if (answer != expected || floorAnswer != expected) {
      fprintf(stderr, "rdfticker-bench: %s: the module answers \"%s\", the floor \"%s\"\n",
              row.name.c_str(), answer.c_str(), floorAnswer.c_str());
      failures++;
    }
  }
  return failures;
}

Setup* AddSetup(const char* name, const char* what, const FeedText* feed, bool modern,
                const std::string& settings, const std::vector<std::string>& names) {
  // Not moved or freed, since benchmarks and call rows keep pointers into it; at the end only its
  // module is torn down.
  Setup* setup = new Setup{name, what, feed, modern, BenchModule()};
  if (BenchModuleInstall(&setup->module, feed->whole, settings, names)) exit(1);
  g_setups.push_back(setup);
  return setup;
}

void AddCallRow(Setup* setup, int n, bool cool) {
  std::string which = n == 1 ? "headline 1" : "headline " + std::to_string(n) + " (the last)";
  g_callRows.push_back({std::string(setup->name) + "/" + std::to_string(n),
                        std::string(setup->what) + ", " + which, setup, n, cool});
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  // Filled first: AddSetup hands the texts to the modules, and AddCallRow uses the last item
  // numbers.
  g_small.whole = BenchFeed(&g_small.last);
  g_real.whole = RealWorldFeed(&g_real.last);
  g_large.whole = LargeFeed(&g_large.last);
  // The same bytes as g_real, but the modern rows take 10 as its last item. The setups keep its
  // address, so it has to live until main returns.
  FeedText realModern = g_real;
  realModern.last = 10;
  printf("feeds: %zu bytes (%d items), real-world-like %zu bytes (%d whole in the window), "
         "%zu bytes (%d items)\n", g_small.whole.size(), g_small.last, g_real.whole.size(),
         g_real.last, g_large.whole.size(), g_large.last);

  const std::string modern = "ModernFeeds=1\n";
  std::vector<std::string> exampleNames;
  std::string example = ExampleSettings(&exampleNames);
  Setup* small = AddSetup("small", "10 KB feed, 129-byte settings", &g_small, false,
                          SmallSettings("Bench Wire"), {"Bench Wire"});
  Setup* real = AddSetup("real", "21 KB real-world-like feed, 129-byte settings", &g_real, false,
                         SmallSettings("Harbour Herald"), {"Harbour Herald"});
  // The example file turns ModernFeeds on.
  Setup* exampleSetup = AddSetup("example", "21 KB real-world-like feed, the example settings file (ModernFeeds=1)",
                                 &realModern, true, example, exampleNames);
  Setup* manyFirst = AddSetup("many-first", "10 KB feed, 1,000 feeds, entry first", &g_small, false,
                              ManyFeedsSettings("Bench Wire first", false), {"Bench Wire first"});
  Setup* manyLast = AddSetup("many-last", "10 KB feed, 1,000 feeds, entry last", &g_small, false,
                             ManyFeedsSettings("Bench Wire last", true), {"Bench Wire last"});
  Setup* realModernSetup = AddSetup("modern-real", "ModernFeeds=1, 21 KB real-world-like feed",
                                    &realModern, true, SmallSettings("Harbour Herald modern", modern),
                                    {"Harbour Herald modern"});
  Setup* largeModern = AddSetup("modern-large", "ModernFeeds=1, 1 MiB copy", &g_large, true,
                                SmallSettings("Bench Wire large", modern), {"Bench Wire large"});
  Setup* manyLastModern = AddSetup("modern-many-last", "ModernFeeds=1, 10 KB feed, 1,000 feeds, entry last",
                                   &g_small, true, ManyFeedsSettings("Bench Wire last modern", true, modern),
                                   {"Bench Wire last modern"});
  // Loaded together once all the setups are installed, and before CheckAnswers makes the first
  // call.
  std::vector<BenchModule*> modules;
  for (Setup* setup : g_setups) modules.push_back(&setup->module);
  if (BenchModulesLoad(modules)) return 1;

  AddCallRow(small, 1, false);
  AddCallRow(small, g_small.last, false);
  // The true marks a row that is also timed at 1 Hz, which is slow: module and floor, 3
  // repetitions of 10 one-second pauses each, make 60 s for each such row.
  AddCallRow(real, 1, true);
  AddCallRow(real, g_real.last, false);
  AddCallRow(exampleSetup, 1, true);
  AddCallRow(manyFirst, 1, false);
  AddCallRow(manyLast, 1, false);
  AddCallRow(realModernSetup, 1, false);
  AddCallRow(realModernSetup, realModern.last, false);
  AddCallRow(largeModern, 1, false);
  AddCallRow(largeModern, g_large.last, false);
  AddCallRow(manyLastModern, 1, false);
  if (CheckAnswers()) return 1;
  // Failing here costs only the download rows; the rest is still measured, and the table prints
  // n/a for them.
  bool download = DownloadSetUp(&g_download) == 0;
  if (!download) fprintf(stderr, "rdfticker-bench: no download figures (server or fetch failed)\n");

  for (CallRow& row : g_callRows) {
    // On the heap, so the benchmarks can keep its address until main closes its lock at the end.
    Floor* floor = new Floor(MakeFloor(*row.setup));
    g_floors.push_back(floor);
    // Locals of this pass, captured by value below because the functions run only in
    // RunSpecifiedBenchmarks, after the loop is over.
    std::string parameter = std::to_string(row.n);
    BenchModule* m = &row.setup->module;
    int n = row.n;
    benchmark::RegisterBenchmark(("GetHeadline/" + row.name).c_str(), [m, parameter](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(m->GetHeadline(parameter.c_str()));
    });
    benchmark::RegisterBenchmark(("Floor/" + row.name).c_str(), [floor, n](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(FloorCall(floor, n));
    });
    if (!row.cool) continue;
    benchmark::RegisterBenchmark(("GetHeadline@1Hz/" + row.name).c_str(), [m, parameter](benchmark::State& state) {
      TimeCool(state, [&] { return m->GetHeadline(parameter.c_str()); });
    })->UseManualTime()->Iterations(10)->Repetitions(3);
    benchmark::RegisterBenchmark(("Floor@1Hz/" + row.name).c_str(), [floor, n](benchmark::State& state) {
      TimeCool(state, [&] { return FloorCall(floor, n); });
    })->UseManualTime()->Iterations(10)->Repetitions(3);
  }
  BenchModule* title = &small->module;
  benchmark::RegisterBenchmark("GetTitle", [title](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(title->GetTitle(""));
  });
  for (const FeedText* feed : {&g_small, &g_real}) {
    std::string name = feed == &g_small ? "small" : "real";
    for (int n : {1, feed->last}) {
      std::string tail = name + "/" + std::to_string(n);
      benchmark::RegisterBenchmark(("Extract/module/" + tail).c_str(), ModuleExtractBench, feed, n);
      benchmark::RegisterBenchmark(("Extract/libxml2/" + tail).c_str(), LibxmlExtractBench, feed, n);
      benchmark::RegisterBenchmark(("Extract/expat/" + tail).c_str(), ExpatExtractBench, feed, n);
      benchmark::RegisterBenchmark(("Extract/libxml2 parsed/" + tail).c_str(), LibxmlParsedBench, feed, n);
      benchmark::RegisterBenchmark(("Extract/expat parsed/" + tail).c_str(), ExpatParsedBench, feed, n);
    }
    benchmark::RegisterBenchmark(("Parse/libxml2/" + name).c_str(), LibxmlParseBench, feed);
    benchmark::RegisterBenchmark(("Parse/expat/" + name).c_str(), ExpatParseBench, feed);
  }
  benchmark::RegisterBenchmark("DecodeEntities/dense", DecodeEntitiesBench);
  if (download) {
    for (const Body& body : kBodies) {
      std::string tail = body.name;
      // Real time, since these rows largely wait for the network, the disk or a child process,
      // which the CPU time of this one leaves out. body refers into kBodies, so its address
      // outlasts the loop.
      benchmark::RegisterBenchmark(("Download/FetchToFile/" + tail).c_str(), FetchToFileBench, &body)
          ->Unit(benchmark::kMillisecond)->UseRealTime();
      benchmark::RegisterBenchmark(("Download/libcurl+flush/" + tail).c_str(), PlainCurlBench, &body)
          ->Unit(benchmark::kMillisecond)->UseRealTime();
      benchmark::RegisterBenchmark(("Download/curl -o/" + tail).c_str(), CurlBench, &body)
          ->Unit(benchmark::kMillisecond)->UseRealTime();
      benchmark::RegisterBenchmark(("Download/file alone/" + tail).c_str(), DiskWriteBench, &body)
          ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Only after the last benchmark: the rivals' parsers, the server and the modules are in use
  // until then.
  RivalParsersRelease();
  DownloadTearDown(&g_download);
  for (Floor* floor : g_floors) NamedLockClose(floor->lock);
  for (Setup* setup : g_setups) BenchModuleTearDown(&setup->module);
  return 0;
}

// The whole GetTitle/GetHeadline/GetImage path over a fresh cached copy of arbitrary bytes: the
// core linked directly, its state set up by hand, the connectivity memo set to "offline" so no
// call reaches the network. Every answer is terminated within its area, and a picture path
// stays inside the cache directory.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/bounded.h"
#include "fetch/fetch.h"
#include "fuzz/fuzz_check.h"
#include "plugin/exports.h"
#include "plugin/ticker_state.h"

namespace {

std::string g_dir;
std::string g_cache;
std::string g_feed;

std::string g_lockObject;

void RemoveAll() {
  shm_unlink(g_lockObject.c_str());
  std::string command = "rm -rf '" + g_dir + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", g_dir.c_str());
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/rdfticker-fuzz-headline-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  g_dir = pattern;
  atexit(RemoveAll);
  std::string temp = g_dir + "/temp";
  mkdir(temp.c_str(), 0700);
  setenv("TEMP", temp.c_str(), 1);
  g_cache = temp + "/Tesselor.RDF.Ticker";
  mkdir(g_cache.c_str(), 0700);
  g_feed = g_cache + "/World.rdf";
  std::string settings = g_dir + "/rdfticker.ini";
  Write(settings,
        "[Ticker Options]\nNumStreams=1\nDownloadInterval=1000000\n"
        "[Feed List]\nfeed1=World|http://127.0.0.1:9/feed.rdf\n");

  TickerState* ts = TickerStateCreate();
  if (ts == nullptr) abort();
  char lockName[64];
  snprintf(lockName, sizeof lockName, "rdfticker-fuzz-%d", static_cast<int>(getpid()));
  ts->tickerLock = NamedLockOpen(lockName);
  g_lockObject = "/" + std::string(lockName) + "-" + std::to_string(getuid());
  if (ts->tickerLock == nullptr) abort();
  CopyText(ts->settings.settingsPath, kPathCapacity, settings.c_str());
  ts->settings.settingsPathKnown = true;
  ts->settings.numStreams = 1;
  ts->settings.downloadInterval = 1000000;
  // A probe remembered as offline for as long as the clock runs.
  ts->fetcher.lastProbe = ~0ULL - kProbeMemo;
  ts->fetcher.probeResult = false;
  g_ticker = ts;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // "parameter\nfeed bytes": the headline parameter is at most 32 bytes.
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  if (split == std::string::npos || split > 32) return 0;
  std::string parameter = input.substr(0, split);
  Write(g_feed, input.substr(split + 1));
  g_ticker->store.loadedPath[0] = '\0';

  const char* title = GetTitle(nullptr);
  FUZZ_CHECK(strcmp(title, "World") == 0, "GetTitle lost the display name");
  const char* headline = GetHeadline(parameter.c_str());
  FUZZ_CHECK(strlen(headline) < kResultCapacity, "headline overran ResultText");
  const char* image = GetImage(nullptr);
  size_t imageLength = strlen(image);
  FUZZ_CHECK(imageLength < kResultCapacity, "image answer overran its area");
  if (image[0] == '/') {
    std::string prefix = g_cache + "/World";
    FUZZ_CHECK(strncmp(image, prefix.c_str(), prefix.size()) == 0, "picture path leaves the cache");
    FUZZ_CHECK(strchr(image + prefix.size(), '/') == nullptr, "picture path names a subfolder");
  }
  return 0;
}

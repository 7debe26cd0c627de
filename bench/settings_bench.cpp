// The settings reader on a file of 6,142 keys that differ only in their letters (a1aaa, a1aab,
// ...) beside one of ordinary keys of the same size: the first lookup after a change, which
// reads the file, indexes it and answers. The two should cost about the same.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "bench/bench_fixtures.h"
#include "platform/platform.h"

namespace {

const int kKeys = 6142;  // as many as the index holds
const int kSettleSeconds = 4;  // the reader keeps a file once its times lie 3 s back

// "[Feed List]" and kKeys lines "<key>=value"; colliding keys are "a1" and three letters,
// ordinary ones "k" and four digits, so both files have the same size.
std::string KeysFile(bool colliding) {
  std::string text = "[Feed List]\n";
  char key[16];
  for (int i = 0; i < kKeys; i++) {
    if (colliding)
      snprintf(key, sizeof key, "a1%c%c%c", 'a' + i / 676, 'a' + i / 26 % 26, 'a' + i % 26);
    else
      snprintf(key, sizeof key, "k%04d", i);
    text += key;
    text += "=Harbour Feed|http://127.0.0.1:9/feed.rdf\n";
  }
  return text;
}

struct KeysFiles {
  std::string dir;
  std::string colliding, ordinary, other;
};

// Written once and left to settle, so the reader keeps and indexes them.
const KeysFiles& Files() {
  static KeysFiles files;
  if (!files.dir.empty()) return files;
  char pattern[] = "/tmp/rdfticker-bench-keys-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("mkdtemp");
    exit(1);
  }
  files.dir = pattern;
  files.colliding = files.dir + "/colliding.ini";
  files.ordinary = files.dir + "/ordinary.ini";
  files.other = files.dir + "/other.ini";
  if (WriteWholeFile(files.colliding, KeysFile(true)) ||
      WriteWholeFile(files.ordinary, KeysFile(false)) ||
      WriteWholeFile(files.other, "[Feed List]\nfeed1=x\n")) {
    fprintf(stderr, "rdfticker-bench: cannot write the settings files\n");
    exit(1);
  }
  atexit([] { RemoveTree(files.dir); });
  struct timespec settle = {kSettleSeconds, 0};
  nanosleep(&settle, nullptr);
  return files;
}

// Each iteration first reads another file, so the timed lookup reads and indexes its own again.
void FirstLookupBench(benchmark::State& state, bool colliding, const char* key) {
  const KeysFiles& files = Files();
  const std::string& file = colliding ? files.colliding : files.ordinary;
  char area[256];
  for (auto _ : state) {
    state.PauseTiming();
    ProfileReadString("Feed List", "feed1", "", area, sizeof area, files.other.c_str());
    state.ResumeTiming();
    ProfileReadString("Feed List", key, "", area, sizeof area, file.c_str());
    benchmark::DoNotOptimize(area);
  }
}

const bool g_registered = [] {
  benchmark::RegisterBenchmark("Settings/colliding keys", FirstLookupBench, true, "a1jcf");
  benchmark::RegisterBenchmark("Settings/ordinary keys", FirstLookupBench, false, "k6141");
  return true;
}();

}  // namespace

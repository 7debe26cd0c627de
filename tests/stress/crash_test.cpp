// Crash safety: processes that use the module are killed with SIGKILL at random moments, a few
// hundred times, while they write the settings back at unload, while they hold the lock, and
// while a download into the cache is in progress. After every kill the settings file is the old
// or the new file, a cached feed is a complete earlier or later copy, and the next data call
// gets the lock at once; what a kill leaves behind is cleaned up by the next write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/stress/stress_support.h"
#include "tests/support/test_support.h"

namespace {

const char kLockObjectFormat[] = "/dev/shm/rdfticker-%u";

enum Work { kUnload, kTitles, kHeadline };

// A host that loads the module, says "ready" and then does one kind of work: the settings
// write-back at unload, data calls for ever (so a kill lands while it holds the lock), or one
// headline that downloads.
DriverRun Plan(const ModuleDir& dir, Work work) {
  DriverRun run{dir.module, {"TEMP=" + dir.temp}, "", {"ready"}};
  switch (work) {
    case kUnload:
      run.steps.push_back("unload");
      break;
    case kTitles:
      run.steps.push_back("loop=T");
      break;
    case kHeadline:
      run.steps.insert(run.steps.end(), {"H=1", "unload"});
      break;
  }
  return run;
}

int Rounds(int fallback) {
  const char* text = getenv("RDFTICKER_STRESS_ROUNDS");
  return text ? atoi(text) : fallback;
}

// Seconds after which a scenario stops early (slow builds such as the sanitizer one).
const uint64_t kScenarioBudgetMicros = 25 * 1000000ull;

// How long the step after Ready() takes when nothing interrupts it: the median of a few runs.
uint64_t MeasureStep(const DriverRun& plan, int runs = 5) {
  std::vector<uint64_t> times;
  for (int i = 0; i < runs; i++) {
    KillableChild child(plan);
    child.WaitReady();
    uint64_t start = MonotonicMicros();
    child.Wait();
    times.push_back(MonotonicMicros() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Whether the lock's word says that a holder died with it (the kernel's robust-futex mark).
bool LockLeftAbandoned() {
  char path[64];
  snprintf(path, sizeof path, kLockObjectFormat, static_cast<unsigned>(getuid()));
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  unsigned word = 0;
  bool read_ok = pread(fd, &word, sizeof word, 0) == sizeof word;
  close(fd);
  return read_ok && (word & 0x40000000u) != 0;
}

// A data call in a fresh process: its answer, which must come without waiting for the lock.
std::string NextCallAnswer(const ModuleDir& dir) {
  std::string said;
  RunDriver({dir.module, {"TEMP=" + dir.temp}, "", {"T", "unload"}}, &said);
  return said;
}

std::string WithoutLastNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

TEST(CrashSafety, KillDuringSettingsWriteBackKeepsTheOldOrTheNewFile) {
  ProbePort offline;
  // Comments, other sections and no interval, which the write-back adds.
  const std::string before =
      "; ticker settings\n[Ticker Options]\nNumStreams=1\nChangeEvery=5\n"
      "ProbeAddress=" + offline.Url() + "\n\n[Feed List]\n"
      "feed1=World|" + offline.Url() + "world.rdf\n[Other]\nkey=value\n" +
      std::string(20000, ';') + "\n";
  std::string after = before;
  after.insert(after.find("\n\n[Feed List]") + 1, "DownloadInterval=60\n");
  ModuleDir dir(before);
  const std::set<std::string> clean = ListTree(dir.dir.path);
  const DriverRun plan = Plan(dir, kUnload);
  std::mt19937_64 random = SeededRandom("crash/settings", 20261);
  uint64_t step = MeasureStep(plan);
  WriteFile(dir.settings, before);

  int rounds = Rounds(150), done = 0, old = 0, fresh = 0, killed = 0, lost = 0;
  std::set<std::string> leftovers;
  uint64_t start = MonotonicMicros();
  for (; done < rounds && MonotonicMicros() - start < kScenarioBudgetMicros; done++) {
    KillableChild child(plan);
    ASSERT_TRUE(child.WaitReady());
    usleep(static_cast<useconds_t>(random() % (step + step / 4 + 1)));
    if (child.Kill() == -SIGKILL) killed++;
    std::string now = ReadFile(dir.settings);
    if (now == before) {
      old++;
    } else if (now == after) {
      fresh++;
    } else {
      lost++;
      ADD_FAILURE() << "round " << done << ": the settings file is neither the old nor the new one";
    }
    for (const std::string& path : ListTree(dir.dir.path))
      if (!clean.count(path)) leftovers.insert(path);
    WriteFile(dir.settings, before);
  }
  // One write-back that runs to its end clears whatever the kills left beside the file.
  KillableChild last(plan);
  last.WaitReady();
  EXPECT_EQ(last.Wait(), 0);
  EXPECT_EQ(ReadFile(dir.settings), after);
  std::string left = TreeDifference(clean, ListTree(dir.dir.path));
  EXPECT_EQ(left, "");
  printf("[crash/settings] rounds survived %d of %d (killed %d, old file %d, new file %d); "
         "temporary files seen after kills %zu, left after the next write-back %zu; lost %d\n",
         done - lost, done, killed, old, fresh, leftovers.size(),
         static_cast<size_t>(std::count(left.begin(), left.end(), '\n')), lost);
  EXPECT_GT(killed, 0);
  EXPECT_EQ(lost, 0);
}

TEST(CrashSafety, KillWhileHoldingTheLockLeavesItFreeForTheNextCall) {
  ProbePort offline;
  ModuleDir dir("[Ticker Options]\nNumStreams=1\nProbeAddress=" + offline.Url() +
                "\n[Feed List]\nfeed1=World|" + offline.Url() + "world.rdf\n");
  const DriverRun plan = Plan(dir, kTitles);
  std::mt19937_64 random = SeededRandom("crash/lock", 20262);

  int rounds = Rounds(150), done = 0, abandoned = 0, stuck = 0;
  uint64_t start = MonotonicMicros();
  for (; done < rounds && MonotonicMicros() - start < kScenarioBudgetMicros; done++) {
    KillableChild child(plan);
    ASSERT_TRUE(child.WaitReady());
    usleep(static_cast<useconds_t>(random() % 2000));
    child.Kill();
    if (LockLeftAbandoned()) abandoned++;
    std::string answer = WithoutLastNewline(NextCallAnswer(dir));
    if (answer != "World") {
      stuck++;
      ADD_FAILURE() << "round " << done << ": the next call answered \"" << answer << "\"";
    }
  }
  printf("[crash/lock] rounds survived %d of %d (killed while holding the lock %d); next call "
         "refused the lock %d\n", done - stuck, done, abandoned, stuck);
  EXPECT_GT(abandoned, 0);
  EXPECT_EQ(stuck, 0);
}

TEST(CrashSafety, KillDuringDownloadKeepsACompleteCopyAndCleansUp) {
  TrickleServer server(1024, 400);
  ModuleDir dir("[Ticker Options]\nNumStreams=1\nDownloadInterval=-1\nProbeAddress=" +
                server.Url("/") + "\n[Feed List]\nfeed1=World|" + server.Url("/world.rdf") + "\n");
  const std::string cached = dir.cacheDir() + "/World.rdf";
  auto version = [](int k) {
    std::string text = "<rss><channel><title>World</title><item><title>Version " +
                       std::to_string(k) + "</title><link>http://127.0.0.1/" + std::to_string(k) +
                       "</link><description>";
    text += std::string(24000, 'a' + k % 26);
    return text + "</description></item></channel></rss>\n";
  };
  const DriverRun plan = Plan(dir, kHeadline);
  std::mt19937_64 random = SeededRandom("crash/download", 20263);
  server.SetBody(version(0));
  uint64_t step = MeasureStep(plan);
  std::string previous = ReadFile(cached);
  ASSERT_EQ(previous, version(0));

  int rounds = Rounds(150), done = 0, killed = 0, partial = 0, abandoned = 0, lost = 0;
  int replaced = 0, stuck = 0;
  uint64_t start = MonotonicMicros();
  for (; done < rounds && MonotonicMicros() - start < kScenarioBudgetMicros; done++) {
    std::string next = version(done + 1);
    server.SetBody(next);
    KillableChild child(plan);
    ASSERT_TRUE(child.WaitReady());
    usleep(static_cast<useconds_t>(random() % (step + step / 4 + 1)));
    if (child.Kill() == -SIGKILL) killed++;
    if (LockLeftAbandoned()) abandoned++;
    for (const std::string& entry : ListTree(dir.cacheDir()))
      if (entry.size() > 6 && entry.compare(entry.size() - 6, 6, ".~part") == 0) partial++;
    std::string now = ReadFile(cached);
    if (now == next) {
      replaced++;
      previous = now;
    } else if (now != previous) {
      lost++;
      ADD_FAILURE() << "round " << done << ": the cached copy is neither the old nor the new body ("
                    << now.size() << " bytes)";
    }
    std::string answer = WithoutLastNewline(NextCallAnswer(dir));
    if (answer != "World") {
      stuck++;
      ADD_FAILURE() << "round " << done << ": the next call answered \"" << answer << "\"";
    }
  }
  // A download that runs to its end takes the place of whatever a kill left.
  server.SetBody(version(9999));
  KillableChild last(plan);
  last.WaitReady();
  EXPECT_EQ(last.Wait(), 0);
  EXPECT_EQ(ReadFile(cached), version(9999));
  // The copy and its refresh record, nothing else: no part a kill left survives a whole download.
  std::string left = TreeDifference({"World.rdf", "World.rdf.~tags"}, ListTree(dir.cacheDir()));
  EXPECT_EQ(left, "");
  printf("[crash/download] rounds survived %d of %d (killed %d, of them holding the lock %d, "
         "copy replaced %d); partial downloads left by kills %d, left after the next download "
         "%zu; next call refused the lock %d; lost %d; downloads %d\n",
         done - lost - stuck, done, killed, abandoned, replaced, partial,
         static_cast<size_t>(std::count(left.begin(), left.end(), '\n')), stuck, lost,
         server.Requests());
  EXPECT_GT(partial, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(stuck, 0);
}

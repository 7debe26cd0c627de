// The claim a download holds beside its target (a part file, locked from its creation to its
// rename) against another process's cleaner striking in the gap between the file's creation
// and its lock, where the file looks like a leftover: the writer must end up holding a part
// file that is linked under its own name, or the download counts as running nowhere and a
// second one begins. The gap is reached through a hook built into this test's platform only.
// Also two threads of one process making part files side by side.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_support.h"

extern void (*g_claimGapHook)(int dir, const char* name);

namespace {

enum class Strike { kCleanerRemovesIt, kAnotherFileTakesItsName };

std::string g_target;
Strike g_strike;
int g_strikes = 0;

void StrikeInTheGap(int dir, const char* name) {
  if (g_strikes++ > 0) return;  // the first creation only
  if (g_strike == Strike::kCleanerRemovesIt) {
    // Another writer of the same target: its cleaner locks the unlocked file and removes it.
    OutputFile* other = OutputFileCreateBeside(g_target.c_str());
    ASSERT_NE(other, nullptr);
    OutputFileDiscard(other);
  } else {
    // Moved away, and a file the writer never made stands under its name.
    ASSERT_EQ(renameat(dir, name, dir, "moved"), 0);
    int planted = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(planted, 0);
    close(planted);
  }
}

TEST(PartFileClaim, AClaimStruckBeforeItsLockIsMadeAgainAndHeld) {
  struct Case {
    const char* name;
    Strike strike;
    int creations;  // part files created: the struck one, the other writer's, one of its own
  } cases[] = {{"a cleaner removes it", Strike::kCleanerRemovesIt, 3},
               {"another file takes its name", Strike::kAnotherFileTakesItsName, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    g_target = dir / "World.rdf";
    g_strike = c.strike;
    g_strikes = 0;
    g_claimGapHook = StrikeInTheGap;
    OutputFile* claim = OutputFileCreateBeside(g_target.c_str());
    g_claimGapHook = nullptr;
    ASSERT_NE(claim, nullptr);
    EXPECT_EQ(g_strikes, c.creations);
    EXPECT_TRUE(DownloadInProgress(g_target.c_str()));
    // Held, so another writer's cleaner leaves it (and sweeps what was planted).
    OutputFile* second = OutputFileCreateBeside(g_target.c_str());
    ASSERT_NE(second, nullptr);
    OutputFileDiscard(second);
    EXPECT_TRUE(DownloadInProgress(g_target.c_str()));
    EXPECT_EQ(TemporaryFilesIn(dir.path), 1);
    ASSERT_EQ(OutputFileWrite(claim, "body", 4), 4u);
    EXPECT_EQ(OutputFileCommit(claim), 0);
    EXPECT_EQ(ReadFile(g_target), "body");
    EXPECT_FALSE(DownloadInProgress(g_target.c_str()));
  }
}

// Two threads of one process making, writing and committing part files of their own targets
// side by side, and looking at each other's: each claim is held until its commit, and nothing
// is left (the table of open part files is shared by every thread; ThreadSanitizer, label
// "threads", watches it).
TEST(PartFileClaim, TwoThreadsClaimAndCommitSideBySide) {
  TempDir dir;
  bool held[2] = {true, true};
  auto writer = [&](int who) {
    std::string target = dir / (who == 0 ? "a.rdf" : "b.rdf");
    std::string other = dir / (who == 0 ? "b.rdf" : "a.rdf");
    for (int round = 0; round < 200; round++) {
      OutputFile* claim = OutputFileCreateBeside(target.c_str());
      if (claim == nullptr || !DownloadInProgress(target.c_str())) held[who] = false;
      DownloadInProgress(other.c_str());
      if (claim == nullptr) continue;
      std::string body = std::to_string(round);
      OutputFileWrite(claim, body.data(), body.size());
      if (OutputFileCommit(claim) != 0) held[who] = false;
    }
  };
  std::thread first(writer, 0), second(writer, 1);
  first.join();
  second.join();
  EXPECT_TRUE(held[0]);
  EXPECT_TRUE(held[1]);
  EXPECT_EQ(ReadFile(dir / "a.rdf"), "199");
  EXPECT_EQ(ReadFile(dir / "b.rdf"), "199");
  EXPECT_EQ(TemporaryFilesIn(dir.path), 0);
}

}  // namespace

// SkipFailingFeeds on the test clock: a feed whose missing copy answers its failure gives its
// turn to the next feed that can answer, only where a look starts, and without the option every
// call answers as the rotation always did.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "plugin/rotation.h"
#include "tests/spine/hand_ticker.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_support.h"

namespace {

// 2024-01-01 00:00 UTC; calls are placed in seconds relative to it.
const FileTime kBase = 133485408000000000ULL;

// Loopback port 9 refuses: every download fails at the probe, and each failure is recorded.
const char kSettings[] =
    "[Ticker Options]\n"
    "[Feed List]\n"
    "feed1=One|http://127.0.0.1:9/1\n"
    "feed2=Two|http://127.0.0.1:9/2\n"
    "feed3=Three|http://127.0.0.1:9/3\n";

const char kFailed[] = "ERROR: Internet connection failed.";
const char kFailedHeadline[] =
    "ERROR: Internet connection failed.%lERROR: Internet connection failed.";
const char kTwoHeadline[] = "Alpha%lhttp://a/1";

// Feed k as the rotation sees it, looked at from outside any data call (as the report does).
void PassFrom(TickerState* ts, int k, FeedSkip* skip) {
  FeedLookup feeds;
  FeedLookupBegin(&feeds, ts->settings.settingsPath, EntryReading::kEveryLookup);
  PassFailingFeed(ts, &feeds, k, skip);
}

struct Call {
  long long atSecond;   // where the clock stands, relative to kBase
  const char* call;     // "T", "H=n" or "I"
  const char* skipping; // the answer with SkipFailingFeeds=1
  const char* plain;    // the answer without it
};

struct SkipCase {
  const char* name;
  std::vector<std::string> copies;  // feeds that have a fresh copy
  std::vector<Call> calls;
};

void PrintTo(const SkipCase& c, std::ostream* out) { *out << c.name; }

std::string Answer(const std::string& call) {
  if (call == "T") return GetTitle(nullptr);
  if (call == "I") return GetImage(nullptr);
  return GetHeadline(call.substr(2).c_str());
}

// Runs the calls of c on a fresh state, with the option on or off.
void RunCalls(const SkipCase& c, bool skipping) {
  TempDir dir;
  WriteFile(dir / "rdfticker.ini", kSettings);
  std::string cache = dir / "Tesselor.RDF.Ticker";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  for (const std::string& name : c.copies) {
    WriteFile(cache + "/" + name + ".rdf",
              "<rss><channel><item><title>Alpha</title><link>http://a/1</link></item>"
              "</channel></rss>");
    SetLastWriteTime(cache + "/" + name + ".rdf", kBase);
  }
  setenv("TEMP", dir.path.c_str(), 1);
  HandTicker ticker(dir / "rdfticker.ini", 3, 5);
  ticker.ts->settings.skipFailingFeeds = skipping ? 1 : 0;
  for (const Call& call : c.calls) {
    TestClockSet(kBase + static_cast<FileTime>(call.atSecond) * kTicksPerSecond);
    EXPECT_EQ(Answer(call.call), skipping ? call.skipping : call.plain)
        << call.call << " at " << call.atSecond << " s";
  }
  unsetenv("TEMP");
}

class SkipFailingFeeds : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipFailingFeeds, On) { RunCalls(GetParam(), true); }
TEST_P(SkipFailingFeeds, Off) { RunCalls(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(
    Spine, SkipFailingFeeds,
    ::testing::Values(
        // One fails, Two has a copy, Three has none and fails when its turn comes.
        SkipCase{"AFailingFeedGivesItsTurnOn",
                 {"Two"},
                 {// The first look at One downloads it; the whole look stays with One.
                  {0, "T", "One", "One"},
                  {0, "H=1", kFailedHeadline, kFailedHeadline},
                  {1, "H=2", kFailedHeadline, kFailedHeadline},
                  {1, "I", kFailed, kFailed},
                  // The next look passes One by; Two's turn starts at 3 s, so it lasts to 8 s
                  // (without the option One keeps its turn, to 5 s).
                  {3, "T", "Two", "One"},
                  {3, "H=1", kTwoHeadline, kFailedHeadline},
                  {7, "T", "Two", "Two"},
                  // Three has never failed: it gets its turn and tries its download.
                  {8, "T", "Three", "Two"},
                  {8, "H=1", kFailedHeadline, kTwoHeadline},
                  {9, "T", "Two", "Two"},
                  // At the end of Two's turn Three and One are failing: Two keeps the turn.
                  {14, "T", "Two", "Three"},
                  {14, "H=1", kTwoHeadline, kFailedHeadline},
                  // Two minutes on, the failures hold no more: Three is tried again.
                  {140, "T", "Three", "One"}}},
        // No feed has a copy: every failure is answered as without the option.
        SkipCase{"NoCopyAnywhereAnswersAsBefore",
                 {},
                 {{0, "T", "One", "One"},
                  {0, "H=1", kFailedHeadline, kFailedHeadline},
                  {1, "T", "One", "One"},
                  {1, "H=1", kFailedHeadline, kFailedHeadline},
                  {5, "T", "Two", "Two"},
                  {5, "H=1", kFailedHeadline, kFailedHeadline},
                  {6, "T", "Two", "Two"},
                  {10, "T", "Three", "Three"}}},
        // Copies everywhere: nothing fails, nothing is passed by.
        SkipCase{"EveryFeedWithACopyRotatesAsBefore",
                 {"One", "Two", "Three"},
                 {{0, "T", "One", "One"},
                  {0, "H=1", kTwoHeadline, kTwoHeadline},
                  {4, "T", "One", "One"},
                  {5, "T", "Two", "Two"},
                  {10, "T", "Three", "Three"},
                  {15, "T", "One", "One"}}}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return info.param.name; });

// The look ahead for a feed to give the turn to passes failing feeds and stops at the first that
// can answer, a copy or not, as long as some feed has a copy.
TEST(FailingFeedPassedBy, TheTurnGoesToTheFirstFeedThatCanAnswer) {
  TempDir dir;
  WriteFile(dir / "rdfticker.ini",
            "[Feed List]\nfeed1=A|http://127.0.0.1:9/a\nfeed2=B|http://127.0.0.1:9/b\n"
            "feed3=C|http://127.0.0.1:9/c\nfeed4=D|http://127.0.0.1:9/d\n");
  std::string cache = dir / "Tesselor.RDF.Ticker";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  WriteFile(cache + "/D.rdf", "<rss><item><title>d</title></item></rss>");
  SetLastWriteTime(cache + "/D.rdf", kBase);
  setenv("TEMP", dir.path.c_str(), 1);
  HandTicker ticker(dir / "rdfticker.ini", 4, 0);  // every call is a new turn
  ticker.ts->settings.skipFailingFeeds = 1;
  TestClockSet(kBase);
  FeedSkip skip;
  // Fail A and B in turn (ChangeEvery 0: each call moves on, C untried yet).
  EXPECT_STREQ(GetHeadline("1"), kFailedHeadline);  // A
  EXPECT_STREQ(GetHeadline("1"), kFailedHeadline);  // B
  PassFrom(ticker.ts, 1, &skip);
  EXPECT_EQ(skip.shown, 3);  // B fails, C has no copy but may still be downloaded
  EXPECT_EQ(skip.failure, TickerError::kConnectionFailed);
  PassFrom(ticker.ts, 3, &skip);
  EXPECT_EQ(skip.shown, 3);  // C fails not: it keeps its turn
  EXPECT_EQ(skip.failure, TickerError::kNone);
  EXPECT_STREQ(GetHeadline("1"), kFailedHeadline);  // C
  PassFrom(ticker.ts, 1, &skip);
  EXPECT_EQ(skip.shown, 4);  // B and C fail: D, which has a copy
  PassFrom(ticker.ts, 4, &skip);
  EXPECT_EQ(skip.shown, 4);
  EXPECT_STREQ(GetTitle(nullptr), "D");  // D's own turn
  EXPECT_STREQ(GetTitle(nullptr), "D");  // A's turn: A, B and C fail, so D takes it
  // Without its record B's failure holds no more: B can answer again.
  unlink((cache + "/B.rdf.~tags").c_str());
  PassFrom(ticker.ts, 1, &skip);
  EXPECT_EQ(skip.shown, 2);
  unsetenv("TEMP");
}

}  // namespace

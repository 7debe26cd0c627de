// The rotation clock through GetTitle on the test clock: which feed each data call sees.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "tests/spine/hand_ticker.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_support.h"

namespace {

// 2024-01-01 00:00 UTC; calls are placed in seconds relative to it.
const FileTime kBase = 133485408000000000ULL;

const char kThreeFeeds[] =
    "[Ticker Options]\n"
    "[Feed List]\n"
    "feed1=One|http://127.0.0.1/1\n"
    "feed2=Two|http://127.0.0.1/2\n"
    "feed3=Three|http://127.0.0.1/3\n";

struct Call {
  long long atSecond;  // where the clock stands for this call, relative to kBase
  const char* title;   // what GetTitle answers
};

struct RotationCase {
  const char* name;
  int numStreams;
  int changeEvery;
  std::vector<Call> calls;
};

void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.name; }

class Rotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, EachCallSeesTheFeedOfItsMoment) {
  const RotationCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "rdfticker.ini", kThreeFeeds);
  HandTicker ticker(dir / "rdfticker.ini", c.numStreams, c.changeEvery);
  for (const Call& call : c.calls) {
    TestClockSet(kBase + static_cast<FileTime>(call.atSecond * static_cast<long long>(kTicksPerSecond)));
    EXPECT_STREQ(GetTitle(nullptr), call.title) << "call at " << call.atSecond << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spine, Rotation,
    ::testing::Values(
        // The deadline counts from the change itself: 6 s + 5 s = 11 s, then 12 s + 5 s = 17 s.
        RotationCase{"EveryFiveSeconds", 3, 5,
                     {{0, "One"}, {2, "One"}, {6, "Two"}, {8, "Two"}, {12, "Three"},
                      {17, "One"}, {21, "One"}, {22, "Two"}}},
        // However long the pause, one call moves one feed on, and the next deadline counts from
        // that call, not from the deadlines that passed unseen.
        RotationCase{"HourPauseMovesOneFeed", 3, 5,
                     {{0, "One"}, {3600, "Two"}, {3601, "Two"}, {3605, "Three"}}},
        RotationCase{"ZeroMovesEveryCall", 3, 0,
                     {{0, "One"}, {0, "Two"}, {0, "Three"}, {0, "One"}}},
        // A negative interval counts as 0 rather than stopping the rotation for good.
        RotationCase{"NegativeMovesEveryCall", 3, -5,
                     {{0, "One"}, {0, "Two"}, {1, "Three"}, {1, "One"}}},
        RotationCase{"OneFeedStays", 1, 5, {{0, "One"}, {6, "One"}, {3600, "One"}}},
        // A clock set back before the last change starts the turn again from the call that
        // sees it: an hour back, the feed stays 5 s from there, not an hour and 5 s.
        RotationCase{"ClockSetBackAnHour", 3, 5,
                     {{0, "One"}, {6, "Two"}, {-3600, "Two"}, {-3596, "Two"}, {-3595, "Three"},
                      {-3590, "One"}}},
        // A year back: the same, with no overflow of the distance.
        RotationCase{"ClockSetBackAYear", 3, 5,
                     {{0, "One"}, {6, "Two"}, {-365LL * 86400, "Two"},
                      {-365LL * 86400 + 5, "Three"}}},
        // Set back, but not before the last change: the turn runs to its deadline as usual.
        RotationCase{"ClockSetBackWithinTheTurn", 3, 5,
                     {{0, "One"}, {6, "Two"}, {9, "Two"}, {7, "Two"}, {11, "Three"}}},
        // The largest interval: the first call still moves from 0 to 1 (the deadline from
        // lastChange 0 lies in the past) and the product does not overflow into the past.
        RotationCase{"LargestInterval", 3, INT_MAX,
                     {{0, "One"}, {3600, "One"}, {10LL * 365 * 86400, "One"}}}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return info.param.name; });

// Every data export runs the rotation clock, not GetTitle alone.
TEST(Rotation, EveryDataExportMovesTheClock) {
  TempDir dir;
  WriteFile(dir / "rdfticker.ini", kThreeFeeds);
  HandTicker ticker(dir / "rdfticker.ini", 3, 0);
  setenv("TEMP", dir.path.c_str(), 1);  // no copies there, and the probe finds no server
  TestClockSet(kBase);
  GetHeadline("1");
  GetImage(nullptr);
  EXPECT_EQ(ticker.ts->currentFeed, 2);
  EXPECT_STREQ(GetTitle(nullptr), "Three");
}

}  // namespace

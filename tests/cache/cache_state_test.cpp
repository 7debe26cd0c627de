// CacheState and CacheAgeMinutes around their boundaries, with file times set by the test and
// the clock moved by hand.
#include <gtest/gtest.h>

#include <climits>

#include "cache/cache.h"
#include "tests/cache/cache_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const FileTime kWritten = 133485408000000000ULL;  // 2024-01-01 00:00:00 UTC
const int64_t kSecond = static_cast<int64_t>(kTicksPerSecond);
const int64_t kMinute = static_cast<int64_t>(kTicksPerMinute);

class CacheStateTest : public CacheTest {
 protected:
  CacheStateTest() : path(dir / "World.rdf") {
    WriteFile(path, "<item><title>A</title></item>");
    SetLastWriteTime(path, kWritten);
  }
  // The state of the file when the clock stands `after` ticks past its write time.
  CacheStateValue StateAfter(int64_t after, int interval) {
    TestClockSet(static_cast<FileTime>(static_cast<int64_t>(kWritten) + after));
    return CacheState(path.c_str(), interval);
  }
  std::string path;
};

TEST_F(CacheStateTest, ComparesTheAgeInWholeMinutesWithTheInterval) {
  const struct {
    const char* what;
    int64_t after;
    int interval;
    CacheStateValue expected;
  } cases[] = {
      {"just written", 0, 60, CacheStateValue::kFresh},
      {"exactly the interval old", 60 * kMinute, 60, CacheStateValue::kFresh},
      {"60 min 59 s", 60 * kMinute + 59 * kSecond, 60, CacheStateValue::kFresh},
      {"a millisecond short of 61 min", 61 * kMinute - 10000, 60, CacheStateValue::kFresh},
      {"61 min", 61 * kMinute, 60, CacheStateValue::kStale},
      {"one day and five minutes", (24 * 60 + 5) * kMinute, 60, CacheStateValue::kStale},
      {"interval 0, 59 s", 59 * kSecond, 0, CacheStateValue::kFresh},
      {"interval 0, one minute", kMinute, 0, CacheStateValue::kStale},
      {"negative interval, just written", 0, -1, CacheStateValue::kStale},
      {"most negative interval", 0, INT_MIN, CacheStateValue::kStale},
      {"largest interval, years old", 5LL * 365 * 24 * 60 * kMinute, INT_MAX, CacheStateValue::kFresh},
      {"written a second in the future", -kSecond, 60, CacheStateValue::kStale},
      {"written a tick in the future", -1, INT_MAX, CacheStateValue::kStale},
  };
  for (const auto& c : cases) EXPECT_EQ(StateAfter(c.after, c.interval), c.expected) << c.what;
}

TEST_F(CacheStateTest, ACopyOfThisVeryMillisecondIsNotFromTheFuture) {
  // The file system stamps at full resolution while the clock is read cut to the millisecond,
  // so a copy written a moment ago can look a fraction of a millisecond ahead of it.
  SetLastWriteTime(path, kWritten + 3000);
  TestClockSet(kWritten + 8000);
  EXPECT_EQ(CacheState(path.c_str(), 0), CacheStateValue::kFresh);
  EXPECT_EQ(CacheState(path.c_str(), -1), CacheStateValue::kStale);
  TestClockSet(kWritten + 2000);  // truly ahead of the clock
  EXPECT_EQ(CacheState(path.c_str(), INT_MAX), CacheStateValue::kStale);
}

TEST_F(CacheStateTest, AnswersMissingWhenTheFileCannotBeOpened) {
  TestClockSet(kWritten);
  EXPECT_EQ(CacheState((dir / "absent.rdf").c_str(), 60), CacheStateValue::kMissing);
  EXPECT_EQ(CacheState((dir / "no-folder/World.rdf").c_str(), 60), CacheStateValue::kMissing);
  EXPECT_EQ(CacheState("", 60), CacheStateValue::kMissing);
}

TEST(CacheAgeMinutes, RoundsDown) {
  const struct {
    int64_t difference;
    int64_t minutes;
  } cases[] = {
      {0, 0},
      {kMinute - 1, 0},
      {kMinute, 1},
      {(24 * 60 + 5) * kMinute + 59 * kSecond, 1445},
      {-1, -1},
      {-kMinute, -1},
      {-kMinute - 1, -2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CacheAgeMinutes(kWritten, static_cast<FileTime>(static_cast<int64_t>(kWritten) +
                                                                c.difference)),
              c.minutes)
        << c.difference << " ticks";
}

}  // namespace

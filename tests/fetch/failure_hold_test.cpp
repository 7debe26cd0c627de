// The failure hold, the one rule by which the in-process memo, the refresh record and the
// background queue keep a failed download from being tried again: for 120 s, and only while
// its target is as it was when the failure ended. On the test clock, against a real file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fetch/fetch.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_support.h"

namespace {

const FileTime kSecond = kTicksPerSecond;

TEST(FailureHold, HoldsForTwoMinutesWhileTheTargetStaysAsItWas) {
  TempDir dir;
  std::string copy = dir.path + "/World.rdf";
  WriteFile(copy, "copy");
  std::string missing = dir.path + "/Absent.rdf";
  FileTime written = TargetTime(copy.c_str());
  ASSERT_NE(written, 0u);
  EXPECT_EQ(TargetTime(missing.c_str()), 0u);
  EXPECT_EQ(TargetTime(""), 0u);
  const FileTime ended = 1000 * kSecond;
  struct {
    const char* label;
    TickerError failure;
    FileTime now;
    const std::string* target;
    FileTime copyTime;   // the target's time when the failure ended
    FileTime expected;   // what is left of the hold
  } cases[] = {
      {"just failed, no copy", TickerError::kConnectionFailed, ended, &missing, 0, 120 * kSecond},
      {"a write error holds too", TickerError::kWriteError, ended + kSecond, &missing, 0,
       119 * kSecond},
      {"a tick short of 120 s", TickerError::kConnectionFailed, ended + 120 * kSecond - 1,
       &missing, 0, 1},
      {"120 s past", TickerError::kConnectionFailed, ended + 120 * kSecond, &missing, 0, 0},
      {"no failure", TickerError::kNone, ended, &missing, 0, 0},
      {"ended ahead of the clock", TickerError::kConnectionFailed, ended - kSecond, &missing, 0,
       0},
      {"the copy stands as it was", TickerError::kConnectionFailed, ended + 60 * kSecond, &copy,
       written, 60 * kSecond},
      {"a copy came since", TickerError::kConnectionFailed, ended, &copy, 0, 0},
      {"the copy was renewed since", TickerError::kConnectionFailed, ended, &copy, written - 1,
       0},
      {"the copy went since", TickerError::kConnectionFailed, ended, &missing, written, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FailureHeld(c.failure, ended, c.copyTime, c.target->c_str(), c.now, 0, ""),
              c.expected);
    // The refresh record's form of the same rule.
    RefreshRecord record = {};
    record.failure = c.failure;
    record.attempted = ended;
    record.copyTime = c.copyTime;
    EXPECT_EQ(FailureHoldsFor(&record, c.target->c_str(), c.now, kDefaultProbeAddress),
              c.expected);
  }
}

// An offline failure is held by the probe it was found with: a changed or emptied
// ProbeAddress ends it at once, while a failure of the address itself holds whatever the probe.
TEST(FailureHold, AnOfflineFailureHoldsOnlyForTheProbeItFailedAt) {
  TempDir dir;
  std::string missing = dir.path + "/Absent.rdf";
  const FileTime ended = 1000 * kSecond;
  const FileTime now = ended + 10 * kSecond;
  const uint64_t example = ConnectionCheckKey("http://example.com/");
  EXPECT_NE(example, 0u);
  EXPECT_NE(ConnectionCheckKey(""), 0u);
  EXPECT_NE(ConnectionCheckKey(""), example);
  struct {
    const char* label;
    bool offline;          // the failure was the connection check's
    const char* failedAt;  // the probe it was found with
    const char* probeNow;  // ProbeAddress now
    FileTime expected;
  } cases[] = {
      {"same probe", true, "http://example.com/", "http://example.com/", 110 * kSecond},
      {"probe emptied", true, "http://example.com/", "", 0},
      {"probe changed", true, "http://example.com/", "http://127.0.0.1:8080/", 0},
      {"probe set where none was", true, "", "http://example.com/", 0},
      {"no probe then or now", true, "", "", 110 * kSecond},
      {"the address's own failure, probe emptied", false, "", "", 110 * kSecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    uint64_t failedCheck = c.offline ? ConnectionCheckKey(c.failedAt) : 0;
    EXPECT_EQ(FailureHeld(TickerError::kConnectionFailed, ended, 0, missing.c_str(), now,
                          failedCheck, c.probeNow),
              c.expected);
    RefreshRecord record = {};
    record.failure = TickerError::kConnectionFailed;
    record.attempted = ended;
    record.offline = c.offline;
    snprintf(record.probe, sizeof record.probe, "%s", c.failedAt);
    EXPECT_EQ(FailureHoldsFor(&record, missing.c_str(), now, c.probeNow), c.expected);
  }
}

}  // namespace

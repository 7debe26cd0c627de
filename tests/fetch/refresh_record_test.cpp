// The refresh record's grammar and file, read and written directly: what a record written
// here reads back as, which bytes are no record for an address, and the file's round trip
// through the checked cache directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/bounded.h"
#include "fetch/refresh_record.h"
#include "tests/support/test_support.h"

namespace {

// A filled RefreshRecord is turned into text by FormatRefreshRecord, and ParseRefreshRecord reads
// that text back, with the address as a key that must match. WriteRefreshRecord and
// ReadRefreshRecord take the same path through a file, using an area the caller lends. In these
// tests 0 means done and 1 means refused or none found. The refusal cases start from a record that
// is already filled, so a reader that left old values behind would be caught.
const char kAddress[] = "http://feeds.example/world.rdf";

// The times are one tick apart, so a swap of attempted and copyTime, or a loss of their low
// digits, shows in the comparison. The probe is set only for an offline record and otherwise stays
// empty from the zeroed start.
RefreshRecord Sample(bool offline) {
  RefreshRecord record = {};
  CopyText(record.etag, sizeof record.etag, "\"abc-123\"");
  CopyText(record.lastModified, sizeof record.lastModified, "Mon, 21 Dec 2026 10:00:00 GMT");
  record.attempted = 133000000000000000ULL;
  CopyText(record.outcome, sizeof record.outcome, "could not resolve host");
  record.failure = TickerError::kConnectionFailed;
  record.copyTime = 132999999999999999ULL;
  record.started = 0;
  record.offline = offline;
  if (offline) CopyText(record.probe, sizeof record.probe, "http://127.0.0.1:9/");
  return record;
}

// Compared field by field, the texts only up to their terminators, so leftover bytes behind a
// short text do not count as a difference. A field added to the record needs a line here, or its
// loss goes unseen.
void ExpectSame(const RefreshRecord& read, const RefreshRecord& written) {
  EXPECT_STREQ(read.etag, written.etag);
  EXPECT_STREQ(read.lastModified, written.lastModified);
  EXPECT_EQ(read.attempted, written.attempted);
  EXPECT_STREQ(read.outcome, written.outcome);
  EXPECT_EQ(read.failure, written.failure);
  EXPECT_EQ(read.copyTime, written.copyTime);
  EXPECT_EQ(read.started, written.started);
  EXPECT_EQ(read.offline, written.offline);
  EXPECT_STREQ(read.probe, written.probe);
}

TEST(RefreshRecord, WhatIsWrittenReadsBack) {
  for (bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "the address's own failure");
    RefreshRecord written = Sample(offline);
    for (TickerError failure :
         {TickerError::kNone, TickerError::kConnectionFailed, TickerError::kWriteError}) {
      written.failure = failure;
      char area[kRecordCapacity];
      ASSERT_EQ(FormatRefreshRecord(&written, kAddress, area, sizeof area), 0);
      // Left without values on purpose of the check: ParseRefreshRecord has to set each compared
      // field itself, also those whose value is empty or zero.
      RefreshRecord read;
      ASSERT_EQ(ParseRefreshRecord(area, strlen(area), kAddress, &read), 0) << area;
      ExpectSame(read, written);
    }
  }
}

TEST(RefreshRecord, BytesThatAreNoRecordForTheAddress) {
  // Ends in a newline, which the cut-short case takes off. What is left, "Attempted: 5", still
  // looks like a good number, so the missing newline is the only sign that digits may have been
  // lost.
  const std::string whole = std::string("Address: ") + kAddress + "\nETag: \"x\"\nAttempted: 5\n";
  // As many characters as the capacity, so with its terminator the text would need one byte more.
  const std::string tooLong(kValidatorCapacity, 'e');
  struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"another address's", "Address: http://other.example/\nETag: \"x\"\n"},
      {"an older one without an address", "ETag: \"x\"\nAttempted: 5\n"},
      {"cut short in its last line", whole.substr(0, whole.size() - 1)},
      {"a NUL inside", std::string("Address: ") + kAddress + "\nETag: \"x\0y\"\n"},
      {"a control byte in a validator", std::string("Address: ") + kAddress + "\nETag: \"\x1b\"\n"},
      {"a validator no server could send", std::string("Address: ") + kAddress +
                                               "\nETag: " + tooLong + "\n"},
      {"ticks that are not digits", std::string("Address: ") + kAddress + "\nAttempted: 5s\n"},
      {"ticks past 64 bits", std::string("Address: ") + kAddress +
                                 "\nAttempted: 18446744073709551616\n"},
      {"an unknown failure number", std::string("Address: ") + kAddress + "\nFailure: 3\n"},
      {"longer than any record", std::string("Address: ") + kAddress + "\n" +
                                     std::string(kRecordCapacity, '#') + "\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Filled and offline beforehand, so the checks below can tell a record that was emptied from
    // one that was merely not touched.
    RefreshRecord read = Sample(true);
    EXPECT_EQ(ParseRefreshRecord(c.bytes.data(), c.bytes.size(), kAddress, &read), 1);
    EXPECT_EQ(read.attempted, 0u);  // emptied
    EXPECT_STREQ(read.etag, "");
    EXPECT_FALSE(read.offline);
  }
  // The largest ticks fit, and a later module's unknown line is passed over.
  std::string later = std::string("Address: ") + kAddress +
                      "\nAttempted: 18446744073709551615\nColour: blue\n";
  RefreshRecord read;
  // The number is 2^64 - 1, one below the refused 18446744073709551616. The record has no ETag
  // line and still parses, so absent lines are no error.
  ASSERT_EQ(ParseRefreshRecord(later.data(), later.size(), kAddress, &read), 0);
  EXPECT_EQ(read.attempted, 18446744073709551615ULL);
}

TEST(RefreshRecord, FormatRefusesWhatCouldNeverBeReadBack) {
  RefreshRecord record = Sample(false);
  char area[kRecordCapacity];
  // Written out as it stands, the newline in this address would begin a second line that reads as
  // an ETag.
  EXPECT_EQ(FormatRefreshRecord(&record, "http://a.example/\nETag: forged", area, sizeof area), 1);
  record.offline = true;
  CopyText(record.probe, sizeof record.probe, "http://probe/\r\n");
  EXPECT_EQ(FormatRefreshRecord(&record, kAddress, area, sizeof area), 1);
  // A new sample replaces the bad probe, so the small area is the only reason left for a refusal.
  record = Sample(true);
  // The address line alone takes 40 bytes (9 for its label, 30 for the address, a newline). That
  // leaves 24, fewer than the 29 characters of the date.
  char small[64];
  EXPECT_EQ(FormatRefreshRecord(&record, kAddress, small, sizeof small), 1);
}

TEST(RefreshRecord, TheFileRoundTripsAndAMissingOneIsNone) {
  ASSERT_EQ(PlatformStartup(), 0);
  TempDir dir;
  std::string path = dir.path + "/World.rdf.~tags";
  char area[kRecordCapacity];
  RefreshRecord read = Sample(false);
  // No file exists yet, and the filled record must come back emptied along with the 1.
  EXPECT_EQ(ReadRefreshRecord(path.c_str(), kAddress, &read, area, sizeof area), 1);
  EXPECT_EQ(read.attempted, 0u);

  RefreshRecord written = Sample(true);
  ASSERT_EQ(WriteRefreshRecord(path.c_str(), kAddress, &written, area, sizeof area), 0);
  ASSERT_EQ(ReadRefreshRecord(path.c_str(), kAddress, &read, area, sizeof area), 0);
  ExpectSame(read, written);
  // Written over in one step; another address finds none in it.
  written.failure = TickerError::kNone;
  ASSERT_EQ(WriteRefreshRecord(path.c_str(), kAddress, &written, area, sizeof area), 0);
  ASSERT_EQ(ReadRefreshRecord(path.c_str(), kAddress, &read, area, sizeof area), 0);
  EXPECT_EQ(read.failure, TickerError::kNone);
  // The file is there and whole, but the address inside it decides, not the path it was found
  // under.
  EXPECT_EQ(ReadRefreshRecord(path.c_str(), "http://other.example/", &read, area, sizeof area),
            1);
  // An area smaller than a record is refused rather than overrun.
  char small[16];
  EXPECT_EQ(ReadRefreshRecord(path.c_str(), kAddress, &read, small, sizeof small), 1);
}

}  // namespace

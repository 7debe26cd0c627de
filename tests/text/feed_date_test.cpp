// Items' dates as feeds write them: the mail form of RSS with every kind of zone and year, the
// ISO form of Atom and JSON Feed with its zones and fractions, the looser forms real feeds use,
// and texts that are no date (which leave the result untouched).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "text/feed_date.h"

namespace {

const int64_t k20261221 = 1797811200;  // 2026-12-21 00:00:00 UTC
const int64_t kHour = 3600;

struct DateCase {
  const char* text;
  int64_t seconds;
};

// The case's text names its test, white space as '_' so the name is one word for ctest.
void PrintTo(const DateCase& c, std::ostream* out) {
  for (const char* p = c.text; *p != '\0'; p++)
    *out << (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' ? '_' : *p);
}

class ReadDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ReadDate, GivesSecondsSince1970) {
  const DateCase& c = GetParam();
  int64_t seconds = -1;
  ASSERT_TRUE(ParseFeedDate(c.text, strlen(c.text), &seconds)) << c.text;
  EXPECT_EQ(seconds, c.seconds) << c.text;
}

const DateCase kMailDates[] = {
    {"Mon, 21 Dec 2026 10:00:00 +0000", k20261221 + 10 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 GMT", k20261221 + 10 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 UT", k20261221 + 10 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 Z", k20261221 + 10 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 +0200", k20261221 + 8 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 -0530", k20261221 + 15 * kHour + 1800},
    {"Mon, 21 Dec 2026 10:00:00 +05:30", k20261221 + 4 * kHour + 1800},
    {"Mon, 21 Dec 2026 10:00:00 EST", k20261221 + 15 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 EDT", k20261221 + 14 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 CST", k20261221 + 16 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 MDT", k20261221 + 16 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 pst", k20261221 + 18 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 PDT", k20261221 + 17 * kHour},
    // Military letters had their signs backwards in RFC 822: no offset can be trusted.
    {"Mon, 21 Dec 2026 10:00:00 A", k20261221 + 10 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 Y", k20261221 + 10 * kHour},
    {"Mon, 21 Dec 2026 10:00:00 CEST", k20261221 + 10 * kHour},
    // No weekday, no seconds, no zone, one-digit day, names in any case and at full length.
    {"21 Dec 2026 10:00:00 GMT", k20261221 + 10 * kHour},
    {"Mon, 21 Dec 2026 10:00 GMT", k20261221 + 10 * kHour},
    {"Mon, 21 Dec 2026 10:00:00", k20261221 + 10 * kHour},
    {"Tue, 1 Dec 2026 00:00:00 GMT", k20261221 - 20 * 24 * kHour},
    {"MONDAY, 21 DECEMBER 2026 10:00:00 gmt", k20261221 + 10 * kHour},
    {"Thu, 21 Sept 2026 00:00:00 GMT", 1789948800},
    {"21-Dec-2026 10:00:00 GMT", k20261221 + 10 * kHour},
    {"Mon , 21 Dec 2026 10:00:00 +0000 (Coordinated Universal Time)", k20261221 + 10 * kHour},
    {"  \tMon, 21 Dec 2026 10:00:00 GMT\r\n", k20261221 + 10 * kHour},
    // Two-digit years: 00-49 in this century, 50-99 in the last; three digits from 1900.
    {"Mon, 21 Dec 26 10:00:00 GMT", k20261221 + 10 * kHour},
    {"Mon, 01 Mar 49 00:00:00 GMT", 2498169600},
    {"Wed, 01 Mar 50 00:00:00 GMT", -626054400},
    {"Fri, 31 Dec 99 23:59:59 GMT", 946684799},
    {"Fri, 31 Dec 099 23:59:59 GMT", 946684799},
    {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
};
INSTANTIATE_TEST_SUITE_P(Mail, ReadDate, ::testing::ValuesIn(kMailDates));

const DateCase kIsoDates[] = {
    {"2026-12-21T10:00:00Z", k20261221 + 10 * kHour},
    {"2026-12-21t10:00:00z", k20261221 + 10 * kHour},
    {"2026-12-21T10:00:00+02:00", k20261221 + 8 * kHour},
    {"2026-12-21T10:00:00-08:00", k20261221 + 18 * kHour},
    {"2026-12-21T10:00:00+0200", k20261221 + 8 * kHour},
    {"2026-12-21T10:00:00+02", k20261221 + 8 * kHour},
    {"2026-12-21T10:00:00.123456789Z", k20261221 + 10 * kHour},
    {"2026-12-21T10:00:00,5+01:00", k20261221 + 9 * kHour},
    {"2026-12-21T10:00Z", k20261221 + 10 * kHour},
    {"2026-12-21T23:59:60Z", k20261221 + 24 * kHour},  // a leap second
    // What real feeds write besides: a space for the T, no zone (read as UTC), a date alone.
    {"2026-12-21 10:00:00", k20261221 + 10 * kHour},
    {"2026-12-21T10:00:00", k20261221 + 10 * kHour},
    {"2026-12-21", k20261221},
    {" 2026-12-21T10:00:00Z \n", k20261221 + 10 * kHour},
    {"1970-01-01T00:00:00Z", 0},
    {"1969-12-31T00:00:00Z", -86400},
    {"9999-12-31T23:59:59Z", 253402300799},
    // A date in the future is a date: what its age shows is the host's to say.
    {"2099-01-01T00:00:00Z", 4070908800},
};
INSTANTIATE_TEST_SUITE_P(Iso, ReadDate, ::testing::ValuesIn(kIsoDates));

TEST(ReadDate, NoDateLeavesTheResultAlone) {
  const char* const kNoDates[] = {
      "",
      "   ",
      "yesterday",
      "2026-13-01T00:00:00Z",           // month 13
      "2026-02-29T00:00:00Z",           // not a leap year
      "2026-12-32",                     // day 32
      "2026-12-21T24:00:00Z",           // hour 24
      "2026-12-21T10:60:00Z",           // minute 60
      "2026-12-21T10:00:61Z",           // second 61
      "2026-12-21T10:00:00+24:00",      // offset out of range
      "2026-12-21T10:00:00.Z",          // a point without digits
      "2026-12-21T10",                  // hour without minutes
      "2026-12-21T10:00:00Z garbage",   // anything after the zone
      "2026-12-21X10:00:00Z",
      "26-12-21",
      "2026/12/21",
      "Mon, 21 Foo 2026 10:00:00 GMT",  // no month
      "Mon 21 Dec 2026 10:00:00 GMT",   // a weekday without its comma
      "Xyz, 21 Dec 2026 10:00:00 GMT",  // no weekday
      "Mon, 21 Dec 2026",               // no time
      "Mon, 31 Nov 2026 10:00:00 GMT",  // November has 30 days
      "Mon, 21 Dec 2026 10:00:00 GMT (unclosed",
      "Mon, 21 Dec 2026 10:00:00 LONGZONE",
      "Mon, 121 Dec 2026 10:00:00 GMT",
      "Mon, 21 Dec 20261 10:00:00 GMT",
      "Mon, 21 Dec 2026 1:00:00 GMT",
  };
  for (const char* text : kNoDates) {
    int64_t seconds = 42;
    EXPECT_FALSE(ParseFeedDate(text, strlen(text), &seconds)) << "'" << text << "'";
    EXPECT_EQ(seconds, 42) << text;
  }
  // The length bounds the text: bytes after it are never read, a terminator inside ends it.
  const char held[] = "2026-12-21T10:00:00Z";
  int64_t seconds = 0;
  EXPECT_TRUE(ParseFeedDate(held, 10, &seconds));
  EXPECT_EQ(seconds, k20261221);
  const std::string inner("2026-12-21\0T10:00:00Z", 21);
  EXPECT_FALSE(ParseFeedDate(inner.data(), inner.size(), &seconds));
  EXPECT_FALSE(ParseFeedDate(nullptr, 0, &seconds));
}

}  // namespace

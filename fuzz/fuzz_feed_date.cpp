// Items' dates from any bytes: read within the length given (a heap copy exactly that long, so a
// read past it is caught), a date read is in the calendar's range, and the date read, written
// again in the ISO form, reads back as the same second.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "text/feed_date.h"

namespace {

// year-month-day hh:mm:ss of seconds since 1970, the inverse of the parser's day count.
void CivilOf(int64_t seconds, char* area, size_t size) {
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  snprintf(area, size, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64
           ":%02" PRId64 "Z", year, month, day, rest / 3600, rest / 60 % 60, rest % 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
  memcpy(text.get(), data, size);
  int64_t seconds = 0;
  if (!ParseFeedDate(text.get(), size, &seconds)) return 0;
  // Years 0 to 9999, a zone of a day at most either way.
  const int64_t kEarliest = -62167219200LL - 86400;  // 0000-01-01, a day before
  const int64_t kLatest = 253402300800LL + 86400;    // 10000-01-01, a day after
  FUZZ_CHECK(seconds >= kEarliest && seconds <= kLatest, "a date outside the calendar's range");
  if (seconds < -62167219200LL || seconds >= 253402300800LL) return 0;
  char iso[64];
  CivilOf(seconds, iso, sizeof iso);
  int64_t again = 0;
  FUZZ_CHECK(ParseFeedDate(iso, strlen(iso), &again) && again == seconds,
             "a date read does not read back from its ISO form");
  return 0;
}

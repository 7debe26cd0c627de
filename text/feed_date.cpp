// Feed dates (text/feed_date.h): a small cursor over the bytes, one reader per form, and the
// civil calendar turned into a day count without the C library, whose time functions depend on
// the process's zone and locale.
#include "text/feed_date.h"

namespace {

struct Cursor {
  const char* at;   // the next byte
  const char* end;  // one past the last
};

bool AtEnd(const Cursor* c) { return c->at >= c->end; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void SkipSpace(Cursor* c) {
  while (!AtEnd(c) && IsSpace(*c->at)) c->at++;
}

// Takes exactly count digits as a number.
bool Digits(Cursor* c, int count, int* value) {
  if (c->end - c->at < count) return false;
  int v = 0;
  for (int i = 0; i < count; i++) {
    if (!IsDigit(c->at[i])) return false;
    v = v * 10 + (c->at[i] - '0');
  }
  c->at += count;
  *value = v;
  return true;
}

// Takes a run of min to max digits; *count says how many.
bool DigitRun(Cursor* c, int min, int max, int* value, int* count) {
  int n = 0;
  while (n < max && c->at + n < c->end && IsDigit(c->at[n])) n++;
  if (n < min || (c->at + n < c->end && IsDigit(c->at[n]))) return false;
  *count = n;
  return Digits(c, n, value);
}

bool Take(Cursor* c, char wanted) {
  if (AtEnd(c) || *c->at != wanted) return false;
  c->at++;
  return true;
}

// Takes a run of letters, lower-cased into word (cap bytes, terminated); false when there is
// none or it is longer than cap - 1.
bool Word(Cursor* c, char* word, int cap) {
  int n = 0;
  while (!AtEnd(c) && IsLetter(*c->at)) {
    if (n == cap - 1) return false;
    word[n++] = Lower(*c->at++);
  }
  word[n] = '\0';
  return n > 0;
}

bool Same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) a++, b++;
  return *a == *b;
}

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to year-month-day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yoe = year - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A date and time as read, before the zone is taken off.
struct Moment {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset = 0;  // minutes east of UTC
};

bool InRange(const Moment& m) {
  return m.month >= 1 && m.month <= 12 && m.day >= 1 && m.day <= DaysIn(m.year, m.month) &&
         m.hour <= 23 && m.minute <= 59 && m.second <= 60;  // 60: a leap second
}

int64_t SecondsOf(const Moment& m) {
  return DaysFromCivil(m.year, m.month, m.day) * 86400 + m.hour * 3600 + m.minute * 60 +
         m.second - static_cast<int64_t>(m.offset) * 60;
}

// Whether a clock's seconds may run on below a second.
enum class Fraction {
  kNone = 0,     // the mail form: none
  kAllowed = 1   // the ISO form: ".5" or ",5", read and dropped
};

// hh:mm, then perhaps :ss, and a fraction when fraction allows it.
bool Clock(Cursor* c, Moment* m, Fraction fraction) {
  if (!Digits(c, 2, &m->hour) || !Take(c, ':') || !Digits(c, 2, &m->minute)) return false;
  if (!Take(c, ':')) return true;
  if (!Digits(c, 2, &m->second)) return false;
  if (fraction == Fraction::kAllowed && (Take(c, '.') || Take(c, ','))) {
    if (AtEnd(c) || !IsDigit(*c->at)) return false;
    while (!AtEnd(c) && IsDigit(*c->at)) c->at++;  // below a second: not kept
  }
  return true;
}

// A numeric zone after its sign: hh, hhmm or hh:mm.
bool NumericZone(Cursor* c, int sign, Moment* m) {
  int hours = 0, minutes = 0;
  if (!Digits(c, 2, &hours)) return false;
  if (Take(c, ':')) {
    if (!Digits(c, 2, &minutes)) return false;
  } else if (!AtEnd(c) && IsDigit(*c->at)) {
    if (!Digits(c, 2, &minutes)) return false;
  }
  if (hours > 23 || minutes > 59) return false;
  m->offset = sign * (hours * 60 + minutes);
  return true;
}

// The ISO form: the whole text is the date, perhaps its time and zone.
bool IsoDate(Cursor* c, Moment* m) {
  if (!Digits(c, 4, &m->year) || !Take(c, '-') || !Digits(c, 2, &m->month) || !Take(c, '-') ||
      !Digits(c, 2, &m->day))
    return false;
  if (AtEnd(c)) return true;
  if (*c->at != 'T' && *c->at != 't' && *c->at != ' ') return false;
  c->at++;
  if (!Clock(c, m, Fraction::kAllowed)) return false;
  if (AtEnd(c)) return true;
  if (Take(c, 'Z') || Take(c, 'z')) return AtEnd(c);
  int sign = *c->at == '+' ? 1 : *c->at == '-' ? -1 : 0;
  if (sign == 0) return false;
  c->at++;
  return NumericZone(c, sign, m) && AtEnd(c);
}

// The month of a name: its three letters, or the whole English name ("Sept" too).
int MonthOf(const char* word) {
  static const char* const kMonths[12] = {"january", "february", "march",     "april",
                                          "may",     "june",     "july",      "august",
                                          "september", "october", "november", "december"};
  for (int i = 0; i < 12; i++) {
    const char* name = kMonths[i];
    if (word[0] == name[0] && word[1] == name[1] && word[2] == name[2] &&
        (word[3] == '\0' || Same(word, name) || (i == 8 && Same(word, "sept"))))
      return i + 1;
  }
  return 0;
}

bool IsWeekday(const char* word) {
  static const char* const kDays[7] = {"monday", "tuesday", "wednesday", "thursday",
                                       "friday", "saturday", "sunday"};
  for (const char* name : kDays)
    if (word[0] == name[0] && word[1] == name[1] && word[2] == name[2] &&
        (word[3] == '\0' || Same(word, name)))
      return true;
  return false;
}

// The zones of names: UTC, and the North American ones of RFC 822. Other letters, the
// military zones among them (whose signs RFC 822 gave backwards), read as UTC.
int NamedZoneOffset(const char* word) {
  struct Named {
    const char* name;
    int hours;
  };
  static const Named kZones[] = {{"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5},
                                 {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  for (const Named& zone : kZones)
    if (Same(word, zone.name)) return zone.hours * 60;
  return 0;
}

// The mail form: [weekday,] day month year time [zone] [(comment)].
bool MailDate(Cursor* c, Moment* m) {
  char word[10];
  Cursor start = *c;
  if (Word(c, word, sizeof word)) {
    if (!IsWeekday(word)) return false;
    SkipSpace(c);
    if (!Take(c, ',')) return false;
    SkipSpace(c);
  } else {
    *c = start;
  }
  int count = 0;
  if (!DigitRun(c, 1, 2, &m->day, &count)) return false;
  // "21 Dec 2026", and the dashed "21-Dec-2026" some servers write.
  bool dashed = Take(c, '-');
  if (!dashed) SkipSpace(c);
  if (!Word(c, word, sizeof word) || (m->month = MonthOf(word)) == 0) return false;
  if (dashed && !Take(c, '-')) return false;
  if (!dashed) SkipSpace(c);
  int year = 0;
  if (!DigitRun(c, 2, 4, &year, &count)) return false;
  if (count == 2) year += year < 50 ? 2000 : 1900;
  if (count == 3) year += 1900;
  m->year = year;
  if (AtEnd(c) || !IsSpace(*c->at)) return false;
  SkipSpace(c);
  if (!Clock(c, m, Fraction::kNone)) return false;
  SkipSpace(c);
  if (AtEnd(c)) return true;
  if (*c->at == '+' || *c->at == '-') {
    int sign = *c->at == '+' ? 1 : -1;
    c->at++;
    if (!NumericZone(c, sign, m)) return false;
  } else if (IsLetter(*c->at)) {
    if (!Word(c, word, 6)) return false;
    m->offset = NamedZoneOffset(word);
  }
  SkipSpace(c);
  if (Take(c, '(')) {
    while (!AtEnd(c) && *c->at != ')' && *c->at != '(') c->at++;
    if (!Take(c, ')')) return false;
    SkipSpace(c);
  }
  return AtEnd(c);
}

}  // namespace

bool ParseFeedDate(const char* text, size_t length, int64_t* seconds) {
  if (text == nullptr) return false;
  Cursor c = {text, text + length};
  SkipSpace(&c);
  while (c.end > c.at && IsSpace(c.end[-1])) c.end--;
  if (AtEnd(&c)) return false;
  Moment m;
  Cursor iso = c;
  bool read = IsoDate(&iso, &m);
  if (!read) {
    m = Moment();
    read = MailDate(&c, &m);
  }
  if (!read || !InRange(m)) return false;
  *seconds = SecondsOf(m);
  return true;
}

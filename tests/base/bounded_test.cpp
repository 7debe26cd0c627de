// The joined copy writes what snprintf writes for the parts joined, at every capacity
// from none to more than enough: cut at a byte, terminated, and saying whether it was cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/bounded.h"

namespace {

struct JoinCase {
  const char* a;
  const char* b;
  const char* c;
  const char* d;
};

TEST(JoinTextTest, WritesWhatTheFormatterWritesAtEveryCapacity) {
  const JoinCase cases[] = {
      {"Title", "%l", "https://example.test/a", ""},
      {"", "%l", "link", ""},
      {"title only", "%l", "", ""},
      {"", "", "", ""},
      {"caf\xc3\xa9 \xe2\x80\x94 news", "%l", "x", ""},
      {"/tmp/cache", "/", "Bench Wire", ".rdf"},
  };
  for (const JoinCase& each : cases) {
    size_t whole = strlen(each.a) + strlen(each.b) + strlen(each.c) + strlen(each.d);
    for (size_t cap = 0; cap <= whole + 2; cap++) {
      SCOPED_TRACE(std::string(each.a) + "|" + each.c + " cap " + std::to_string(cap));
      char expected[64], got[64];
      memset(expected, 'X', sizeof expected);
      memset(got, 'X', sizeof got);
      int n = snprintf(expected, cap, "%s%s%s%s", each.a, each.b, each.c, each.d);
      int cut = JoinText(got, cap, each.a, each.b, each.c, each.d);
      EXPECT_EQ(cut, static_cast<size_t>(n) >= cap ? 1 : 0);
      // Nothing past the capacity is touched; within it, the same bytes.
      EXPECT_EQ(0, memcmp(expected, got, sizeof got));
    }
  }
}

}  // namespace

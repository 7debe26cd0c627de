// The kept copy of a settings file is indexed so that a lookup finds its key without walking
// the file. Each lookup is made twice on a settled file: the first reads the file and walks it,
// the second answers from the index without reading; both must give the walk's answer, for the
// rules the walk applies (first section of a name, first line of a key, case, an empty value)
// and for files larger than the index holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long value = 0;
  while (io >> name >> value)
    if (name == "syscr:") return value;
  return -1;
}

std::string Lookup(const std::string& file, const char* section, const char* key) {
  char area[64];
  ProfileReadString(section, key, "(none)", area, sizeof area, file.c_str());
  return area;
}

std::string Many(const char* format, int count) {
  std::string text;
  char line[64];
  for (int i = 1; i <= count; i++) {
    snprintf(line, sizeof line, format, i, i);
    text += line;
  }
  return text;
}

// "[S]" and 6,142 keys a1aaa, a1aab, ... whose values count them from 0.
std::string Colliding() {
  std::string text = "[S]\n";
  char line[32];
  for (int i = 0; i < 6142; i++) {
    snprintf(line, sizeof line, "a1%c%c%c=%d\n", 'a' + i / 676, 'a' + i / 26 % 26, 'a' + i % 26, i);
    text += line;
  }
  return text;
}

struct IndexCase {
  const char* name;
  std::string text;
  std::vector<std::vector<const char*>> lookups;  // section, key, expected
};

TEST(SettingsIndex, AnswersAsTheWalkDoes) {
  const IndexCase cases[] = {
      {"the first line of a key counts", "[S]\nk=first\nk=second\n", {{"S", "k", "first"}}},
      {"the first section of a name counts",
       "[S]\na=1\n[T]\nb=2\n[s]\nc=3\na=4\n",
       {{"S", "a", "1"}, {"S", "c", "(none)"}, {"T", "b", "2"}, {"U", "a", "(none)"}}},
      {"an empty first value hides a later one", "[S]\nk=\nk=x\n", {{"S", "k", "(none)"}}},
      {"names compare without case, values trimmed and unquoted",
       "[ Feed List ]\n  FEED1  =  \"x y\"  \nfeed2='z\n",
       {{"feed list", "Feed1", "x y"}, {"FEED LIST", "feed2", "'z"}}},
      {"keys before any section belong to none", "k=x\n[S]\nj=y\n",
       {{"S", "k", "(none)"}, {"S", "j", "y"}}},
      {"names that differ only in letters", "[S]\nfeedA=1\nfeedB=2\nfeedb=3\n",
       {{"S", "feeda", "1"}, {"S", "FEEDB", "2"}}},
      {"1,000 feeds", "[Ticker Options]\nNumStreams=1\n[Feed List]\n" + Many("feed%d=Feed %d\n", 1000),
       {{"Feed List", "feed1", "Feed 1"}, {"Feed List", "feed1000", "Feed 1000"},
        {"Feed List", "feed1001", "(none)"}, {"Ticker Options", "NumStreams", "1"}}},
      {"more sections than the index holds", Many("[S%d]\nk=%d\n", 300),
       {{"S1", "k", "1"}, {"S300", "k", "300"}}},
      {"6,142 keys that differ only in their letters, found whatever their case", Colliding(),
       {{"S", "a1aaa", "0"}, {"S", "A1JCF", "6141"}, {"S", "a1jcg", "(none)"}}},
      {"more keys than the index holds", "[S]\n" + Many("k%d=%d\n", 7000),
       {{"S", "k1", "1"}, {"S", "k7000", "7000"}}},
  };
  TempDir dir;
  int i = 0;
  for (const IndexCase& c : cases) WriteFile(dir / std::to_string(i++), c.text);
  // Kept (and indexed) only once their times lie a few seconds back.
  for (int tries = 0; tries < 100; tries++) {
    struct stat st;
    ASSERT_EQ(stat((dir / std::to_string(i - 1)).c_str(), &st), 0);
    if (time(nullptr) - st.st_ctim.tv_sec > 3 && time(nullptr) - st.st_mtim.tv_sec > 3) break;
    usleep(100000);
  }
  i = 0;
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir / std::to_string(i++);
    for (const auto& lookup : c.lookups) {
      EXPECT_EQ(Lookup(file, lookup[0], lookup[1]), lookup[2]) << lookup[0] << "/" << lookup[1];
      long before = ReadCalls();
      EXPECT_EQ(Lookup(file, lookup[0], lookup[1]), lookup[2]) << lookup[0] << "/" << lookup[1];
      EXPECT_LE(ReadCalls() - before, 1) << "the kept copy was read again";  // /proc/self/io's own
    }
  }
}

}  // namespace

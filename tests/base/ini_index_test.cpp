// The settings index stays linear whatever the keys' names: 6,142 keys that differ only in
// their letters (a1aaa, a1aab, ...) are indexed and found with a few slots looked at per key,
// as ordinary keys are, and a name that differs only in case is still the same key. Counted in
// slots visited, so no machine's speed decides it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/ini.h"

namespace {

const int kKeys = 6142;  // as many as the index holds

std::vector<std::string> Keys(bool colliding) {
  std::vector<std::string> keys;
  char key[16];
  for (int i = 0; i < kKeys; i++) {
    if (colliding)
      snprintf(key, sizeof key, "a1%c%c%c", 'a' + i / 676, 'a' + i / 26 % 26, 'a' + i % 26);
    else
      snprintf(key, sizeof key, "k%04d", i);
    keys.push_back(key);
  }
  return keys;
}

TEST(IniIndex, KeysThatDifferOnlyInLettersCostWhatOrdinaryKeysCost) {
  for (bool colliding : {false, true}) {
    SCOPED_TRACE(colliding ? "colliding keys" : "ordinary keys");
    std::vector<std::string> keys = Keys(colliding);
    std::string text = "[Feed List]\n";
    for (size_t i = 0; i < keys.size(); i++) text += keys[i] + "=v" + std::to_string(i) + "\n";
    std::unique_ptr<IniIndex> index(new IniIndex());
    IniIndexBuild(index.get(), text.data(), text.size());
    ASSERT_TRUE(index->valid);
    EXPECT_EQ(index->used, keys.size());
    EXPECT_LT(index->probes, 4u * keys.size()) << "building the index";
    index->probes = 0;
    char area[32];
    for (size_t i = 0; i < keys.size(); i++) {
      std::string upper = keys[i];
      for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      ASSERT_TRUE(IniIndexFind(index.get(), text.data(), text.size(), "FEED LIST", upper.c_str(),
                               area, sizeof area)) << upper;
      ASSERT_EQ(std::string(area), "v" + std::to_string(i)) << upper;
    }
    EXPECT_LT(index->probes, 4u * keys.size()) << "finding every key";
  }
}

// The table is sized to the file: a file of many short key lines outgrows the first size and
// is indexed again, larger, with every key still found; a tiny file is indexed as well.
TEST(IniIndex, FilesOfAnySizeAreIndexedWhole) {
  for (int count : {1, 100, 3000, 6142}) {
    SCOPED_TRACE(count);
    std::string text = "[s]\n";
    for (int i = 0; i < count; i++) text += std::to_string(i) + "=" + std::to_string(i) + "\n";
    std::unique_ptr<IniIndex> index(new IniIndex());
    IniIndexBuild(index.get(), text.data(), text.size());
    ASSERT_TRUE(index->valid);
    EXPECT_EQ(index->used, static_cast<size_t>(count));
    char area[16];
    for (int i = 0; i < count; i++) {
      ASSERT_TRUE(IniIndexFind(index.get(), text.data(), text.size(), "s",
                               std::to_string(i).c_str(), area, sizeof area)) << i;
      ASSERT_EQ(std::string(area), std::to_string(i));
    }
    EXPECT_FALSE(IniIndexFind(index.get(), text.data(), text.size(), "s", "absent", area,
                              sizeof area));
  }
  // Beyond what the index holds: not indexed (the file is then read line by line).
  std::string text = "[s]\n";
  for (size_t i = 0; i <= kIniIndexSlots / 4 * 3; i++) text += std::to_string(i) + "=\n";
  std::unique_ptr<IniIndex> index(new IniIndex());
  IniIndexBuild(index.get(), text.data(), text.size());
  EXPECT_FALSE(index->valid);
}

}  // namespace

// LoadCacheText: reuse of the loaded path, forced reloads, failures that keep what was loaded,
// and the 10,240-byte area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cache/cache.h"
#include "tests/cache/cache_test_util.h"

namespace {

class LoadTest : public CacheTest {
 protected:
  std::string Loaded() const { return ts->store.cacheText; }
};

TEST_F(LoadTest, ReusesTheLoadedPathUnlessForced) {
  std::string a = dir / "a.rdf";
  WriteFile(a, "first");
  ASSERT_EQ(LoadCacheText(&ts->store, a.c_str(), CopyLoad::kIfNew), TickerError::kNone);
  EXPECT_EQ(Loaded(), "first");
  EXPECT_EQ(std::string(ts->store.loadedPath), a);

  // Another process rewrites the file: without force the text in memory is kept.
  WriteFile(a, "second");
  EXPECT_EQ(LoadCacheText(&ts->store, a.c_str(), CopyLoad::kIfNew), TickerError::kNone);
  EXPECT_EQ(Loaded(), "first");
  EXPECT_EQ(LoadCacheText(&ts->store, a.c_str(), CopyLoad::kAgain), TickerError::kNone);
  EXPECT_EQ(Loaded(), "second");

  // Even a file that is gone is answered from memory while its path stays loaded.
  unlink(a.c_str());
  EXPECT_EQ(LoadCacheText(&ts->store, a.c_str(), CopyLoad::kIfNew), TickerError::kNone);
  EXPECT_EQ(Loaded(), "second");
}

TEST_F(LoadTest, FailuresKeepTheTextAndPathLoadedBefore) {
  std::string a = dir / "a.rdf";
  std::string empty = dir / "empty.rdf";
  std::string folder = dir / "folder.rdf";
  WriteFile(a, "text of a");
  WriteFile(empty, "");
  mkdir(folder.c_str(), 0700);
  WriteFile(folder + "/inside", "not empty");
  ASSERT_EQ(LoadCacheText(&ts->store, a.c_str(), CopyLoad::kIfNew), TickerError::kNone);

  const struct {
    std::string path;
    CopyLoad load;
    TickerError expected;  // kNone stands for "any failure"
  } cases[] = {
      {dir / "missing.rdf", CopyLoad::kIfNew, TickerError::kCacheOpen},
      {dir / "missing.rdf", CopyLoad::kAgain, TickerError::kCacheOpen},
      {empty, CopyLoad::kIfNew, TickerError::kCacheEmpty},
      {empty, CopyLoad::kAgain, TickerError::kCacheEmpty},
      {folder, CopyLoad::kAgain, TickerError::kNone},  // opens but reads nothing (or reports no length)
      {"", CopyLoad::kIfNew, TickerError::kCacheOpen},
  };
  for (const auto& c : cases) {
    TickerError result = LoadCacheText(&ts->store, c.path.c_str(), c.load);
    if (c.expected != TickerError::kNone)
      EXPECT_EQ(result, c.expected) << c.path;
    else
      EXPECT_NE(result, TickerError::kNone) << c.path;
    EXPECT_EQ(Loaded(), "text of a") << c.path;
    EXPECT_EQ(std::string(ts->store.loadedPath), a) << c.path;
  }
  // The earlier path is still answered from memory, without reading its file.
  WriteFile(a, "changed");
  EXPECT_EQ(LoadCacheText(&ts->store, a.c_str(), CopyLoad::kIfNew), TickerError::kNone);
  EXPECT_EQ(Loaded(), "text of a");
}

TEST_F(LoadTest, HoldsExactlyTheBytesReadUpToTheArea) {
  // A long file first, so a terminator in the wrong place would show its leftover bytes.
  std::string filler = dir / "filler.rdf";
  WriteFile(filler, std::string(kCacheTextCapacity, '#'));
  const size_t sizes[] = {1, 2, kCacheTextCapacity - 2, kCacheTextCapacity - 1,
                          kCacheTextCapacity, kCacheTextCapacity + 1, 20000};
  for (size_t size : sizes) {
    ASSERT_EQ(LoadCacheText(&ts->store, filler.c_str(), CopyLoad::kAgain), TickerError::kNone);
    std::string bytes(size, ' ');
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>('a' + i % 26);
    std::string path = dir / ("size" + std::to_string(size) + ".rdf");
    WriteFile(path, bytes);
    ASSERT_EQ(LoadCacheText(&ts->store, path.c_str(), CopyLoad::kIfNew), TickerError::kNone) << size;
    EXPECT_EQ(Loaded(), bytes.substr(0, kCacheTextCapacity - 1)) << size << " bytes";
  }
}

}  // namespace

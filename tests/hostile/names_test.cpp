// Names a feed's settings or a server may choose: whatever the display names and picture
// addresses, no picture file is a feed's cache file (its own or another's) or a temporary file,
// and two different display names never share a feed's cache file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "cache/cache.h"
#include "tests/cache/cache_test_util.h"

namespace {

class NamesTest : public CacheTest {};

bool EndsWithNoCase(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size()) return false;
  for (size_t i = 0; i < ending.size(); i++)
    if (tolower(static_cast<unsigned char>(text[text.size() - ending.size() + i])) != ending[i])
      return false;
  return true;
}

TEST_F(NamesTest, NoPictureIsAFeedFileOrATemporaryFileAndNoTwoNamesShareAFeedFile) {
  const std::string names[] = {"World", "X", "X.rdf", "X.RDF", "X.rdf%", "X%", "", ".", "..", "_",
                               "%", "%25", "_.", "a/b", "a_b", "a%2Fb", "News", "News ", "News.",
                               "a.~part", ".~part", "Tom's \"News\""};
  const std::string addresses[] = {"http://x.org/logo", "http://x.org/logo.png",
                                   "http://x.org/logo.rdf", "http://x.org/logo.RDF",
                                   "http://x.org/p.part", "http://cdn.x.org"};
  std::string lines;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
    lines += "feed" + std::to_string(i + 1) + "=" + names[i] + "|http://x.org/rss\n";
  UseFeedList(lines);
  std::map<std::string, std::string> feedFiles;  // path -> name
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
    std::string path = FeedPathOf(static_cast<int>(i + 1));
    ASSERT_FALSE(path.empty()) << names[i];
    EXPECT_TRUE(feedFiles.emplace(path, names[i]).second)
        << "\"" << names[i] << "\" and \"" << feedFiles[path] << "\" share " << path;
  }
  for (const std::string& name : names) {
    for (const std::string& address : addresses) {
      char area[kPathCapacity];
      std::string picture = ImageCachePath(address.c_str(), name.c_str(), area, sizeof area);
      SCOPED_TRACE(name + " " + address + " -> " + picture);
      ASSERT_FALSE(picture.empty());
      EXPECT_EQ(feedFiles.count(picture), 0u);
      EXPECT_FALSE(EndsWithNoCase(picture, ".rdf"));
      EXPECT_FALSE(EndsWithNoCase(picture, ".~part"));
      EXPECT_NE(picture, cacheDir());
      EXPECT_EQ(picture.compare(0, cacheDir().size() + 1, cacheDir() + "/"), 0);
    }
  }
}

}  // namespace

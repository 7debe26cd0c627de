// The JSON Feed reader linked directly: recognising the format by its version, the items'
// own members against those nested in them, a token area smaller than an item, and texts
// that break off or are no JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/reference_feed.h"
#include "text/clean.h"
#include "text/json_feed.h"

namespace {

// "title%llink" of headline n, cleaned, or "#<code>" when there is none.
std::string Headline(const std::string& text, int n, unsigned tokenCount = 64) {
  std::vector<char> tokens(tokenCount * JsonTokenBytes() + 1);
  char scratch[512], clean[512];
  FeedItem item = {};
  int found = static_cast<int>(
      FindJsonFeedItem(text.c_str(), n, tokens.data(), tokenCount, &item, scratch, sizeof scratch,
                       clean, sizeof clean));
  if (found != 0) return "#" + std::to_string(found);
  char title[512], link[512];
  CleanText(item.title, item.titleLength, item.titleMarkup, scratch, sizeof scratch, title,
            sizeof title);
  CleanText(item.link, item.linkLength, kMarkupJsonText, scratch, sizeof scratch, link,
            sizeof link);
  return std::string(title) + "%l" + link;
}

const char kFeed[] = "{\"version\":\"https://jsonfeed.org/version/1.1\",\"items\":[";

TEST(JsonFeed, RecognisedByItsVersion) {
  struct Case {
    const char* text;
    bool json;
  } cases[] = {
      {"{\"version\": \"https://jsonfeed.org/version/1\"}", true},
      {"\xEF\xBB\xBF \n{\"title\": \"x\", \"version\": \"https://jsonfeed.org/version/1.1\"}", true},
      {"{\"version\": \"http://jsonfeed.org/version/1/\"}", true},
      {"{\"version\": \"https://jsonfeed.org/version/1.2\"}", false},
      {"{\"version\": \"https://jsonfeed.org/version/11\"}", false},
      {"{\"version\": 1}", false},
      {"{\"items\": []}", false},
      {"[\"version\", \"https://jsonfeed.org/version/1\"]", false},
      {"<rss version=\"https://jsonfeed.org/version/1\"/>", false},
      {"{\"version\": \"https://jsonfeed.org/version/1", false},  // cut
      // As PHP writes it: every '/' escaped; any character may be a \u escape, a name's too.
      {"{\"version\": \"https:\\/\\/jsonfeed.org\\/version\\/1.1\"}", true},
      {"{\"\\u0076ersion\": \"https:\\u002f\\u002fjsonfeed.org/version/1\"}", true},
      {"{\"version\": \"https:\\/\\/jsonfeed.org\\/version\\/1\\u0000\"}", false},
      {"{\"version\": \"https:\\/\\/jsonfeed.org\\/version\\/2\"}", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsJsonFeed(c.text), c.json) << c.text;
}

TEST(JsonFeed, ItemsOwnMembersAndTheirOrder) {
  struct Case {
    std::string items;
    int n;
    const char* headline;
  } cases[] = {
      // A nested title or url is not the item's.
      {"{\"author\":{\"title\":\"no\",\"url\":\"no\"},\"title\":\"yes\",\"url\":\"u\"}]}", 1, "yes%lu"},
      {"{\"title\":\"t\",\"url\":\"\",\"external_url\":\"e\"}]}", 1, "t%le"},
      {"{\"title\":\"a\"},{\"summary\":\"b\"},{\"image\":\"c\"},{\"title\":\"d\"}]}", 3, "d%l"},
      {"{\"title\":\"a\"},{\"title\":\"b\"}]}", 3, "#1"},
      {"{\"title\":\"a\\\\u0041\\u0000\\t\\/\"}]}", 1, "a\\u0041\ufffd /%l"},
      // Escapes that write white space fold; those that write controls or no character show
      // as U+FFFD; pairs are one character.
      {"{\"title\":\"a\\u0020\\u0020b \\u00a0c\"}]}", 1, "a b \u00a0c%l"},
      {"{\"title\":\"x \\u202e y \\u0085\"}]}", 1, "x \ufffd y \ufffd%l"},
      {"{\"title\":\"\\ud83d\\ude00 ok \\ud83d x \\ude00\"}]}", 1,
       "\U0001F600 ok \ufffd x \ufffd%l"},
      // Escaped quotes and brackets inside strings do not end the item.
      {"{\"title\":\"x\\\"}]\\\" y\",\"url\":\"u\"}]}", 1, "x\"}]\" y%lu"},
      // A quote ends a string after an even run of backslashes, wherever the eight-byte steps
      // of the search fall.
      {"{\"title\":\"0123456\\\"89abcdef\\\\\",\"url\":\"u\"}]}", 1, "0123456\"89abcdef\\%lu"},
      {"{\"title\":\"0123456789abcd\\\\\\\"f\\\\\\\\\",\"url\":\"u\"}]}", 1,
       "0123456789abcd\\\"f\\\\%lu"},
      // Malformed items count for nothing; one cut short by the end of the text neither.
      {"{\"title\" \"a\"},{\"title\":\"b\"}]}", 1, "b%l"},
      {"{\"title\":\"a\"},{\"title\":\"b\"", 2, "#1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Headline(kFeed + c.items, c.n), c.headline) << c.items << " n=" << c.n;
  EXPECT_EQ(Headline("{\"version\":\"https://jsonfeed.org/version/1\"}", 1), "#2");
  EXPECT_EQ(Headline("{\"version\":\"https://jsonfeed.org/version/1\",\"items\":{}}", 1), "#2");
  EXPECT_EQ(Headline(std::string(kFeed) + "{\"title\":\"a\"}]}", 0), "#1");
}

// A string ends at its first quote that no backslash escapes, wherever the escapes and the
// quote fall against the sixteen- and eight-byte steps of the search and the bytes after them.
TEST(JsonFeed, StringsEndWhereverTheSearchStepsFall) {
  for (size_t before = 0; before < 40; before++) {
    for (size_t after = 0; after < 18; after++) {
      std::string a(before, 'a'), b(after, 'b');
      // \" inside, then \\ just before the closing quote; the url's key right after it.
      std::string items = "{\"title\":\"" + a + "\\\"" + b + "\\\\\",\"url\":\"u\"}]}";
      EXPECT_EQ(Headline(kFeed + items, 1), a + "\"" + b + "\\%lu") << before << " " << after;
    }
  }
}

// An item with more tokens than the area holds is read up to the overflow.
TEST(JsonFeed, AnItemBeyondTheTokenAreaKeepsItsFirstMembers) {
  std::string items = "{\"title\":\"first\",\"tags\":[1,2,3,4,5,6,7,8,9,10],\"url\":\"late\"},"
                      "{\"title\":\"second\",\"url\":\"u2\"}]}";
  EXPECT_EQ(Headline(kFeed + items, 1, 8), "first%l");
  EXPECT_EQ(Headline(kFeed + items, 2, 8), "second%lu2");
  EXPECT_EQ(Headline(kFeed + items, 1, 64), "first%llate");
}

TEST(JsonFeed, PictureIsTheIconElseTheFavicon) {
  std::string address;
  ASSERT_EQ(FindJsonFeedPicture("{\"favicon\":\"f.ico\",\"icon\":\"i.png\"}", &address), 0);
  EXPECT_EQ(address, "i.png");
  ASSERT_EQ(FindJsonFeedPicture("{\"icon\":\"\",\"favicon\":\"f.ico\"}", &address), 0);
  EXPECT_EQ(address, "f.ico");
  EXPECT_EQ(FindJsonFeedPicture("{\"icon\":{\"url\":\"x\"}}", &address), 1);
}

}  // namespace

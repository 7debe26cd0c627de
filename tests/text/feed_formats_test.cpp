// The table of feed formats: which format a copy is taken for, which rows may read it and in
// what order, and each row's walk run in the area it asks for over a small copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/feed_formats.h"

namespace {

const char kJsonStart[] = "{\"version\": \"https://jsonfeed.org/version/1.1\", ";

TEST(FeedFormats, ModernFormatOfACopy) {
  struct Case {
    const char* name;
    std::string text;
    FeedFormat format;
  } cases[] = {
      {"RSS 2.0", "<rss><channel><item><title>a</title></item></channel></rss>",
       FeedFormat::kRss},
      {"RDF, items with attributes",
       "<rdf:RDF>\n<item rdf:about=\"x\"><title>a</title></item></rdf:RDF>", FeedFormat::kRss},
      {"Atom", "<?xml version=\"1.0\"?><feed><entry><title>a</title></entry></feed>",
       FeedFormat::kAtom},
      {"entries without a feed element", "<entry>\n<title>a</title></entry>", FeedFormat::kAtom},
      // Items come before entries, as the reading tries them.
      {"a feed of entries that holds an item", "<feed><entry/><item><title>a</title></item>",
       FeedFormat::kRss},
      {"an Atom feed without entries", "<feed><title>x</title></feed>", FeedFormat::kNone},
      {"an item in a comment and a CDATA section",
       "<rss><!-- <item> --><![CDATA[<entry>]]></rss>", FeedFormat::kNone},
      {"empty elements only", "<rss><item/><entry/></rss>", FeedFormat::kNone},
      {"a name that only starts like item", "<rss><items><entryway>", FeedFormat::kNone},
      {"JSON Feed", std::string(kJsonStart) + "\"items\": [{\"title\": \"a\"}]}",
       FeedFormat::kJsonFeed},
      // Its strings are never read as XML, even without an items array.
      {"JSON Feed with markup in a string",
       std::string(kJsonStart) + "\"title\": \"<item><title>a</title></item>\"}",
       FeedFormat::kJsonFeed},
      {"a JSON object that is no feed", "{\"items\": [{\"title\": \"a\"}]}", FeedFormat::kNone},
      {"nothing", "", FeedFormat::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ModernFormatOf(c.text.c_str(), c.text.size()), c.format) << c.name;
}

// The formats of the rows FeedFormatsFor hands out, in order.
std::vector<FeedFormat> RowsFor(const std::string& text, WideForm form) {
  const FeedFormatRow* rows[kFeedFormatCount];
  FormatMatch matches[kFeedFormatCount];
  size_t count = FeedFormatsFor(text.c_str(), text.size(), form, rows, matches);
  std::vector<FeedFormat> formats;
  for (size_t i = 0; i < count; i++) formats.push_back(rows[i]->format);
  return formats;
}

TEST(FeedFormats, RowsThatMayReadACopy) {
  const std::string json = std::string(kJsonStart) + "\"items\": []}";
  // A JSON Feed is read as one alone; anything else is walked for items, then for entries.
  EXPECT_EQ(RowsFor(json, kNarrow), std::vector<FeedFormat>{FeedFormat::kJsonFeed});
  std::vector<FeedFormat> xml = {FeedFormat::kRss, FeedFormat::kAtom};
  EXPECT_EQ(RowsFor("<feed><entry>", kNarrow), xml);
  EXPECT_EQ(RowsFor("{\"items\": []}", kNarrow), xml);
  EXPECT_EQ(RowsFor("", kNarrow), xml);
  // A copy in wider units is never JSON.
  EXPECT_EQ(RowsFor(json, kUtf16Le), xml);
}

struct MemorySource {
  std::string bytes;
  size_t at;
};

// A few bytes a read, so that the walks read in pieces.
size_t ReadMemory(void* context, char* area, size_t size) {
  MemorySource* source = static_cast<MemorySource*>(context);
  size_t take = std::min({size, size_t{7}, source->bytes.size() - source->at});
  source->bytes.copy(area, take, source->at);
  source->at += take;
  return take;
}

const FeedFormatRow* Row(FeedFormat format) {
  for (const FeedFormatRow& row : kFeedFormats)
    if (row.format == format) return &row;
  return NULL;
}

// The raw titles of the items row's walk shows of copy, then "met" or "not met" and the
// picture's raw address; the walk works in an area of just the size its row asks for.
std::vector<std::string> Walk(FeedFormat format, const std::string& copy) {
  const FeedFormatRow* row = Row(format);
  std::vector<std::string> found;
  if (row == NULL) return found;
  EXPECT_LE(row->walkBytes(), LargestWalkBytes());
  std::vector<char> walk(row->walkBytes());
  MemorySource memory = {copy, 0};
  char buffer[256];
  buffer[0] = '\0';
  char scratch[256], clean[256];
  row->start(walk.data(), row, ByteSource{ReadMemory, &memory}, buffer, sizeof buffer, 0);
  FeedItem item;
  while (row->next(walk.data(), &item, scratch, sizeof scratch, clean, sizeof clean))
    found.push_back(std::string(item.title, item.titleLength));
  found.push_back(row->met(walk.data()) ? "met" : "not met");
  const char* picture = row->picture(walk.data());
  found.push_back(picture ? picture : "no picture");
  return found;
}

TEST(FeedFormats, EachRowWalksItsOwnItems) {
  const std::string rss =
      "<rss><channel><image><url>http://x/p.png</url></image><item><title>one</title></item>"
      "<item><title> </title></item><item><description>two &amp; more</description></item>"
      "<entry><title>never</title></entry></channel></rss>";
  // An item with nothing to show is passed over; a post's text stands for a missing title.
  EXPECT_EQ(Walk(FeedFormat::kRss, rss),
            (std::vector<std::string>{"one", "two &amp; more", "met", "http://x/p.png"}));
  EXPECT_EQ(Walk(FeedFormat::kAtom, rss),
            (std::vector<std::string>{"never", "met", "http://x/p.png"}));
  const std::string atom = "<feed><logo>http://x/l.png</logo><title>x</title></feed>";
  EXPECT_EQ(Walk(FeedFormat::kAtom, atom),
            (std::vector<std::string>{"not met", "http://x/l.png"}));
  const std::string json = std::string(kJsonStart) +
                           "\"icon\": \"http://x/i.png\", \"items\": [{\"title\": \"one\"}, "
                           "{\"id\": \"2\"}, {\"content_text\": \"two\"}]}";
  EXPECT_EQ(Walk(FeedFormat::kJsonFeed, json),
            (std::vector<std::string>{"one", "two", "met", "http://x/i.png"}));
  EXPECT_EQ(Walk(FeedFormat::kJsonFeed, std::string(kJsonStart) + "\"title\": \"x\"}"),
            (std::vector<std::string>{"not met", "no picture"}));
}

}  // namespace

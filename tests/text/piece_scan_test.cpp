// Reading a copy in pieces: whatever the buffer's size (as long as it holds each item) and
// however few bytes each read brings, the items, their texts and the picture come out as a
// reading of the whole copy at once finds them; an item longer than the buffer keeps what the
// buffer holds of it and the items after it are read on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/clean.h"
#include "text/items.h"
#include "text/json_feed.h"

namespace {

// Bytes from memory, at most `step` of them a read.
struct MemorySource {
  std::string bytes;
  size_t at;
  size_t step;
};

size_t ReadMemory(void* context, char* area, size_t size) {
  MemorySource* source = static_cast<MemorySource*>(context);
  size_t take = std::min({size, source->step, source->bytes.size() - source->at});
  source->bytes.copy(area, take, source->at);
  source->at += take;
  return take;
}

std::string Span(const char* text, size_t length) { return text ? std::string(text, length) : ""; }

// "title|link|text" of each item the scan finds, raw, then "picture:<raw>".
std::vector<std::string> ScanXml(const std::string& copy, size_t capacity, size_t step,
                                 const char* kind = "item") {
  MemorySource memory = {copy, 0, step};
  std::vector<char> buffer(capacity);
  ItemScan scan;
  ItemScanStart(&scan, ByteSource{ReadMemory, &memory}, buffer.data(), capacity, 0, kind);
  std::vector<std::string> found;
  FeedItem item;
  while (ItemScanNext(&scan, &item))
    found.push_back(Span(item.title, item.titleLength) + "|" + Span(item.link, item.linkLength) +
                    "|" + Span(item.text, item.textLength));
  found.push_back("picture:" + std::string(scan.picture));
  return found;
}

std::vector<std::string> ScanJson(const std::string& copy, size_t capacity, size_t step) {
  MemorySource memory = {copy, 0, step};
  std::vector<char> buffer(capacity);
  std::vector<char> tokens(64 * JsonTokenBytes());
  char scratch[512], clean[512];
  JsonScan scan;
  JsonScanStart(&scan, ByteSource{ReadMemory, &memory}, buffer.data(), capacity, 0,
                tokens.data(), 64);
  std::vector<std::string> found;
  FeedItem item;
  while (JsonScanNext(&scan, &item, scratch, sizeof scratch, clean, sizeof clean))
    found.push_back(Span(item.title, item.titleLength) + "|" + Span(item.link, item.linkLength));
  found.push_back("picture:" + std::string(scan.picture));
  return found;
}

const char kXml[] =
    "<?xml version=\"1.0\"?><rss xml:base=\"http://base.example/\"><channel><title>C</title>"
    "<!-- a comment with <item><title>no</title></item> in it -->"
    "<item><title>One</title><link>/1</link><description><![CDATA[<p>a ]] > b</p>]]></description></item>"
    "<item><title><![CDATA[Two <item> in CDATA]]></title><guid>http://g.example/2</guid></item>"
    "<item><description>Three has no title</description><link>/3</link></item>"
    "<image><url>http://base.example/logo.png</url></image>"
    "<item><title>Four</title><link>/4</link></item>"
    "</channel></rss>";

TEST(PieceScan, PiecesOfEverySizeReadAsTheWhole) {
  std::vector<std::string> whole = ScanXml(kXml, sizeof kXml + 1, sizeof kXml);
  ASSERT_EQ(whole, (std::vector<std::string>{
                       "One|/1|<![CDATA[<p>a ]] > b</p>]]>",
                       "<![CDATA[Two <item> in CDATA]]>|http://g.example/2|",
                       "|/3|Three has no title", "Four|/4|", "picture:http://base.example/logo.png"}));
  // The longest item is 107 bytes: every buffer from 110 bytes holds each one whole.
  for (size_t capacity : {110, 111, 128, 200, 333})
    for (size_t step : {1, 2, 7, 64, 4096})
      EXPECT_EQ(ScanXml(kXml, capacity, step), whole) << capacity << " / " << step;
}

TEST(PieceScan, AnItemLongerThanTheBufferKeepsItsStartAndTheRestIsReadOn) {
  std::string copy = "<rss><channel><item><title>Long</title><link>/l</link><description>" +
                     std::string(5000, 'x') + "</description></item>" +
                     "<item><title>After</title><link>/a</link></item></channel></rss>";
  std::vector<std::string> found = ScanXml(copy, 256, 100);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], "Long|/l|");  // its text does not end within the buffer
  EXPECT_EQ(found[1], "After|/a|");
  // A picture element that never closes is kept whole for the pictures across pieces, and the
  // items after it are read once each.
  std::string unclosed = "<rss><channel><image><url>u</url>" + std::string(120, ' ') +
                         "<item><title>A</title></item><item><title>B</title></item></channel></rss>";
  std::string before = "<rss><image><url>u</url><item><title>A</title></item>" + std::string(100, ' ') +
                       "<item><title>B</title></item></rss>";
  for (size_t step : {1, 5, 64}) {
    EXPECT_EQ(ScanXml(unclosed, 80, step), (std::vector<std::string>{"A||", "B||", "picture:u"}))
        << step;
    EXPECT_EQ(ScanXml(before, 80, step), (std::vector<std::string>{"A||", "B||", "picture:u"}))
        << step;
  }
  // An item cut by the end of the copy counts for nothing.
  EXPECT_EQ(ScanXml("<rss><item><title>Cut</title>", 64, 5),
            (std::vector<std::string>{"picture:"}));
  // So does one that ends where the buffer is full: a byte read ahead tells it from an item
  // that outgrows the buffer, whose beginning stands for it (the byte read ahead kept).
  std::string exact = "<item><title>Cut</title><description>";
  exact += std::string(63 - exact.size(), 'd');
  EXPECT_EQ(ScanXml(exact, 64, 5), (std::vector<std::string>{"picture:"}));
  EXPECT_EQ(ScanXml(exact + "d</description></item><item><title>B</title></item>", 64, 5),
            (std::vector<std::string>{"Cut||", "B||", "picture:"}));
  std::string json = "{\"version\": \"https://jsonfeed.org/version/1\", \"items\": [{\"title\": \"Cut\", ";
  json += std::string(127 - json.size(), ' ');
  EXPECT_EQ(ScanJson(json, 128, 7), (std::vector<std::string>{"picture:"}));
  EXPECT_EQ(ScanJson(json + "\"url\": \"u\"}]}", 128, 7), (std::vector<std::string>{"Cut|u", "picture:"}));
  // Atom entries, and a root xml:base the scan keeps.
  std::string atom = "<feed xml:base=\"http://a.example/\"><entry><title>E</title>"
                     "<link href=\"e\"/></entry></feed>";
  EXPECT_EQ(ScanXml(atom, 64, 3, "entry"), (std::vector<std::string>{"E|e|", "picture:"}));
}

TEST(PieceScan, JsonPiecesOfEverySizeReadAsTheWhole) {
  std::string copy =
      "{\"version\": \"https://jsonfeed.org/version/1\", \"title\": \"J\", \"items\": [\n"
      " {\"title\": \"One \\\"]}\", \"url\": \"/1\"},\n"
      " {\"content_text\": \"Two\", \"url\": \"/2\", \"tags\": [\"]\", {\"x\": \"}\"}]},\n"
      " \"not an item\",\n"
      " {\"title\": \"Three\", \"external_url\": \"/3\"}\n"
      "], \"favicon\": \"f.ico\", \"icon\": \"i.png\"}";
  std::vector<std::string> whole = ScanJson(copy, copy.size() + 1, copy.size());
  ASSERT_EQ(whole, (std::vector<std::string>{"One \\\"]}|/1", "Two|/2", "Three|/3", "picture:i.png"}));
  for (size_t capacity : {90, 97, 128, 200})
    for (size_t step : {1, 3, 64})
      EXPECT_EQ(ScanJson(copy, capacity, step), whole) << capacity << " / " << step;
  // An item longer than the buffer: what the buffer holds of it, then the items after it.
  std::string big = "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [{\"title\": \"Big\", "
                    "\"url\": \"/b\", \"content_html\": \"" + std::string(3000, 'h') + "\"}, "
                    "{\"title\": \"Next\", \"url\": \"/n\"}]}";
  EXPECT_EQ(ScanJson(big, 200, 50), (std::vector<std::string>{"Big|/b", "Next|/n", "picture:"}));
}

}  // namespace

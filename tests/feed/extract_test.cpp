// ExtractElement over small feeds written by the tests: where counting starts, how the passes
// advance, what stays raw, the messages, and the limits of the loaded text and of ResultText.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cache/cache.h"
#include "tests/cache/cache_test_util.h"
#include "tests/support/reference_feed.h"
#include "tests/support/reference_text.h"
#include "text/extract.h"

namespace {

// Compared word for word with what Extract returns, so a changed message text fails the table.
// These strings must stay above kCases, which copies them while it is built: within one source
// file such objects are initialized in the order they are written.
const std::string kIncompatibleStream = "Incompatible RDF Stream";
const std::string kParseError = "ERROR(8): problem parsing.";

// The channel holds a title and a link of its own ahead of three items, so a count begun at the
// wrong place is off by one: from the top title 1 is "Channel", from the first item it is "One".
// The items element is a near miss that must not be taken for an item tag.
const char kRss[] =
    "<?xml version=\"1.0\"?>\n<rdf:RDF>\n<channel>\n<title>Channel</title>\n"
    "<link>http://c.org/</link>\n<image><url>http://c.org/logo.gif</url></image>\n"
    "<items><rdf:Seq/></items>\n</channel>\n"
    "<item><title>One</title><link>http://c.org/1</link></item>\n"
    "<item><title>Two</title><link>http://c.org/2</link></item>\n"
    "<item><title>Three</title><link>http://c.org/3</link></item>\n</rdf:RDF>\n";

// The explicit length is what keeps the bytes behind the NUL. Built from the literal alone, the
// string would end at the NUL and the cases about unseen text would prove nothing.
const std::string kNul("<item><title>Before</title>\0<item><title>After</title>", 53);
const std::string kNulBeforeItem("<channel>\0<item><title>A</title>", 32);

// One row of the table: a feed, the arguments for ExtractElement and the answer wanted.
struct ExtractCase {
  const char* what;
  // A std::string and not a char pointer, so that feeds with a NUL inside reach the file whole.
  std::string feed;
  const char* open;
  const char* close;
  // Counts opening tags from 1, not items; zero and negative values are valid input and answer the
  // empty text.
  int n;
  // True starts the count at the first item, false at the top of the text.
  bool itemsOnly;
  // The element's raw text, or the message when the lookup fails, since Extract returns both the
  // same way.
  std::string expected;
};

// The rows keep three outcomes apart. Too few opening tags give the empty text, an n-th opening
// tag with no closing tag after it gives the parse error, and a feed without an item gives the
// incompatible stream message if items were asked for. A bare item tag is preferred over one with
// attributes even when it comes later, so "Late" wins over "Early".
const ExtractCase kCases[] = {
    {"first item title, channel title skipped", kRss, "<title>", "</title>", 1, true, "One"},
    {"second item title", kRss, "<title>", "</title>", 2, true, "Two"},
    {"last item title", kRss, "<title>", "</title>", 3, true, "Three"},
    {"one beyond the items", kRss, "<title>", "</title>", 4, true, ""},
    {"n of 0", kRss, "<title>", "</title>", 0, true, ""},
    {"negative n", kRss, "<title>", "</title>", -3, true, ""},
    {"link of the second item", kRss, "<link>", "</link>", 2, true, "http://c.org/2"},
    {"whole text counts the channel", kRss, "<title>", "</title>", 1, false, "Channel"},
    {"picture in the channel", kRss, "<url>", "</url>", 1, false, "http://c.org/logo.gif"},
    {"picture only in an item",
     "<channel><title>C</title></channel><item><title>A</title>"
     "<enclosure><url>http://i.org/x.png</url></enclosure></item>",
     "<url>", "</url>", 1, false, "http://i.org/x.png"},
    {"items with attributes",
     "<channel><title>C</title></channel><item rdf:about=\"a\"><title>A</title></item>"
     "<item rdf:about=\"b\"><title>B</title></item>",
     "<title>", "</title>", 2, true, "B"},
    {"bare item wins over an earlier one with attributes",
     "<channel><title>C</title></channel><item about=\"x\"><title>Early</title></item>"
     "<item><title>Late</title></item>",
     "<title>", "</title>", 1, true, "Late"},
    {"no item of either form", "<channel><title>C</title><items/></channel>", "<title>",
     "</title>", 1, true, kIncompatibleStream},
    {"item tag in other case", "<ITEM><title>A</title></ITEM>", "<title>", "</title>", 1, true,
     kIncompatibleStream},
    {"empty element", "<item><title></title><title>After</title>", "<title>", "</title>", 1, true,
     ""},
    {"element after an empty one", "<item><title></title><title>After</title>", "<title>",
     "</title>", 2, true, "After"},
    {"no closing tag", "<item><title>Open only", "<title>", "</title>", 1, true, kParseError},
    {"no closing tag for the n-th only", "<item><title>A</title><title>B", "<title>", "</title>",
     2, true, kParseError},
    {"closing tag only before the opening one", "<item></title><title>A", "<title>", "</title>",
     1, true, kParseError},
    {"tags in other case are not found", "<item><Title>Upper</Title><TITLE>X</TITLE></item>",
     "<title>", "</title>", 1, true, ""},
    {"opening tag with attributes is not found",
     "<item><title lang=\"en\">A</title><title>B</title>", "<title>", "</title>", 1, true, "B"},
    {"CDATA kept raw", "<item><title><![CDATA[Tom & <b>Jerry</b>]]></title></item>", "<title>",
     "</title>", 1, true, "<![CDATA[Tom & <b>Jerry</b>]]>"},
    {"entities and white space kept", "<item><title>\n  A &amp; B\n</title>", "<title>",
     "</title>", 1, true, "\n  A &amp; B\n"},
    {"a pass ends just after its opening tag", "<item><title>x <title>y</title></item>",
     "<title>", "</title>", 1, true, "x <title>y"},
    {"the next pass finds the nested opening tag", "<item><title>x <title>y</title></item>",
     "<title>", "</title>", 2, true, "y"},
    {"an item without title shifts the numbering",
     "<item><link>l1</link></item><item><title>T2</title></item><image><title>Img</title></image>",
     "<title>", "</title>", 1, true, "T2"},
    {"a title outside any item counts too",
     "<item><link>l1</link></item><item><title>T2</title></item><image><title>Img</title></image>",
     "<title>", "</title>", 2, true, "Img"},
    {"text ends at a NUL byte", kNul, "<title>", "</title>", 1, true, "Before"},
    {"nothing after a NUL byte is seen", kNul, "<title>", "</title>", 2, true, ""},
    {"an item after a NUL byte is not seen", kNulBeforeItem, "<title>", "</title>", 1, true,
     kIncompatibleStream},
};

class ExtractTable : public CacheTest {
 protected:
  // ExtractElement's answer as the host is shown it: the element, or the message.
  std::string Extract(const std::string& path, const char* open, const char* close, int n,
                      bool itemsOnly) {
    // Writes into the state's own record and not a local buffer, so that a write past ResultText
    // would land in the field behind it, where the long content test looks for damage.
    TickerError error = ExtractElement(&ts->store, path.c_str(), open, close, n, itemsOnly,
                                       ts->answers[0].resultText, kResultCapacity);
    // The error decides, not the area: on failure whatever the area holds is ignored in favour of
    // the message.
    return error != TickerError::kNone ? ErrorText(error) : ts->answers[0].resultText;
  }
};

TEST_F(ExtractTable, AnswersEachCase) {
  int row = 0;
  for (const ExtractCase& c : kCases) {
    // A file per row, so each is loaded afresh.
    std::string path = dir / ("row" + std::to_string(row++) + ".rdf");
    WriteFile(path, c.feed);
    EXPECT_EQ(Extract(path, c.open, c.close, c.n, c.itemsOnly), c.expected)
        << c.what;
  }
}

TEST_F(ExtractTable, ReportsCacheReadErrors) {
  std::string missing = dir / "missing.rdf";
  std::string empty = dir / "empty.rdf";
  WriteFile(empty, "");
  // Both messages read alike except for the number, which alone tells a file that cannot be opened
  // (1) from one that holds nothing (2).
  EXPECT_EQ(Extract(missing, "<title>", "</title>", 1, true), "ERROR(1): Cache read error.");
  EXPECT_EQ(Extract(empty, "<title>", "</title>", 1, true), "ERROR(2): Cache read error.");
}

// Only the first 10,239 bytes of a file are seen. The second item's opening title tag is placed
// so that its '>' is byte tagEnd (from 0) of a file well over the limit.
std::string FeedCutAt(size_t tagEnd) {
  // The first item is complete and lies at the very front, so no cut in this test can remove it;
  // the title under test is therefore the second.
  std::string head = "<channel><title>C</title></channel><item><title>A</title></item><item>";
  std::string tail = "<title>B</title></item>" + std::string(3000, ' ') + "</rdf:RDF>";
  // The padding is what is left of tagEnd + 1 bytes after the head and the 7 bytes of the opening
  // tag. With a head of 70 bytes and tagEnd 10229 that is 10153 spaces, so the tag fills bytes
  // 10223 to 10229. A tagEnd below 76 would wrap the unsigned subtraction.
  return head + std::string(tagEnd + 1 - head.size() - 7, ' ') + tail;
}

// The last byte seen is 10238. With tagEnd 10229, B is byte 10230 and the closing tag fills 10231
// to 10238, so it just fits; one byte further and its '>' is lost.
TEST_F(ExtractTable, LoadLimitCutsAroundTheElement) {
  struct {
    size_t tagEnd;
    const char* expected;
  } cases[] = {
      {10229, "B"},          // the closing tag's '>' is the last byte seen
      {10230, kParseError.c_str()},  // the closing tag is cut
      {10238, kParseError.c_str()},  // the opening tag's '>' is the last byte seen
      {10239, ""},           // the opening tag is cut
  };
  for (const auto& c : cases) {
    std::string path = dir / ("cut" + std::to_string(c.tagEnd) + ".rdf");
    std::string feed = FeedCutAt(c.tagEnd);
    // Checks the padding arithmetic first, so that a changed head or tail is reported here and not
    // as a wrong extraction.
    ASSERT_EQ(feed.substr(c.tagEnd - 6, 7), "<title>");
    WriteFile(path, feed);
    EXPECT_EQ(Extract(path, "<title>", "</title>", 2, true), std::string(c.expected))
        << "opening tag ending at byte " << c.tagEnd;
  }
}

TEST_F(ExtractTable, LongContentIsCutToResultText) {
  std::string path = dir / "long.rdf";
  std::string title(3000, 'x');
  // A different letter every 100 bytes ('a' at 0, 'b' at 100, starting over after 'z' at 2500)
  // makes text taken from the wrong offset show, which a run of equal letters would hide.
  for (size_t i = 0; i < title.size(); i += 100) title[i] = 'a' + (i / 100) % 26;
  WriteFile(path, "<item><title>" + title + "</title></item>");
  // Set before the lookup, so that any byte written beyond ResultText changes it.
  CopyText(ts->answers[0].imagePathText, kPathCapacity, "sentinel");
  std::string answer = Extract(path, "<title>", "</title>", 1, true);
  // One byte of the capacity goes to the terminator.
  EXPECT_EQ(answer, title.substr(0, kResultCapacity - 1));
  // The area after ResultText in the record is untouched.
  EXPECT_STREQ(ts->answers[0].imagePathText, "sentinel");
}

// Compares FindElement with ReferenceFind on random texts, in both the result code and the text.
// Neighbouring tokens can join into a tag, as "<titl" followed by "e>" does, and "<<title>" begins
// with a false start, which catches a search that skips too far after a partial match.
TEST(FindElement, AgreesWithThePlainSearchOverGeneratedFeeds) {
  // Texts made of tags, near-tags and filler, long enough that tags fall at every offset.
  const char* tokens[] = {"<item>", "<item ", "<items>", "<title>", "</title>", "<titl", "</titl",
                          "<", "</", "x", "yz", "\n", "<link>", "</link>", "<<title>", "e>"};
  // A fixed seed, and plain remainders instead of library distributions, give the same texts on
  // every run, so a failing round can be repeated.
  std::mt19937 random(12345);
  // Shared by all rounds and never cleared, so a call that left it unwritten could show the
  // previous round's text.
  char area[kResultCapacity];
  for (int round = 0; round < 4000; round++) {
    std::string text;
    size_t count = random() % 60;
    // The divisor must equal the number of tokens: a larger one reads past the array, a smaller
    // one leaves the last tokens unused.
    for (size_t i = 0; i < count; i++) text += tokens[random() % 16];
    // Gives 0 to 5, so the count that matches nothing is covered too.
    int n = static_cast<int>(random() % 6);
    bool itemsOnly = random() % 4 != 0;
    const char* open = random() % 3 ? "<title>" : "<link>";
    // The second character is enough to tell the two opening tags apart; another tag beginning
    // with t would need a different test.
    const char* close = open[1] == 't' ? "</title>" : "</link>";
    std::string expected;
    int expectedResult = ReferenceFind(text, open, close, n, itemsOnly, &expected);
    int result = static_cast<int>(
        FindElement(text.c_str(), open, close, n,
                    itemsOnly ? ElementScope::kFromFirstItem : ElementScope::kWholeText, area,
                    sizeof area));
    ASSERT_EQ(result, expectedResult) << text << " n=" << n << " " << open;
    // Checked after failures as well, so both searches must agree on what is left in the area when
    // nothing is found.
    ASSERT_EQ(std::string(area), expected) << text << " n=" << n << " " << open;
  }
}

}  // namespace

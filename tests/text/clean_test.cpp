// The clean-text functions and the encoding conversion, linked directly: each kind of
// reference, CDATA, markup, folding, cuts that keep characters whole, the declared character
// set, and conversions through the platform's converter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/support/reference_feed.h"
#include "tests/support/test_support.h"
#include "text/clean.h"
#include "text/items.h"

namespace {

std::string Clean(const std::string& raw, TextMarkup markup = kMarkupGuess, size_t size = 512) {
  char scratch[512];
  char area[512];
  CleanText(raw.data(), raw.size(), markup, scratch, sizeof scratch, area, size);
  return area;
}

TEST(CleanText, DecodesAndFoldsAsAReaderShowsIt) {
  struct Case {
    const char* raw;
    TextMarkup markup;
    const char* clean;
  } cases[] = {
      {"It&#8217;s", kMarkupText, "It\u2019s"},
      {"It&#x2019;s &#X2019;", kMarkupText, "It\u2019s \u2019"},
      {"&lt;&gt;&amp;&quot;&apos;", kMarkupText, "<>&\"'"},
      {"&hellip;&eacute;&nGt;", kMarkupText, "\u2026\u00e9\u226b\u20d2"},
      {"&#150;&#129;", kMarkupText, "\u2013\ufffd"},  // windows-1252's reading; 129 is undefined
      {"&#0;&#xD800;&#1114112;&#99999999999;", kMarkupText, "\ufffd\ufffd\ufffd\ufffd"},
      {"&madeup; &amp &#; &#x; & alone", kMarkupText, "&madeup; &amp &#; &#x; & alone"},
      {"<![CDATA[a &amp; <b>]]>", kMarkupText, "a &amp; <b>"},
      {"<![CDATA[Fish & <b>Chips</b>]]>", kMarkupGuess, "Fish & Chips"},
      {"<![CDATA[unclosed &amp;", kMarkupText, "unclosed &amp;"},
      {"Hello <b>World</b><!-- not shown --><?pi x?>", kMarkupText, "Hello World"},
      {"An &lt;em&gt;escaped&lt;/em&gt; word", kMarkupGuess, "An escaped word"},
      {"Plain &lt;tag&gt; kept", kMarkupText, "Plain <tag> kept"},
      {"Use &lt;vector&gt; in &lt;/vector&gt;", kMarkupGuess, "Use <vector> in </vector>"},
      {"Tom &amp;amp; Jerry", kMarkupGuess, "Tom & Jerry"},
      {"Tom &amp;amp; Jerry", kMarkupText, "Tom &amp; Jerry"},
      {"1 &lt; 2", kMarkupGuess, "1 < 2"},
      {"&lt;em&gt;1.0&lt;/em&gt;", kMarkupHtml, "1.0"},
      {"\n  Folded \t\r\n over   lines \n", kMarkupText, "Folded over lines"},
      {"<a href=\"x>y\">quoted &gt; attribute</a>", kMarkupText, "quoted > attribute"},
      {"a < b", kMarkupText, "a < b"},
      {"", kMarkupGuess, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.raw, c.markup), c.clean) << c.raw;
}

std::string CleanAs(const std::string& raw, TextMarkup markup, int rule, size_t size = 512) {
  char scratch[512];
  char area[512];
  CleanTextAs(raw.data(), raw.size(), markup, rule, scratch, sizeof scratch, area, size);
  return area;
}

// A title of UTF-8 encoded twice (UTF-8 read as Latin-1 and written as UTF-8 again) is read
// once, when every character is at most U+00FF and those characters as bytes are UTF-8; C1
// shows as windows-1252 shows it, the five undefined positions and other controls as U+FFFD.
TEST(CleanText, TitlesOfUtf8EncodedTwiceAreMended) {
  struct Case {
    const char* raw;
    TextMarkup markup;
    const char* clean;
  } cases[] = {
      {"K\u00c3\u00a4ltewelle", kMarkupText, "K\u00e4ltewelle"},
      {"\u00c2\u00a330 and TechDays\u00c2\u00a02017", kMarkupText, "\u00a330 and TechDays\u00a02017"},
      {"it\u00e2\u0080\u0099s", kMarkupText, "it\u2019s"},  // three bytes, C1 among them
      {"\u00f0\u009f\u0098\u0080", kMarkupText, "\U0001F600"},
      {"K&#195;&#164;lte", kMarkupText, "K\u00e4lte"},  // as decoded
      {"&lt;b&gt;K\u00c3\u00a4lte&lt;/b&gt;", kMarkupHtml, "K\u00e4lte"},
      {"&amp;Atilde;&amp;curren;", kMarkupHtml, "\u00c3\u00a4"},  // HTML's references are text
      {"caf\u00e9", kMarkupText, "caf\u00e9"},             // é alone is no UTF-8
      {"\u00c3\u00a4 and \u65e5", kMarkupText, "\u00c3\u00a4 and \u65e5"},  // beyond U+00FF
      {"\u00c3", kMarkupText, "\u00c3"},                   // a character cut short
      {"\u00e0\u0080\u0080", kMarkupText, "\u00e0\u20ac\u20ac"},  // overlong: C1 as windows-1252
      {"\u00ed\u00a0\u0080", kMarkupText, "\u00ed\u00a0\u20ac"},  // a surrogate
      {"\u0093q\u0094 \u0080 \u0085", kMarkupText, "\u201cq\u201d \u20ac \u2026"},
      {"\u0081\u008d\u008f\u0090\u009d", kMarkupText, "\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"a\x1b[2J", kMarkupText, "a\ufffd[2J"},
      {"plain ASCII", kMarkupText, "plain ASCII"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanAs(c.raw, c.markup, kCleanMendUtf8), c.clean) << c.raw;
  }
  // Without the rule nothing is mended and C1 is a control like any other.
  EXPECT_EQ(CleanAs("K\u00c3\u00a4lte \u0093", kMarkupText, kCleanPlain), "K\u00c3\u00a4lte \ufffd");
}

// An address is cleaned as a browser reads one: tab and line breaks dropped, spaces at either
// end too, the rest percent-encoded; a control character or bidirectional control makes it none.
TEST(CleanText, AddressesAreCleanedAsBrowsersReadThem) {
  struct Case {
    const char* raw;
    TextMarkup markup;
    const char* clean;
  } cases[] = {
      {"  http://a/b c\n d  ", kMarkupText, "http://a/b%20c%20d"},
      {"<![CDATA[http://a/?x=1&y=<2>]]>", kMarkupText, "http://a/?x=1&y=%3C2%3E"},
      {"http://a/&#xe9;&amp;&#32;", kMarkupText, "http://a/%C3%A9&"},
      {"http:\\/\\/a\\/\\u00e9 x", kMarkupJsonText, "http://a/%C3%A9%20x"},
      {"http://a/&#27;", kMarkupText, ""},
      {"http://a/\x7f", kMarkupText, ""},
      {"http://a/\u0085", kMarkupText, ""},
      {"http://a/&#x202E;gpj.exe", kMarkupText, ""},
      {"http://a/\\u0000", kMarkupJsonText, "http://a/%EF%BF%BD"},  // U+FFFD, not a control
      {"http://a/\\u0007", kMarkupJsonText, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanAs(c.raw, c.markup, kCleanAddress), c.clean) << c.raw;
  // Encoding that outgrows the area cuts before an escape.
  EXPECT_EQ(CleanAs("ab c", kMarkupText, kCleanAddress, 5), "ab");
}

// JSON strings as JSON defines them: every escape, surrogate pairs, and U+FFFD for what is no
// character; names compare with their escapes undone.
TEST(DecodeJsonString, UndoesEveryEscape) {
  struct Case {
    const char* raw;
    const char* decoded;
  } cases[] = {
      {"a\\/b\\\"c\\\\d", "a/b\"c\\d"},
      {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
      {"caf\\u00e9 \\u00E9", "caf\u00e9 \u00e9"},
      {"\\ud83d\\ude00", "\U0001F600"},
      {"\\ud83d x \\ude00", "\ufffd x \ufffd"},
      {"\\u0000", "\ufffd"},
      {"\\x \\u12 \\", "\\x \\u12 \\"},  // escapes that are none stand
  };
  for (const Case& c : cases) {
    char area[64];
    EXPECT_EQ(DecodeJsonString(c.raw, strlen(c.raw), area, sizeof area), 0) << c.raw;
    EXPECT_STREQ(area, c.decoded) << c.raw;
  }
  char small[4];
  EXPECT_EQ(DecodeJsonString("a\\u00e9\\u00e9", 14, small, sizeof small), 1);
  EXPECT_STREQ(small, "a\u00e9");
  EXPECT_TRUE(JsonStringIs("url", 3, "url"));
  EXPECT_TRUE(JsonStringIs("\\u0075rl", 8, "url"));
  EXPECT_FALSE(JsonStringIs("\\u0075rls", 9, "url"));
  EXPECT_FALSE(JsonStringIs("ur", 2, "url"));
}

TEST(CleanText, ACutKeepsCharactersWhole) {
  // "é" is two bytes: an area of 4 holds "aé" (3 bytes) but not a third character.
  EXPECT_EQ(Clean("a&eacute;&eacute;", kMarkupText, 4), "a\u00e9");
  EXPECT_EQ(Clean("ab&eacute;", kMarkupText, 4), "ab");
  EXPECT_EQ(Clean("a      b", kMarkupText, 3), "a");  // no space left at the end of a cut
  char scratch[8], area[8];
  EXPECT_EQ(CleanText("0123456789", 10, kMarkupText, scratch, sizeof scratch, area, sizeof area), 1);
  EXPECT_EQ(std::string(area), "0123456");
}

// The one pass most titles and links take writes what all the passes write: the same text with
// white space at either end (which makes the one pass refuse it) is cleaned by the passes alike.
TEST(CleanTextAtOnce, WritesWhatThePassesWrite) {
  struct Case {
    const char* raw;
    TextMarkup markup;
    int rule;
    bool once;  // the one pass takes it
  } cases[] = {
      {"Note 7 \\u2014 the council\\u2019s vote", kMarkupJsonText, kCleanPlain, true},
      {"\\ud83d\\ude00 ok \\\"q\\\" a\\/b c\\\\d", kMarkupJsonText, kCleanPlain, true},
      {"https:\\/\\/a.example\\/b?c=1&d=2", kMarkupJsonText, kCleanAddress, true},
      {"https://a.example/\\\"q\\\"", kMarkupJsonText, kCleanAddress, false},  // %22, encoded
      {"https://a.example/\\\\b", kMarkupJsonText, kCleanAddress, false},
      {"https://a.example/\\u00e9", kMarkupJsonText, kCleanAddress, false},
      {"Plain words, & <b>", kMarkupJsonText, kCleanPlain, true},
      {"a \\u00a0b", kMarkupJsonText, kCleanPlain, true},
      {"a\\u0085b", kMarkupJsonText, kCleanPlain, false},  // C1: U+FFFD
      {"a\\u202eb", kMarkupJsonText, kCleanPlain, false},
      {"a\\ud83d b", kMarkupJsonText, kCleanPlain, false},  // a lone surrogate
      {"a\\ude00b", kMarkupJsonText, kCleanPlain, false},
      {"a\\u0020b", kMarkupJsonText, kCleanPlain, false},
      {"a\\nb", kMarkupJsonText, kCleanPlain, false},
      {"a\\u00e9", kMarkupJsonHtml, kCleanPlain, false},
      {"a \\/ \\\"b\\\"", kMarkupJsonHtml, kCleanPlain, true},
      {"a\\u003cb\\u003e", kMarkupJsonHtml, kCleanPlain, false},
      {"a <b>", kMarkupJsonHtml, kCleanPlain, false},
      {"a  b", kMarkupJsonText, kCleanPlain, false},
      {"a\\", kMarkupJsonText, kCleanPlain, false},
      {"a\\u12", kMarkupJsonText, kCleanPlain, false},
      {"Ordinary title", kMarkupGuess, kCleanMendUtf8, true},
      {"a \\/ b", kMarkupText, kCleanPlain, false},  // no escape outside JSON
      {"x &amp; y", kMarkupText, kCleanPlain, false},
      {"http://a/b c", kMarkupText, kCleanAddress, false},
      {"caf\xc3\xa9", kMarkupText, kCleanPlain, false},
      {"", kMarkupJsonText, kCleanPlain, true},
  };
  for (const Case& c : cases) {
    std::string raw = c.raw;
    char area[512];
    bool ascii = false;
    long written = CleanTextAtOnce(raw.data(), raw.size(), c.markup, c.rule, area, sizeof area, &ascii);
    EXPECT_EQ(written >= 0, c.once) << raw;
    if (written < 0) continue;
    EXPECT_EQ(static_cast<size_t>(written), strlen(area)) << raw;
    EXPECT_EQ(area, CleanAs(" " + raw + " ", c.markup, c.rule)) << raw;
    bool allAscii = true;
    for (long i = 0; i < written; i++) allAscii = allAscii && static_cast<unsigned char>(area[i]) < 0x80;
    EXPECT_EQ(ascii, allAscii) << raw;
  }
  // A text whose clean text does not fit its area is left to the passes, which cut it.
  char area[8];
  bool ascii;
  EXPECT_EQ(CleanTextAtOnce("0123456", 7, kMarkupText, kCleanPlain, area, 8, &ascii), 7);
  EXPECT_EQ(CleanTextAtOnce("01234567", 8, kMarkupText, kCleanPlain, area, 8, &ascii), -1);
  EXPECT_EQ(CleanTextAtOnce("01234\\u2014", 11, kMarkupJsonText, kCleanPlain, area, 8, &ascii), -1);
}

// Wherever what stops the one pass falls against its sixteen-byte steps, it stops there: the
// text is left to the passes, or written as they write it.
TEST(CleanTextAtOnce, StopsWhereverTheStepsFall) {
  struct Special {
    const char* bytes;
    bool jsonTextOnce;  // the one pass takes it in a plain JSON text
    bool addressOnce;   // and in a JSON address
  } specials[] = {
      {"b", true, true},       {"  ", false, false},  {"<", true, false}, {"&", true, true},
      {"\"", true, false},     {"`", true, false},    {"\\/", true, true}, {"\\\"", true, false},
      {"\\u00e9", true, false}, {"\xc3\xa9", false, false}, {"\x7f", false, false},
      {"\x01", false, false},  {"\\n", false, false}, {" x", true, false},
  };
  for (const Special& special : specials) {
    for (size_t at = 1; at < 40; at++) {
      std::string raw = std::string(at, 'a') + special.bytes + std::string(40 - at, 'a');
      for (int rule : {kCleanPlain, kCleanAddress}) {
        char area[512];
        bool ascii;
        long written = CleanTextAtOnce(raw.data(), raw.size(), kMarkupJsonText, rule, area,
                                       sizeof area, &ascii);
        EXPECT_EQ(written >= 0, rule == kCleanPlain ? special.jsonTextOnce : special.addressOnce)
            << raw << " rule " << rule;
        if (written >= 0) {
          EXPECT_EQ(area, CleanAs(" " + raw + " ", kMarkupJsonText, rule)) << raw;
        }
      }
    }
  }
}

TEST(CleanText, BlockTagsPartWords) {
  EXPECT_EQ(Clean("&lt;p&gt;one&lt;/p&gt;&lt;p&gt;two&lt;br/&gt;three&lt;/P&gt;four", kMarkupGuess),
            "one two three four");
  EXPECT_EQ(Clean("<div>in</div><div>line</div><b>bo</b>ld", kMarkupText), "in line bold");
}

// A text longer than its area is cut after a whole word, with an ellipsis in the room left.
TEST(CutAtWord, CutsAfterAWholeWord) {
  struct Case {
    const char* text;
    size_t size;
    const char* cut;
    int result;
  } cases[] = {
      {"short enough", 13, "short enough", 0},
      {"one two three", 13, "one two\u2026", 1},
      {"one two three", 12, "one two\u2026", 1},
      {"one two three", 11, "one two\u2026", 1},
      {"one two three", 10, "one\u2026", 1},
      {"unbrokenword", 8, "unbr\u2026", 1},
      {"\u00e9\u00e9\u00e9\u00e9", 8, "\u00e9\u00e9\u2026", 1},  // a character kept whole
      {"ab", 3, "ab", 0},
      {"abc", 3, "", 1},  // no room for any text and the ellipsis
  };
  for (const Case& c : cases) {
    char area[64];
    snprintf(area, sizeof area, "%s", c.text);
    EXPECT_EQ(CutAtWord(area, c.size), c.result) << c.text << " in " << c.size;
    EXPECT_STREQ(area, c.cut) << c.text << " in " << c.size;
    EXPECT_LT(strlen(area), c.size) << c.text;
  }
}

TEST(FeedCharset, TakesTheDeclarationOrUtf8) {
  struct Case {
    std::string text;
    const char* charset;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss/>", "windows-1252"},
      {"<?xml version='1.0' encoding = 'ISO-8859-1' ?><rss/>", "windows-1252"},
      {"<?xml version='1.0' encoding='us-ascii'?><rss/>", "windows-1252"},
      {"<?xml version='1.0' encoding='ISO-8859-15'?><rss/>", "ISO-8859-15"},
      {"<?xml version=\"1.0\"?><rss/>", "UTF-8"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "UTF-8"},
      {"<rss encoding=\"koi8-r\"/>", "UTF-8"},
      {std::string("\xFF\xFE<\0?\0", 6), "UTF-16LE"},
      {std::string("\xFE\xFF\0<\0?", 6), "UTF-16BE"},
      {"<?xml encoding=\"unclosed", "UTF-8"},
      // Nothing declared: UTF-8 when the bytes are, else windows-1252.
      {"<rss><title>simula\xe7\xf5" "es de 2\xba" " turno</title></rss>", "windows-1252"},
      {"<?xml version=\"1.0\"?><rss>caf\xe9</rss>", "windows-1252"},
      {"<rss>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80</rss>", "UTF-8"},
      {"<rss>cut at the end \xe2\x82", "UTF-8"},
      {"<rss>overlong \xc0\xaf</rss>", "windows-1252"},
      {"<rss>surrogate \xed\xa0\x80</rss>", "windows-1252"},
      {"<rss>lone continuation \x80 byte</rss>", "windows-1252"},
      // What is declared, or a UTF-8 byte-order mark, wins over the bytes.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss>caf\xe9</rss>", "UTF-8"},
      {"\xEF\xBB\xBF<rss>caf\xe9</rss>", "UTF-8"},
  };
  for (const Case& c : cases) {
    char area[40];
    FeedCharset(c.text.c_str(), c.text.size(), area, sizeof area);
    EXPECT_STREQ(area, c.charset) << c.text;
  }
  char small[4];
  EXPECT_EQ(FeedCharset("<?xml encoding=\"windows-1252\"?>", 31, small, sizeof small), 1);
}

TEST(ConvertText, ConvertsThroughThePlatformConverter) {
  char area[64];
  EXPECT_EQ(ConvertText("windows-1252", "UTF-8", "\x93" "caf\xe9\x94 \x80", 8, area, sizeof area), 0);
  EXPECT_STREQ(area, "\u201ccaf\u00e9\u201d \u20ac");
  EXPECT_EQ(ConvertText("ISO-8859-1", NULL, "caf\xe9", 4, area, sizeof area), 0);
  EXPECT_STREQ(area, "caf\u00e9");
  // Bytes that are no UTF-8 become '?'; the rest passes as it is.
  EXPECT_EQ(ConvertText("utf-8", NULL, "a\xff" "b\xc3\xa9", 5, area, sizeof area), 0);
  EXPECT_STREQ(area, "a?b\u00e9");
  EXPECT_EQ(ConvertText("no-such-charset", "UTF-8", "abc", 3, area, sizeof area), 1);
  EXPECT_STREQ(area, "");
  // A cut ends at a character: "é" does not fit in the last byte.
  EXPECT_EQ(ConvertText("ISO-8859-1", "UTF-8", "ab\xe9", 3, area, 4), 2);
  EXPECT_STREQ(area, "ab");
  EXPECT_EQ(ConvertText("UTF-16BE", "UTF-8", "\0a\0\xe9\xd8\x3d\xde\x00", 8, area, sizeof area), 0);
  EXPECT_STREQ(area, "a\u00e9\U0001F600");
  EXPECT_EQ(ConvertText("UTF-16LE", "UTF-8", "a\0\xe9\0", 4, area, sizeof area), 0);
  EXPECT_STREQ(area, "a\u00e9");
  EXPECT_EQ(ConvertText("UTF-8", "UTF-8", "ab\xc3\xa9", 4, area, 4), 2);
  EXPECT_STREQ(area, "ab");
  ConvertTextRelease();
}

// The item walk over odd shapes: an item's own title and link, items with attributes, the
// plural items of RDF, a title inside CDATA that is no title, an entry's first alternate link.
TEST(FindFeedItem, TakesEachItemsOwnTitleAndLink) {
  struct Case {
    const char* text;
    int n;
    int result;
    const char* title;
    const char* link;
  } cases[] = {
      {"<rss><item><title>A</title></item><item><title>B</title><link>b</link></item></rss>", 1,
       0, "A", ""},
      {"<rss><item><title>A</title></item><item><title>B</title><link>b</link></item></rss>", 2,
       0, "B", "b"},
      {"<rss><item><title>A</title></item></rss>", 2, 1, "", ""},
      {"<rdf><items><li/></items><item about=\"x\"><title>R</title><link>r</link></item></rdf>",
       1, 0, "R", "r"},
      {"<rss><item><description><![CDATA[<title>no</title>]]></description><title>yes</title>"
       "</item></rss>",
       1, 0, "yes", ""},
      {"<rss><item><title>cut</title><link>c</link>", 1, 1, "", ""},
      {"<feed><entry><title>E</title><link rel=\"self\" href=\"s\"/><link rel='alternate' "
       "href='a'/></entry></feed>",
       1, 0, "E", "a"},
      {"<feed><entry><title>E</title><link rel=\"edit\" href=\"e\"/></entry></feed>", 1, 0, "E", ""},
      {"<feed><title>only a channel</title></feed>", 1, 2, "", ""},
      {"<rss><item><title> </title></item><item><title><b></b></title></item>"
       "<item><title>third</title></item></rss>",
       1, 0, "third", ""},
  };
  for (const Case& c : cases) {
    FeedItem item = {};
    char scratch[256], clean[256];
    int result = static_cast<int>(
        FindFeedItem(c.text, c.n, &item, scratch, sizeof scratch, clean, sizeof clean));
    EXPECT_EQ(result, c.result) << c.text;
    if (result != 0) continue;
    EXPECT_EQ(std::string(item.title, item.titleLength), c.title) << c.text;
    EXPECT_EQ(std::string(item.link ? item.link : "", item.linkLength), c.link) << c.text;
  }
}

TEST(FindFeedPicture, PrefersTheImageUrlThenLogoThenIcon) {
  struct Case {
    const char* text;
    const char* address;  // NULL: none
  } cases[] = {
      {"<rss><channel><image><title>x</title><url>u</url></image></channel></rss>", "u"},
      {"<rdf><channel><image resource=\"r\"/></channel><image><url>u2</url></image></rdf>", "u2"},
      {"<feed><icon>i</icon><logo>l</logo></feed>", "l"},
      {"<feed><icon>i</icon></feed>", "i"},
      {"<rss><item><title>t</title></item></rss>", NULL},
  };
  for (const Case& c : cases) {
    const char* address = NULL;
    size_t length = 0;
    int result = FindFeedPicture(c.text, &address, &length);
    EXPECT_EQ(result, c.address ? 0 : 1) << c.text;
    if (c.address && result == 0) {
      EXPECT_EQ(std::string(address, length), c.address) << c.text;
    }
  }
}

}  // namespace

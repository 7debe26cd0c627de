// The vector tag search of FindElement against the plain strstr passes it replaced: the same
// code and the same text for every case, near the edges where the search changes gear.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "text/extract.h"

namespace {

// The plain form: n passes of strstr for the opening tag, each followed by one for the closing.
int PlainFindElement(const char* text, const char* openTag, const char* closeTag, int n,
                     bool itemsOnly, std::string* content) {
  content->clear();
  if (n < 1) return 1;
  const char* position = text;
  if (itemsOnly) {
    position = strstr(text, "<item>");
    if (position == NULL) position = strstr(text, "<item ");
    if (position == NULL) return 2;
  }
  const char* contentStart = NULL;
  const char* contentEnd = NULL;
  for (int pass = 0; pass < n; pass++) {
    const char* open = strstr(position, openTag);
    if (open == NULL) return 1;
    contentStart = open + strlen(openTag);
    contentEnd = strstr(contentStart, closeTag);
    if (contentEnd == NULL) return 3;
    position = contentStart;
  }
  content->assign(contentStart, contentEnd);
  return 0;
}

struct Lookup {
  const char* open;
  const char* close;
  bool itemsOnly;
};

const Lookup kLookups[] = {
    {"<title>", "</title>", true}, {"<link>", "</link>", true}, {"<url>", "</url>", false},
    {"<t", "</t", true},           {"<", ">", false},          {"x", "y", false},
    {"", "</title>", false},        {"<title>", "", true},
};

// Both forms on one text; reports the first lookup on which they differ.
void ExpectSameAnswers(const std::string& text, int maxN, const std::string& label) {
  char area[2340];
  for (const Lookup& lookup : kLookups) {
    for (int n = 0; n <= maxN; n++) {
      std::string plain;
      int expected = PlainFindElement(text.c_str(), lookup.open, lookup.close, n,
                                      lookup.itemsOnly, &plain);
      if (plain.size() > sizeof area - 1) plain.resize(sizeof area - 1);
      int got = static_cast<int>(
          FindElement(text.c_str(), lookup.open, lookup.close, n,
                      lookup.itemsOnly ? ElementScope::kFromFirstItem : ElementScope::kWholeText,
                      area, sizeof area));
      ASSERT_EQ(got, expected) << label << ": " << lookup.open << " n=" << n;
      ASSERT_EQ(std::string(area), plain) << label << ": " << lookup.open << " n=" << n;
    }
  }
}

std::string Padding(size_t count) { return std::string(count, 'a'); }

}  // namespace

// Tags that start, end or straddle the places where the search measures the text further
// (every 1,024 bytes) or leaves its 16-byte steps, and a text that stops inside a tag.
TEST(TagSearch, EdgesOfTheSearchWindowsGiveThePlainAnswers) {
  const size_t offsets[] = {0, 1, 14, 15, 16, 17, 31, 1015, 1017, 1018, 1019, 1020, 1022, 1023,
                            1024, 1025, 2040, 2047, 2048, 2049, 3071, 3072};
  for (size_t at : offsets) {
    std::string text = "<item>" + Padding(at) + "<title>T" + std::to_string(at) +
                       "</title><link>L</link>";
    ExpectSameAnswers(text, 2, "title at " + std::to_string(at));
    // The same text cut at every byte of its last tag.
    for (size_t cut = text.size() - 8; cut <= text.size(); cut++)
      ExpectSameAnswers(text.substr(0, cut), 2, "cut at " + std::to_string(cut));
  }
}

TEST(TagSearch, ShortTextsAndNearMissesGiveThePlainAnswers) {
  const char* texts[] = {
      "",
      "<",
      "<item>",
      "<item ",
      "<item><title>",
      "<item><title></title>",
      "<item ><title>a</title><item><title>b</title>",
      "<title>channel</title><item><tit<title>x</title>",
      "<item><t<ti<tit<titl<title<title>deep</title></titl</title>",
      "<items><item a=\"1\"><title>attr</title></item>",
      "<item><title>one<title>two</title></title>",
      "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<item><title>many</title>",
  };
  for (const char* text : texts) ExpectSameAnswers(text, 4, std::string("text ") + text);
}

// Texts made of tag fragments, so that partial tags, doubled starts and tags across every
// window edge all occur; the seed is fixed, so a failure names its case.
TEST(TagSearch, TextsOfTagFragmentsGiveThePlainAnswers) {
  const char* fragments[] = {"<item>", "<item ", "<title>", "</title>", "<link>", "</link>",
                             "<url>",  "</url>", "<t",      "</",       "<",       ">",
                             "x",      "y",      "text ",   "<ti",      "tle>",    "\n"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; round++) {
    std::string text;
    size_t length = random() % 3300;
    while (text.size() < length) text += fragments[random() % (sizeof fragments / sizeof *fragments)];
    ExpectSameAnswers(text, 6, "round " + std::to_string(round));
  }
}

// DecodeEntities over a table of headline texts, and ReplaceAll against the plain algorithm
// that restarts every search at the start of the text.
#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bounded.h"
#include "plugin/ticker_state.h"
#include "tests/support/reference_text.h"
#include "text/entities.h"

namespace {

std::string Decode(const std::string& text) {
  std::vector<char> area(text.begin(), text.end());
  area.push_back('\0');
  return DecodeEntities(area.data());
}

TEST(DecodeEntities, DecodesTheTableInOrder) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"Tom &amp;amp; Jerry", "Tom & Jerry"},
      {"Price: &#36;5 or $$5 or $$$5", "Price: $5 or $5 or $5"},
      {"Wait&#133;", "Wait..."},
      {"1 &lt; 2", "1 &lt; 2"},
      {"It&amp;#039;s", "It's"},
      {"&quot;Quoted&quot;", "\"Quoted\""},
      {"100&#037;live%lhttp://x.org/", "100%live%lhttp://x.org/"},
      {"Cost &#36;&#036;$$ &amp;#36;5 &amp;amp;#036;", "Cost $ $5 $"},
      // Row 2 runs after row 1, so the ampersand it forms is not decoded again.
      {"&#038;amp; &amp;#038;", "&amp; &"},
      {"a&#032;b&#033; &#034;&#035;&#037;&#039;&apos;&#040;&#041;&#042;&#043;&#044;&#045;&#046;",
       "a b! \"#%''()*+,-."},
      {"&lt;b&gt; &#60; &#38; &#x26; &nbsp; &AMP; &#0039; &#1330; &#36",
       "&lt;b&gt; &#60; &#38; &#x26; &nbsp; &AMP; &#0039; &#1330; &#36"},
      {"plain %l text", "plain %l text"},
      {"no ampersand: $$$$ and $", "no ampersand: $ and $"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.before), c.after) << c.before;
}

TEST(DecodeEntities, DecodesAWholeResultTextWithoutCuttingIt) {
  // 2,339 characters dense with entities, ending in a marker that a cut would lose.
  const char* pieces[] = {"&amp;amp;", "&#133;", "$$$", "&#36;", "&amp;#039;", "x", "&quot;"};
  std::string text;
  for (size_t i = 0; text.size() < kResultCapacity - 1 - 3; i++) {
    std::string piece = pieces[i % 7];
    if (text.size() + piece.size() > kResultCapacity - 1 - 3) piece = "y";
    text += piece;
  }
  text += "END";
  ASSERT_EQ(text.size(), kResultCapacity - 1);
  char area[kResultCapacity];
  CopyText(area, sizeof area, text.c_str());
  std::string decoded = DecodeEntities(area);
  EXPECT_EQ(decoded, ReferenceDecode(text));
  EXPECT_EQ(decoded.substr(decoded.size() - 3), "END");
}

// Every string over a small alphabet up to a length, so the cases where a replacement forms
// the pattern anew with what lies before or after it are all met.
void ExpectSameAsNaive(const std::string& alphabet, size_t maxLength, const char* pattern,
                       const char* replacement) {
  std::vector<std::string> texts = {""};
  for (size_t start = 0; start < texts.size(); start++) {
    if (texts[start].size() == maxLength) continue;
    for (char c : alphabet) texts.push_back(texts[start] + c);
  }
  for (const std::string& text : texts) {
    std::vector<char> area(text.begin(), text.end());
    area.push_back('\0');
    ASSERT_EQ(std::string(ReplaceAll(area.data(), pattern, replacement)),
              ReferenceReplaceAll(text, pattern, replacement))
        << "text \"" << text << "\" pattern \"" << pattern << "\" replacement \"" << replacement
        << "\"";
  }
}

TEST(ReplaceAll, MatchesRestartingFromTheStart) {
  const struct {
    const char* alphabet;
    size_t maxLength;
    const char* pattern;
    const char* replacement;
  } cases[] = {
      {"ab", 12, "aab", "a"},    // the replacement joins what stands before it
      {"ab", 12, "abb", "b"},    // ... or what follows it
      {"ab", 12, "abab", "ab"},  // overlapping occurrences
      {"ab", 12, "ab", ""},      // the text closes up around the gap
      {"ab", 12, "ba", "a"},
      {"$a", 12, "$$", "$"},     // runs collapse
      {"&amp;", 7, "&amp;", "&"},
      {"&#36;", 7, "&#36;", "$"},
  };
  for (const auto& c : cases) ExpectSameAsNaive(c.alphabet, c.maxLength, c.pattern, c.replacement);
}

TEST(ReplaceAll, HandlesHandPickedTexts) {
  const struct {
    const char* text;
    const char* pattern;
    const char* replacement;
  } cases[] = {
      {"&amp;amp;amp;amp;", "&amp;", "&"},
      {"&am&amp;p;p;", "&amp;", "&"},
      {"&&amp;amp;;", "&amp;", "&"},
      {"aaaaaaaaaabbbbbbbbbb", "aab", "a"},
      {"$$$$$$$$$$$$$$$$$$$$$$$$$", "$$", "$"},
      {"&#1&#133;33;", "&#133;", "..."},
      {"no match here", "&amp;", "&"},
  };
  for (const auto& c : cases) {
    std::vector<char> area(c.text, c.text + strlen(c.text) + 1);
    EXPECT_EQ(std::string(ReplaceAll(area.data(), c.pattern, c.replacement)),
              ReferenceReplaceAll(c.text, c.pattern, c.replacement))
        << c.text;
  }
}

TEST(ReplaceAll, LeavesTheTextWhenItCouldNeverFinish) {
  // An empty pattern, or a replacement that is not shorter than its pattern, could form the
  // pattern again for ever; such a call changes nothing and returns.
  const struct {
    const char* pattern;
    const char* replacement;
  } cases[] = {{"", "x"}, {"a", "a"}, {"ab", "ba"}, {"a", "aa"}};
  for (const auto& c : cases) {
    char text[] = "aabab";
    EXPECT_STREQ(ReplaceAll(text, c.pattern, c.replacement), "aabab") << c.pattern;
  }
}

// The processor time of one ReplaceAll over a fresh copy of text, in nanoseconds.
long long ReplaceNanos(const std::string& text, const char* pattern, const char* replacement) {
  std::vector<char> area(text.begin(), text.end());
  area.push_back('\0');
  struct timespec start, end;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  ReplaceAll(area.data(), pattern, replacement);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  return (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
}

// A text that is one long run of occurrences takes time in proportion to its length: sixteen
// times as long a text, some sixteen times the time (each byte is moved once), where moving the
// rest of the text after every replacement took 256 times (some 10^10 bytes moved at the larger
// size). The least of three runs of each, taken in turn.
TEST(ReplaceAll, TakesTimeInProportionToTheText) {
  const size_t kSmall = 16 * 1024, kLarge = 16 * kSmall;
  const struct {
    const char* unit;
    const char* pattern;
    const char* replacement;
  } cases[] = {{"$", "$$", "$"}, {"amp;", "&amp;", "&"}, {"&amp;", "&amp;", "&"}, {"aab", "aab", "a"}};
  for (const auto& c : cases) {
    auto text = [&](size_t size) {
      std::string made = strcmp(c.unit, "amp;") == 0 ? "&" : "";
      while (made.size() < size) made += c.unit;
      return made;
    };
    std::string small = text(kSmall), large = text(kLarge);
    long long leastSmall = -1, leastLarge = -1;
    for (int i = 0; i < 3; i++) {
      long long s = ReplaceNanos(small, c.pattern, c.replacement);
      long long l = ReplaceNanos(large, c.pattern, c.replacement);
      if (leastSmall < 0 || s < leastSmall) leastSmall = s;
      if (leastLarge < 0 || l < leastLarge) leastLarge = l;
    }
    EXPECT_LT(leastLarge, 50 * (leastSmall > 0 ? leastSmall : 1)) << c.unit;
  }
}

}  // namespace

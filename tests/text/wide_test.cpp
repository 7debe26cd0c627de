// Copies of 16 or 32-bit units, linked directly: the form is told by the bytes (a byte-order
// mark, or the first characters), never by a declaration that one byte a character belies; a
// bad unit costs one character and not the rest of the text.
#include <gtest/gtest.h>

#include <string>

#include "tests/text/wide_bytes.h"
#include "text/clean.h"
#include "text/wide.h"

namespace {

TEST(WideForm, IsToldByTheBytes) {
  struct Case {
    std::string bytes;
    WideForm form;
    size_t mark;
  } cases[] = {
      {Encode(U"<?xml?>", kUtf16Le, true), kUtf16Le, 2},
      {Encode(U"<?xml?>", kUtf16Be, true), kUtf16Be, 2},
      {Encode(U"<?xml?>", kUtf32Le, true), kUtf32Le, 4},
      {Encode(U"<?xml?>", kUtf32Be, true), kUtf32Be, 4},
      {Encode(U"<?xml?>", kUtf16Le), kUtf16Le, 0},
      {Encode(U"<rss>", kUtf16Be), kUtf16Be, 0},
      {Encode(U"<?xml?>", kUtf32Le), kUtf32Le, 0},
      {Encode(U"<rss>", kUtf32Be), kUtf32Be, 0},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", kNarrow, 0},
      {"\xEF\xBB\xBF<?xml?>", kNarrow, 0},
      {"<", kNarrow, 0},
      {"", kNarrow, 0},
  };
  for (const Case& c : cases) {
    size_t mark = 99;
    EXPECT_EQ(DetectWideForm(c.bytes.data(), c.bytes.size(), &mark), c.form) << c.bytes;
    EXPECT_EQ(mark, c.mark) << c.bytes;
  }
}

TEST(WideForm, ABadUnitCostsOneCharacter) {
  const std::u32string lone = U"a\xD800" "b\xDC00" "c";
  const std::u32string nul = std::u32string(U"before") + char32_t(0) + U"after";
  struct Case {
    std::u32string text;
    const char* utf8;
  } cases[] = {
      {U"caf\u00e9 \u65e5\U0001F600", "caf\u00e9 \u65e5\U0001F600"},
      {lone, "a\ufffd" "b\ufffd" "c"},
      {U"\xD800", "\ufffd"},  // a high surrogate cut by the end
      {nul, "before\ufffd" "after"},
  };
  for (WideForm form : {kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be}) {
    for (const Case& c : cases) {
      std::string bytes = Encode(c.text, form);
      char area[64];
      EXPECT_EQ(WideToUtf8(bytes.data(), bytes.size(), form, area, sizeof area), 0);
      EXPECT_STREQ(area, c.utf8) << WideFormName(form);
    }
  }
  // UTF-32 values beyond U+10FFFF; a unit cut by the end is dropped.
  std::string beyond = Encode(U"a", kUtf32Be) + std::string("\x00\x11\x00\x00", 4) + Encode(U"b", kUtf32Be) + "\x00";
  char area[16];
  EXPECT_EQ(WideToUtf8(beyond.data(), beyond.size(), kUtf32Be, area, sizeof area), 0);
  EXPECT_STREQ(area, "a\ufffd" "b");
  // A cut keeps characters whole.
  std::string text = Encode(U"ab\u00e9", kUtf16Le);
  EXPECT_EQ(WideToUtf8(text.data(), text.size(), kUtf16Le, area, 4), 1);
  EXPECT_STREQ(area, "ab");
}

TEST(FeedCharset, ADeclaredWideFormIsBelied) {
  struct Case {
    std::string text;
    const char* charset;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss/>", "UTF-8"},
      {"<?xml version=\"1.0\" encoding=\"utf-16\"?><rss>caf\xc3\xa9</rss>", "UTF-8"},
      {"<?xml version='1.0' encoding='UTF-16LE'?><rss/>", "UTF-8"},
      {"<?xml version='1.0' encoding='utf-32'?><rss/>", "UTF-8"},
      {"<?xml version='1.0' encoding='UCS-2'?><rss/>", "UTF-8"},
      {"<?xml version='1.0' encoding='ucs_4'?><rss/>", "UTF-8"},
      {"<?xml version='1.0' encoding='Windows-1251'?><rss/>", "Windows-1251"},
      {"<?xml version='1.0' encoding='Latin1'?><rss/>", "windows-1252"},
      {Encode(U"<?xml version='1.0' encoding='UTF-16'?><rss/>", kUtf16Le), "UTF-16LE"},
      {Encode(U"<?xml version='1.0' encoding='UTF-8'?><rss/>", kUtf32Be, true), "UTF-32BE"},
      {Encode(U"<?xml version='1.0'?><rss/>", kUtf32Le, true), "UTF-32LE"},
  };
  for (const Case& c : cases) {
    char area[40];
    FeedCharset(c.text.c_str(), c.text.size(), area, sizeof area);
    EXPECT_STREQ(area, c.charset) << c.text;
  }
}

}  // namespace

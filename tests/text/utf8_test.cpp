// The one UTF-8 decoder (base/utf8.h) that the readings, the platform's conversion and the host
// share, and the module's check of a whole copy built on it: which bytes make a character.
#include <gtest/gtest.h>

#include <cstring>

#include "base/utf8.h"
#include "text/clean.h"

namespace {

TEST(Utf8Decoder, TakesWellFormedCharactersAndRefusesTheRest) {
  struct {
    const char* label;
    const char* bytes;
    size_t left;        // bytes the decoder may look at
    size_t length;      // what it answers
    uint32_t value;     // the code point, when it answers one
  } cases[] = {
      {"ASCII", "A", 1, 1, 0x41},
      {"two bytes, the smallest", "\xC2\x80", 2, 2, 0x80},
      {"three bytes", "\xE2\x82\xAC", 3, 3, 0x20AC},
      {"four bytes, the largest", "\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
      {"overlong two bytes", "\xC1\xBF", 2, 0, 0},
      {"overlong three bytes", "\xE0\x9F\xBF", 3, 0, 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 4, 0, 0},
      {"a surrogate", "\xED\xA0\x80", 3, 0, 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4, 0, 0},
      {"no lead byte", "\xF5\x80\x80\x80", 4, 0, 0},
      {"a lone continuation", "\x80", 1, 0, 0},
      {"cut short by the bytes left", "\xE2\x82\xAC", 2, 0, 0},
      {"a continuation missing", "\xE2\x82" "A", 3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    uint32_t value = 0;
    EXPECT_EQ(Utf8Decode(reinterpret_cast<const unsigned char*>(c.bytes), c.left, &value),
              c.length);
    if (c.length != 0) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// A copy may be cut inside its last character: what is there passes when it goes on as that
// character would, and only then.
TEST(Utf8Decoder, TextCutInsideItsLastCharacterStillReadsAsUtf8) {
  struct {
    const char* text;
    bool utf8;
  } cases[] = {
      {"plain", true},           {"caf\xC3\xA9", true},     {"cut \xE2\x82", true},
      {"cut \xF0", true},        {"bad \xE2" "A", false},   {"overlong \xC0\x80", false},
      {"surrogate \xED\xA0\x80 x", false},                 {"lone \x80 x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8Text(c.text), c.utf8) << c.text;
}

}  // namespace

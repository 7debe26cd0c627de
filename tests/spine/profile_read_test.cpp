// Reading settings files: the rules a settings file written for the original platform relies
// on (letter case, white space, quotes, cutting, integer syntax, defaults).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

// Small settings files are written to disk and read back through the string and the integer call,
// and both answers are compared with a table. A second test keeps the file fixed and varies the
// size handed to the string call, to check where the text is cut and that nothing beyond that size
// is written.
struct ReadCase {
  const char* label;
  std::string file;    // the settings file; "<none>" for no file at all
  const char* section;
  const char* key;
  // Its length is also the expected return value, so a row that falls back to the default expects
  // 3.
  std::string text;    // ProfileReadString with default "DEF" into the largest area the module reads
  // The default differs from 0 so that two outcomes stay apart: k=abc is found but has no digits
  // and gives 0, while an absent key or an empty value gives -99.
  int number;          // ProfileReadInt with default -99
};

// Far longer than the 2084-byte area. In the quoted row the answer is 2083 letters v, so the
// opening quote must not take up one of the places.
const std::string kLongValue(10000, 'v');

TEST(ProfileRead, StringAndIntegerOfEachForm) {
  const ReadCase cases[] = {
      {"plain", "[S]\nk=42\n", "S", "k", "42", 42},
      {"letter case of section and key", "[ticker OPTIONS]\nNUMstreams=3\n", "Ticker Options",
       "NumStreams", "3", 3},
      {"white space around everything", "  [  S \t]  \n \t k \t =  \t two words \t \n", "S", "k",
       "two words", 0},
      {"CRLF lines", "[S]\r\nk = v\r\nj=1\r\n", "S", "k", "v", 0},
      {"no final line end", "[S]\nk=7", "S", "k", "7", 7},
      {"double quotes", "[S]\nk=\" padded \"\n", "S", "k", " padded ", 0},
      {"single quotes", "[S]\nk='5'\n", "S", "k", "5", 5},
      {"mismatched quotes kept", "[S]\nk=\"x'\n", "S", "k", "\"x'", 0},
      {"one quote kept", "[S]\nk=\"\n", "S", "k", "\"", 0},
      {"only the outer pair", "[S]\nk=\"a\" \"b\"\n", "S", "k", "a\" \"b", 0},
      {"equals sign in the value", "[S]\nk=a=b\n", "S", "k", "a=b", 0},
      {"semicolon in the value kept", "[S]\nk=1 ; note\n", "S", "k", "1 ; note", 1},
      {"sign and trailing text", "[S]\nk=  -12abc\n", "S", "k", "-12abc", -12},
      {"plus sign", "[S]\nk=+8\n", "S", "k", "+8", 8},
      {"no digits reads 0", "[S]\nk=abc\n", "S", "k", "abc", 0},
      {"sign alone reads 0", "[S]\nk=-\n", "S", "k", "-", 0},
      {"hexadecimal is not read", "[S]\nk=0x1A\n", "S", "k", "0x1A", 0},
      {"too large is held", "[S]\nk=99999999999\n", "S", "k", "99999999999", INT_MAX},
      {"too small is held", "[S]\nk=-99999999999\n", "S", "k", "-99999999999", INT_MIN},
      {"empty value", "[S]\nk=\nj=1\n", "S", "k", "DEF", -99},
      {"blank value", "[S]\nk=   \n", "S", "k", "DEF", -99},
      {"absent key", "[S]\nj=1\n", "S", "k", "DEF", -99},
      {"key in another section", "[T]\nk=1\n[S]\nj=1\n", "S", "k", "DEF", -99},
      {"absent section", "[T]\nk=1\n", "S", "k", "DEF", -99},
      {"key before any section", "k=1\n[S]\n", "S", "k", "DEF", -99},
      {"absent file", "<none>", "S", "k", "DEF", -99},
      {"empty file", "", "S", "k", "DEF", -99},
      {"commented out", "[S]\n; k=1\n;k=2\nk=3\n", "S", "k", "3", 3},
      {"commented section", "; [S]\n[T]\nk=1\n", "S", "k", "DEF", -99},
      {"first duplicate key wins", "[S]\nk=1\nK=2\n", "S", "k", "1", 1},
      {"first duplicate section counts", "[S]\nk=1\n[T]\n[S]\nk=2\n", "S", "k", "1", 1},
      {"line without equals ignored", "[S]\njunk\nk=4\n", "S", "k", "4", 4},
      {"prefix of a key is no match", "[S]\nkey=1\n", "S", "k", "DEF", -99},
      {"prefix of a section is no match", "[Ss]\nk=1\n", "S", "k", "DEF", -99},
      // A line longer than the reader's buffer is seen cut, and the lines after it are still
      // read in step.
      {"long line then key", "[S]\nlong=" + kLongValue + "\nk=5\n", "S", "k", "5", 5},
      {"long quoted line", "[S]\nk=\"" + kLongValue + "\"\n", "S", "k", std::string(2083, 'v'), 0},
      {"long value section after", "[S]\nlong=" + kLongValue + "\n[T]\nk=6\n", "T", "k", "6", 6},
  };
  for (const ReadCase& c : cases) {
    // A directory for each case: the absent file row relies on no earlier row having left a
    // settings.ini at its path.
    TempDir dir;
    std::string path = dir / "settings.ini";
    if (c.file != "<none>") WriteFile(path, c.file);
    // Room for 2083 characters and the terminator.
    char area[2084];
    size_t n = ProfileReadString(c.section, c.key, "DEF", area, sizeof area, path.c_str());
    EXPECT_EQ(std::string(area), c.text) << c.label;
    EXPECT_EQ(n, c.text.size()) << c.label;
    // The integer call looks the key up by itself, with the same trimming and unquoting: '5' in
    // single quotes reads as 5.
    EXPECT_EQ(ProfileReadInt(c.section, c.key, -99, path.c_str()), c.number) << c.label;
  }
}

// The value, or the default, is cut to size - 1 characters and always terminated.
TEST(ProfileRead, CutToTheAreaSize) {
  TempDir dir;
  std::string path = dir / "settings.ini";
  // The quotes show that unquoting comes before cutting: size 4 gives abc, not a quote and two
  // letters.
  WriteFile(path, "[S]\nk=\"abcdef\"\n");
  struct {
    const char* key;
    // The size claimed to the call, not the real one. It must stay below the 16 bytes of area,
    // since the byte at this index is inspected afterwards.
    size_t size;
    const char* text;
  } cases[] = {
      {"k", 7, "abcdef"}, {"k", 4, "abc"}, {"k", 1, ""}, {"absent", 3, "DE"}, {"absent", 1, ""},
  };
  for (const auto& c : cases) {
    char area[16];
    // The filler makes a missing terminator or a stray write visible.
    memset(area, 'x', sizeof area);
    size_t n = ProfileReadString("S", c.key, "DEF", area, c.size, path.c_str());
    EXPECT_STREQ(area, c.text) << c.key << " " << c.size;
    // The count is that of the cut text: 3 for size 4, and 0 for size 1, where only the terminator
    // fits.
    EXPECT_EQ(n, strlen(c.text)) << c.key << " " << c.size;
    EXPECT_EQ(area[c.size], 'x') << "wrote past the area: " << c.key << " " << c.size;
  }
}

}  // namespace

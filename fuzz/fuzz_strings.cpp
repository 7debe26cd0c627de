// The small grammars of a feed's strings over any bytes: a JSON string's escapes undone, an
// address percent-encoded, and titles and addresses cleaned by their rules. The first byte
// picks an area size; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "text/clean.h"
#include "text/resolve.h"

namespace {

const size_t kAreaSizes[] = {1, 2, 4, 7, 64, 4096};

// The code points of UTF-8 text, or false when it is no UTF-8.
bool CodePoints(const char* text, size_t length, std::u32string* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  out->clear();
  for (size_t i = 0; i < length;) {
    unsigned char c = p[i];
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > length) return false;
    char32_t value = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[i + k] & 0x3F);
    }
    static const char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    out->push_back(value);
    i += n;
  }
  return true;
}

// text written again as a JSON string's content, every character as an escape.
std::string Escaped(const std::u32string& text) {
  std::string out;
  char unit[8];
  for (char32_t c : text) {
    if (c >= 0x10000) {
      char32_t v = c - 0x10000;
      snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(0xD800 + (v >> 10)));
      out += unit;
      snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    } else {
      snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(c));
    }
    out += unit;
  }
  return out;
}

bool MustEncode(unsigned char c) {
  return c >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
         c == '}' || c == '|' || c == '\\' || c == '^';
}

bool HoldsControl(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (; *p; p++) {
    if (*p < 0x20 || *p == 0x7F) return true;
    if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return true;
  }
  return false;
}

void CheckJsonString(const std::string& text, size_t size) {
  std::string area(size, '\x55');
  int cut = DecodeJsonString(text.data(), text.size(), &area[0], size);
  size_t got = strnlen(area.data(), size);
  FUZZ_CHECK(got < size, "decoded string not terminated within its area");
  FUZZ_CHECK(cut == 0 || cut == 1, "decoder answered an unknown code");
  std::u32string points, again;
  // Escapes give characters only: UTF-8 in, UTF-8 out, and no U+0000 or surrogate.
  if (CodePoints(text.data(), text.size(), &points)) {
    FUZZ_CHECK(CodePoints(area.data(), got, &points), "decoded UTF-8 is no UTF-8");
    if (cut == 0) {
      FUZZ_CHECK(got <= text.size(), "decoding grew the text");
      // Written again with every character escaped, it decodes to itself.
      std::string escaped = Escaped(points);
      std::string back(escaped.size() + 1, '\0');
      FUZZ_CHECK(DecodeJsonString(escaped.data(), escaped.size(), &back[0], back.size()) == 0,
                 "an escaped text did not fit its own size");
      FUZZ_CHECK(strcmp(back.c_str(), area.c_str()) == 0, "escaping and decoding changed the text");
      if (got < 16 && memchr(text.data(), '\0', text.size()) == NULL)
        FUZZ_CHECK(JsonStringIs(text.data(), text.size(), area.c_str()), "a string is not its own name");
    }
  }
}

void CheckEncodeAddress(const std::string& text, size_t size) {
  std::string area(size, '\x55');
  int result = EncodeAddress(text.c_str(), &area[0], size);
  size_t got = strnlen(area.data(), size);
  FUZZ_CHECK(got < size, "encoded address not terminated within its area");
  if (HoldsControl(text.c_str())) {
    FUZZ_CHECK(result == 2 && got == 0, "an address holding a control character was answered");
    return;
  }
  FUZZ_CHECK(result == 0 || result == 1, "encoder answered an unknown code");
  // Read in step with the input: each byte stands or is its own escape, and the output is
  // the input's encoding whole, or a prefix of it cut before an escape.
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.c_str());
  const char* out = area.c_str();
  size_t i = 0;
  while (*out) {
    FUZZ_CHECK(in[i] != 0, "encoded address longer than its input's encoding");
    if (MustEncode(in[i])) {
      char escape[4];
      snprintf(escape, sizeof escape, "%%%02X", in[i]);
      FUZZ_CHECK(strncmp(out, escape, 3) == 0, "a byte not encoded as its escape");
      out += 3;
    } else {
      FUZZ_CHECK(*out == static_cast<char>(in[i]), "a byte changed that needs no escape");
      out++;
    }
    i++;
  }
  FUZZ_CHECK((in[i] == 0) == (result == 0), "a cut not told, or told without one");
}

void CheckRules(const std::string& text, size_t size) {
  std::string scratch(size, '\0'), area(size, '\0');
  for (TextMarkup markup : {kMarkupText, kMarkupHtml, kMarkupJsonText}) {
    CleanTextAs(text.data(), text.size(), markup, kCleanAddress, &scratch[0], size, &area[0], size);
    size_t got = strnlen(area.data(), size);
    FUZZ_CHECK(got < size, "clean address not terminated within its area");
    for (size_t i = 0; i < got; i++)
      FUZZ_CHECK(!MustEncode(static_cast<unsigned char>(area[i])) && area[i] > 0x20 && area[i] != 0x7F,
                 "a clean address holds what an address may not");
    CleanTextAs(text.data(), text.size(), markup, kCleanMendUtf8, &scratch[0], size, &area[0], size);
    got = strnlen(area.data(), size);
    FUZZ_CHECK(got < size, "clean title not terminated within its area");
    FUZZ_CHECK(!HoldsControl(area.c_str()), "a control character in a mended title");
    std::u32string points;
    if (CodePoints(text.data(), text.size(), &points) && markup != kMarkupJsonText)
      FUZZ_CHECK(CodePoints(area.data(), got, &points), "a mended title of UTF-8 is no UTF-8");
  }
}

// The one pass titles and links take when they need no more writes what the passes write for
// the same text with white space at either end (which the one pass never takes; an address
// keeps its spaces until its ends are trimmed, so the passes get room for them).
void CheckAtOnce(const std::string& text, size_t size) {
  std::string once(size, '\0'), area(size + 2, '\0'), scratch(text.size() + 3, '\0');
  std::string padded = " " + text + " ";
  for (int markup = kMarkupText; markup <= kMarkupJsonHtml; markup++) {
    for (int rule : {kCleanPlain, kCleanMendUtf8, kCleanAddress}) {
      bool ascii;
      long written = CleanTextAtOnce(text.data(), text.size(), static_cast<TextMarkup>(markup),
                                     rule, &once[0], size, &ascii);
      if (written < 0) continue;
      FUZZ_CHECK(static_cast<size_t>(written) < size && strlen(once.c_str()) == static_cast<size_t>(written),
                 "the one pass wrote past its area or miscounted");
      CleanTextAs(padded.data(), padded.size(), static_cast<TextMarkup>(markup), rule, &scratch[0],
                  scratch.size(), &area[0], area.size());
      FUZZ_CHECK(strcmp(once.c_str(), area.c_str()) == 0, "the one pass wrote what the passes do not");
      bool allAscii = true;
      for (long i = 0; i < written; i++) allAscii = allAscii && static_cast<unsigned char>(once[i]) < 0x80;
      FUZZ_CHECK(ascii == allAscii, "the one pass told ASCII wrongly");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t area = kAreaSizes[data[0] % (sizeof kAreaSizes / sizeof kAreaSizes[0])];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckJsonString(text, area);
  std::string terminated = text.substr(0, text.find('\0'));
  CheckEncodeAddress(terminated, area);
  CheckRules(text, area);
  CheckAtOnce(text, area);
  return 0;
}

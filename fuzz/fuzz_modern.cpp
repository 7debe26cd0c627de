// The modern reader over any text: the item and picture spans it answers lie inside the text,
// and cleaning them into areas of any size stays within the area, terminated, never ending in
// a cut character or a space, holding no control character; a count one higher never finds an
// item where a lower one failed; the format the table of formats names agrees with the walks.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tests/support/reference_feed.h"
#include "text/clean.h"
#include "text/feed_formats.h"
#include "text/items.h"
#include "text/json_feed.h"
#include "text/wide.h"

namespace {

const size_t kAreaSizes[] = {1, 2, 5, 64, 256, 2084};

bool Inside(const std::string& text, const char* span, size_t length) {
  return span >= text.c_str() && span + length <= text.c_str() + text.size();
}

// A cut text ends at a character's end: no lead byte without all its continuation bytes.
bool EndsWhole(const char* text) {
  size_t length = strlen(text);
  size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) start--;
  if (start == 0) return true;
  unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length - (start - 1) >= want || lead < 0x80;
}

// True when [text, text + length) is UTF-8 throughout, as the module hands it to the cleaning
// once converted (only a feed in an unknown character set comes as it is).
bool IsUtf8(const char* text, size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    unsigned char c = p[i];
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > length) return false;
    for (size_t k = 1; k < n; k++)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// True when text holds C0 (white space included: it folds), DEL, C1 or U+202A..U+202E,
// U+2066..U+2069, however its bytes came together.
bool HoldsControl(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (; *p; p++) {
    if (*p < 0x20 || *p == 0x7F) return true;
    if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return true;
    if (p[0] == 0xE2 && ((p[1] == 0x80 && p[2] >= 0xAA && p[2] <= 0xAE) ||
                         (p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9)))
      return true;
  }
  return false;
}

void CheckClean(const char* span, size_t length, TextMarkup markup, size_t size) {
  std::unique_ptr<char[]> scratch(new char[size]);
  std::unique_ptr<char[]> area(new char[size]);
  int cut = CleanText(span, length, markup, scratch.get(), size, area.get(), size);
  size_t got = strlen(area.get());
  FUZZ_CHECK(got < size, "clean text not terminated within its area");
  FUZZ_CHECK(cut == 0 || cut == 1, "clean text answered an unknown code");
  FUZZ_CHECK(got == 0 || (area[0] != ' ' && area[got - 1] != ' '), "white space at an end");
  FUZZ_CHECK(strstr(area.get(), "  ") == NULL || markup != kMarkupText, "white space not folded");
  if (cut && IsUtf8(span, length)) FUZZ_CHECK(EndsWhole(area.get()), "a cut split a character");
  FUZZ_CHECK(!HoldsControl(area.get()), "a control or bidirectional override in clean text");
}

// Bytes from memory, at most step of them a read.
struct PieceSource {
  const std::string* bytes;
  size_t at;
  size_t step;
};

size_t ReadPiece(void* context, char* area, size_t size) {
  PieceSource* source = static_cast<PieceSource*>(context);
  size_t take = source->bytes->size() - source->at;
  if (take > size) take = size;
  if (take > source->step) take = source->step;
  memcpy(area, source->bytes->data() + source->at, take);
  source->at += take;
  return take;
}

// Reads text in pieces through a buffer of capacity bytes and reads of step bytes: every span
// lies in the buffer; with a buffer that holds the whole text, the items that show something
// are, one for one, those FindFeedItem finds for n = 1, 2, ...
void CheckPieces(const std::string& text, size_t capacity, size_t step) {
  std::unique_ptr<char[]> buffer(new char[capacity]);
  char scratch[512], clean[512], expected[512];
  // The check against FindFeedItem walks the text once an item: only for short texts.
  bool whole = capacity > text.size() && text.size() <= 4096;
  for (const char* kind : {"item", "entry"}) {
    PieceSource source = {&text, 0, step};
    ItemScan scan;
    ItemScanStart(&scan, ByteSource{ReadPiece, &source}, buffer.get(), capacity, 0, kind);
    FeedItem item;
    int shown = 0;
    while (ItemScanNext(&scan, &item)) {
      FUZZ_CHECK(item.titleLength == 0 || (item.title >= buffer.get() &&
                                           item.title + item.titleLength <= buffer.get() + capacity),
                 "a piece's title outside its buffer");
      if (!whole || !ShowsSomething(&item, scratch, sizeof scratch, clean, sizeof clean)) continue;
      std::string mine(clean);
      FeedItem theirs = {};
      FUZZ_CHECK(FindFeedItem(text.c_str(), ++shown, &theirs, scratch, sizeof scratch, expected,
                              sizeof expected) == ItemFound::kFound,
                 "a piece reading found an item the whole reading did not");
      FUZZ_CHECK(mine == expected, "a piece reading cleaned an item otherwise");
    }
    FUZZ_CHECK(strlen(scan.picture) < sizeof scan.picture, "a picture address not terminated");
    if (scan.seen) break;  // items found: no entries are looked for
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int n = data[0] % 8;  // 0 .. 7
  size_t areaSize = kAreaSizes[data[1] % 6];
  // The module hands the reader terminated text: the input up to its first NUL.
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text.resize(strlen(text.c_str()));

  char scratch[512], clean[512];
  FeedItem item = {};
  int found = static_cast<int>(
      FindFeedItem(text.c_str(), n, &item, scratch, sizeof scratch, clean, sizeof clean));
  FUZZ_CHECK(found >= 0 && found <= 2, "item lookup answered an unknown code");
  if (found == 0) {
    FUZZ_CHECK(n >= 1, "an item for a count below 1");
    FUZZ_CHECK(Inside(text, item.title, item.titleLength), "title outside the text");
    FUZZ_CHECK(item.linkLength == 0 || Inside(text, item.link, item.linkLength), "link outside the text");
    CheckClean(item.title, item.titleLength, item.titleMarkup, areaSize);
    if (item.linkLength) CheckClean(item.link, item.linkLength, kMarkupText, areaSize);
  } else if (n >= 1) {
    FeedItem later = {};
    int next = static_cast<int>(
        FindFeedItem(text.c_str(), n + 1, &later, scratch, sizeof scratch, clean, sizeof clean));
    FUZZ_CHECK(next == found, "a higher count found what a lower one did not");
  }
  const char* address = NULL;
  size_t length = 0;
  if (FindFeedPicture(text.c_str(), &address, &length) == 0)
    FUZZ_CHECK(Inside(text, address, length), "picture address outside the text");
  // The same text as a JSON Feed, with a token area small enough to overflow.
  alignas(16) static char tokens[384];
  unsigned tokenCount = static_cast<unsigned>(sizeof tokens / JsonTokenBytes());
  FeedItem json = {};
  int jsonFound = static_cast<int>(
      FindJsonFeedItem(text.c_str(), n, tokens, tokenCount, &json, scratch, sizeof scratch, clean,
                       sizeof clean));
  FUZZ_CHECK(jsonFound >= 0 && jsonFound <= 2, "JSON item lookup answered an unknown code");
  if (jsonFound == 0) {
    FUZZ_CHECK(Inside(text, json.title, json.titleLength), "JSON title outside the text");
    FUZZ_CHECK(json.linkLength == 0 || Inside(text, json.link, json.linkLength), "JSON link outside the text");
    CheckClean(json.title, json.titleLength, json.titleMarkup, areaSize);
  }
  std::string jsonPicture;
  if (FindJsonFeedPicture(text.c_str(), &jsonPicture) == 0)
    FUZZ_CHECK(!jsonPicture.empty() && text.find(jsonPicture) != std::string::npos,
               "JSON picture not a span of the text");
  // The table of formats names what the readings find: a JSON Feed by its version, else an XML
  // format exactly when the walks meet items or entries.
  FeedFormat format = ModernFormatOf(text.c_str(), text.size());
  bool isJson = IsJsonFeed(text.c_str());
  FUZZ_CHECK((format == FeedFormat::kJsonFeed) == isJson, "the table and the JSON test disagree");
  if (!isJson && n >= 1)
    FUZZ_CHECK((format == FeedFormat::kNone) == (found == 2),
               "the table and the item walk disagree on whether the text holds items");
  CheckPieces(text, text.size() + 1, 1 + data[1] % 7);
  CheckPieces(text, 64 + data[0] % 200, 1 + data[1] % 13);
  CheckClean(text.c_str(), text.size(), static_cast<TextMarkup>(data[0] % 5), areaSize);
  char charset[40];
  FeedCharset(text.c_str(), text.size(), charset, sizeof charset);
  FUZZ_CHECK(strlen(charset) < sizeof charset && charset[0] != '\0', "no character set");
  // The bytes read as each form of 16 or 32-bit units: UTF-8 within the area, no U+0000.
  for (WideForm form : {kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be}) {
    std::unique_ptr<char[]> wide(new char[areaSize]);
    int cut = WideToUtf8(reinterpret_cast<const char*>(data), size, form, wide.get(), areaSize);
    size_t got = strlen(wide.get());
    FUZZ_CHECK(got < areaSize && (cut == 0 || cut == 1), "wide text not within its area");
    FUZZ_CHECK(IsUtf8(wide.get(), got), "wide text read into no UTF-8");
  }
  size_t mark = 0;
  DetectWideForm(reinterpret_cast<const char*>(data), size, &mark);
  FUZZ_CHECK(mark <= size && mark <= 4, "a byte-order mark beyond the bytes");
  return 0;
}

// UTF-16 and UTF-32 copies read into UTF-8, unit by unit, so that one bad unit costs one
// character and never the alignment of the rest.
#include "text/wide.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace {

const uint32_t kReplacement = 0xFFFD;

bool Begins(const unsigned char* p, size_t length, const char* prefix, size_t prefixLength) {
  return length >= prefixLength && memcmp(p, prefix, prefixLength) == 0;
}

size_t UnitSize(WideForm form) { return form == kUtf32Le || form == kUtf32Be ? 4 : 2; }

uint32_t Unit(const unsigned char* p, WideForm form) {
  switch (form) {
    case kUtf16Le:
      return p[0] | (p[1] << 8);
    case kUtf16Be:
      return (p[0] << 8) | p[1];
    case kUtf32Le:
      // Bytes promote to signed int, so a top byte of 0x80 or more shifted by 24 would not fit;
      // the cast keeps the arithmetic unsigned.
      return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    default:
      return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
}

}  // namespace

size_t EncodeUtf8(uint32_t c, char* out) { return Utf8Encode(c, out); }

WideForm DetectWideForm(const char* bytes, size_t length, size_t* markLength) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  *markLength = 0;
  // UTF-32's marks first: UTF-32LE's begins with UTF-16LE's.
  struct Mark {
    const char* bytes;
    // Held explicitly because two of the marks contain zero bytes, where strlen would stop short.
    size_t length;
    WideForm form;
  } marks[] = {{"\0\0\xFE\xFF", 4, kUtf32Be}, {"\xFF\xFE\0\0", 4, kUtf32Le},
               {"\xFE\xFF", 2, kUtf16Be},     {"\xFF\xFE", 2, kUtf16Le}};
  for (const Mark& mark : marks) {
    if (Begins(p, length, mark.bytes, mark.length)) {
      *markLength = mark.length;
      return mark.form;
    }
  }
  // Without a mark, the first characters of a feed ('<', then '?' or a letter) show the units.
  if (Begins(p, length, "\0\0\0<", 4)) return kUtf32Be;
  if (Begins(p, length, "<\0\0\0", 4)) return kUtf32Le;
  // The second character must have a zero high byte and a nonzero low one, so '<' before a
  // character beyond U+00FF is not recognised.
  if (length >= 4 && p[0] == 0 && p[1] == '<' && p[2] == 0 && p[3] != 0) return kUtf16Be;
  if (length >= 4 && p[0] == '<' && p[1] == 0 && p[2] != 0 && p[3] == 0) return kUtf16Le;
  return kNarrow;
}

const char* WideFormName(WideForm form) {
  switch (form) {
    case kUtf16Le:
      return "UTF-16LE";
    case kUtf16Be:
      return "UTF-16BE";
    case kUtf32Le:
      return "UTF-32LE";
    case kUtf32Be:
      return "UTF-32BE";
    default:
      return "UTF-8";
  }
}

// A byte-order mark is not skipped here: left in the input, it comes out as U+FEFF.
int WideToUtf8(const char* bytes, size_t count, WideForm form, char* area, size_t size) {
  // There is no room even for the terminator, and size - 1 below would wrap around.
  if (size == 0) return 1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t unit = UnitSize(form);
  // The division drops a cut unit: 7 bytes of UTF-16 give 3 units.
  size_t units = count / unit;
  size_t used = 0;
  int result = 0;
  for (size_t i = 0; i < units; i++) {
    uint32_t c = Unit(p + i * unit, form);
    if (unit == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      uint32_t low = Unit(p + (i + 1) * unit, form);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        // Only a real partner is consumed; any other unit is read again on its own in the next
        // round.
        i++;
      }
    }
    // A zero would end the terminated text early. Surrogates still here found no partner above.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    char encoded[4];
    size_t length = EncodeUtf8(c, encoded);
    // used never exceeds size - 1, which keeps a byte for the terminator; a character that does
    // not fit is left out whole.
    if (used + length > size - 1) {
      result = 1;
      break;
    }
    memcpy(area + used, encoded, length);
    used += length;
  }
  area[used] = '\0';
  return result;
}

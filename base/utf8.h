// The one UTF-8 decoder: which bytes make a character (no overlong form, no surrogate, nothing
// beyond U+10FFFF) and the code point they stand for. Header-only, so the host, which sees no
// library of the module's, reads UTF-8 by the same rule as the module.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of the character that the byte lead starts: 1 for ASCII, 2 to 4 for a lead byte
// that may start a character (0xC2..0xF4), 0 for any other byte.
inline size_t Utf8Needed(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The length of the UTF-8 character at p (at most left bytes, left at least 1), with its code
// point in *value when value is not NULL; 0 when p holds none: a byte that starts no character,
// one cut short by left, an overlong form, a surrogate or a value beyond U+10FFFF.
inline size_t Utf8Decode(const unsigned char* p, size_t left, uint32_t* value = NULL) {
  static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  size_t length = Utf8Needed(p[0]);
  if (length == 0 || left < length) return 0;
  uint32_t decoded = p[0] & (0x7Fu >> length);
  if (length == 1) decoded = p[0];
  for (size_t i = 1; i < length; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    decoded = (decoded << 6) | (p[i] & 0x3Fu);
  }
  if (decoded < kSmallest[length] || decoded > 0x10FFFF || (decoded >= 0xD800 && decoded <= 0xDFFF))
    return 0;
  if (value != NULL) *value = decoded;
  return length;
}

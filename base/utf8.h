// The one UTF-8 decoder: which bytes make a character (no overlong form, no surrogate, nothing
// beyond U+10FFFF) and the code point they stand for, and its encoder. Header-only, so the
// host, which sees no library of the module's, reads UTF-8 by the same rule as the module.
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

// Writes the UTF-8 form of the code point c (at most U+10FFFF) into out, which holds at least
// 4 bytes, unterminated. Returns its length in bytes.
inline size_t Utf8Encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Feed bytes of 16 or 32-bit units made from code points, for the tests of such copies.
#pragma once

#include <cstdint>
#include <string>

#include "text/wide.h"

// The bytes of code points (or lone surrogates, taken as units) in form, after its mark.
inline std::string Encode(const std::u32string& text, WideForm form, bool mark = false) {
  std::string bytes;
  auto unit16 = [&](uint32_t u) {
    if (form == kUtf16Le) {
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    } else {
      bytes += static_cast<char>(u >> 8);
      bytes += static_cast<char>(u & 0xFF);
    }
  };
  auto unit32 = [&](uint32_t u) {
    for (int i = 0; i < 4; i++) {
      int shift = form == kUtf32Le ? 8 * i : 8 * (3 - i);
      bytes += static_cast<char>((u >> shift) & 0xFF);
    }
  };
  bool wide16 = form == kUtf16Le || form == kUtf16Be;
  if (mark) wide16 ? unit16(0xFEFF) : unit32(0xFEFF);
  for (char32_t c : text) {
    if (!wide16) {
      unit32(c);
    } else if (c > 0xFFFF) {
      unit16(0xD800 + ((c - 0x10000) >> 10));
      unit16(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit16(c);
    }
  }
  return bytes;
}

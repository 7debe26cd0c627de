// HTML's character references, read by one rule for the module's text and the host's feed
// names: the named references of base/html_entities.inc and the decimal and hexadecimal ones.
// Header-only, so the host, which links no library of the module's, decodes a name as the
// module decodes a headline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

// One of HTML's named character references.
struct HtmlNamedReference {
  const char* name;   // without '&' and ';'
  const char* value;  // UTF-8
  int legacy;         // 1 when HTML also reads the name without its ';' ("&eacute")
};

inline constexpr HtmlNamedReference kHtmlNamedReferences[] = {
#include "base/html_entities.inc"
};
inline constexpr size_t kHtmlNamedCount = sizeof kHtmlNamedReferences / sizeof kHtmlNamedReferences[0];
inline constexpr size_t kHtmlLongestName = 32;  // no name in the table is longer

// What HTML reads for the references 128..159: the windows-1252 characters of those bytes.
// 0 marks the five bytes windows-1252 leaves undefined; they stay the control characters.
inline constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Which references count as closed.
enum HtmlReferenceEnd {
  kReferenceClosed = 0,     // only a reference closed by ';' is one
  kReferenceAsBrowsers = 1  // also a numeric one without ';', and a legacy name without ';'
                            // that no letter, digit or '=' follows, as browsers read an
                            // attribute value
};

// The table row for the name [name, name + length), or NULL.
inline const HtmlNamedReference* FindHtmlNamed(const char* name, size_t length) {
  size_t low = 0, high = kHtmlNamedCount;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    const char* candidate = kHtmlNamedReferences[mid].name;
    int order = strncmp(candidate, name, length);
    if (order == 0 && candidate[length] != '\0') order = 1;  // candidate is longer
    if (order == 0) return &kHtmlNamedReferences[mid];
    if (order < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return NULL;
}

// Decodes the character reference that starts at text ('&') and ends before end, by rule (an
// HtmlReferenceEnd). Writes its UTF-8 bytes into out (room for 8 bytes) and *outLength, and
// returns the length of the reference, or 0 when text starts none (it then stands as it is). A
// numeric reference to 0, to a surrogate or beyond U+10FFFF reads as U+FFFD; one to 128..159
// reads as the windows-1252 character it stands for in HTML.
inline size_t DecodeHtmlReference(const char* text, const char* end, int rule, char* out,
                                  size_t* outLength) {
  auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  auto alphanumeric = [&digit](unsigned char c) {
    return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  *outLength = 0;
  const char* p = text + 1;
  if (p >= end) return 0;
  bool open = rule == kReferenceAsBrowsers;  // a reference may end without ';'
  if (*p == '#') {
    p++;
    bool hex = p < end && (*p == 'x' || *p == 'X');
    if (hex) p++;
    const char* digits = p;
    uint32_t value = 0;
    bool huge = false;
    for (; p < end; p++) {
      unsigned char c = static_cast<unsigned char>(*p);
      uint32_t next;
      if (digit(c))
        next = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        next = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        next = c - 'A' + 10;
      else
        break;
      value = value * (hex ? 16 : 10) + next;
      if (value > 0x10FFFF) {
        huge = true;
        value = 0x110000;  // held here, whatever digits follow
      }
    }
    bool closed = p < end && *p == ';';
    if (p == digits || (!closed && !open)) return 0;
    if (huge || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      value = 0xFFFD;
    if (value >= 0x80 && value <= 0x9F && kWindows1252High[value - 0x80])
      value = kWindows1252High[value - 0x80];
    *outLength = Utf8Encode(value, out);
    return static_cast<size_t>(p + (closed ? 1 : 0) - text);
  }
  const char* name = p;
  while (p < end && static_cast<size_t>(p - name) <= kHtmlLongestName &&
         alphanumeric(static_cast<unsigned char>(*p)))
    p++;
  if (p == name) return 0;
  bool closed = p < end && *p == ';';
  const HtmlNamedReference* row = NULL;
  if (closed) {
    row = FindHtmlNamed(name, static_cast<size_t>(p - name));
  } else if (open && (p == end || (*p != '=' && !alphanumeric(static_cast<unsigned char>(*p))))) {
    row = FindHtmlNamed(name, static_cast<size_t>(p - name));
    if (row != NULL && !row->legacy) row = NULL;
  }
  if (row == NULL) return 0;
  size_t length = strlen(row->value);
  memcpy(out, row->value, length);
  *outLength = length;
  return static_cast<size_t>(p + (closed ? 1 : 0) - text);
}

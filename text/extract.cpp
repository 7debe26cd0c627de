// Element extraction from a feed's text.
#include "text/extract.h"

#include <cstdint>
#include <cstring>

#include "base/bounded.h"

namespace {

// Sixteen bytes compared at once; the compiler maps this onto the processor's vector
// registers where it has them and onto plain code elsewhere.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef uint64_t Words2 __attribute__((vector_size(16)));

const size_t kWindow = 1024;  // bytes measured at a time

// The first occurrence of tag in [from, end), or NULL. Candidates are the places where the tag's
// first two bytes stand side by side, found sixteen at a time, which in a feed are nearly always
// the tag itself; a feed's text holds a '<' every few dozen bytes, so looking at each one would
// cost far more.
const char* FindTagIn(const char* from, const char* end, const char* tag, size_t length) {
  if (static_cast<size_t>(end - from) < length) return NULL;
  if (length == 0) return from;
  if (length == 1) return static_cast<const char*>(memchr(from, tag[0], end - from));
  const char* last = end - length;  // the last place where the tag can start
  const unsigned char first = static_cast<unsigned char>(tag[0]);
  const unsigned char second = static_cast<unsigned char>(tag[1]);
  const char* p = from;
  for (; last - p >= 16; p += 16) {
    Bytes16 here, next;
    memcpy(&here, p, 16);
    memcpy(&next, p + 1, 16);  // within the text: p + 16 <= last < end
    Bytes16 both = reinterpret_cast<Bytes16>((here == first) & (next == second));
    Words2 words = reinterpret_cast<Words2>(both);
    if ((words[0] | words[1]) == 0) continue;
    for (int i = 0; i < 16; i++)
      if (both[i] && memcmp(p + i, tag, length) == 0) return p + i;
  }
  for (; p <= last; p++)
    if (p[0] == tag[0] && memcmp(p, tag, length) == 0) return p;
  return NULL;
}

// How much of a text is known to hold no terminator. The text is measured a window at a time,
// as far as a search needs, so a search near the start never pays for the length of the whole.
struct MeasuredText {
  const char* measured;  // the bytes before this one are not the terminator
  bool complete;         // measured points at the terminator
};

// The first occurrence of tag at or after from, which lies within the measured part, as strstr
// finds it, or NULL.
const char* FindTag(MeasuredText* text, const char* from, const char* tag, size_t length) {
  for (;;) {
    const char* found = FindTagIn(from, text->measured, tag, length);
    if (found != NULL || text->complete) return found;
    // Every start up to measured - length has been tried; one later than that may run on into
    // the next window.
    if (static_cast<size_t>(text->measured - from) >= length) from = text->measured - length + 1;
    size_t more = strnlen(text->measured, kWindow);
    text->measured += more;
    text->complete = more < kWindow;
  }
}

}  // namespace

ElementFound FindElement(const char* text, const char* openTag, const char* closeTag, int n,
                         ElementScope scope, char* area, size_t size) {
  area[0] = '\0';
  if (n < 1) return ElementFound::kTooFew;
  size_t openLength = strlen(openTag);
  size_t closeLength = strlen(closeTag);
  MeasuredText measured = {text, false};
  const char* position = text;
  if (scope == ElementScope::kFromFirstItem) {
    // The bare tag anywhere wins over an earlier one with attributes.
    position = FindTag(&measured, text, "<item>", 6);
    if (position == NULL) position = FindTag(&measured, text, "<item ", 6);
    if (position == NULL) return ElementFound::kNoItem;
  }
  // Each pass searches from just after the previous opening tag, not after its closing tag.
  const char* contentStart = NULL;
  int found = 0;
  for (; found < n; found++) {
    const char* open = FindTag(&measured, position, openTag, openLength);
    if (open == NULL) break;
    contentStart = open + openLength;
    position = contentStart;
  }
  if (found == 0) return ElementFound::kTooFew;
  // A pass fails when no closing tag follows its opening tag; then every later pass fails too,
  // since it searches a part of what the earlier one searched. So the first pass to fail, if
  // any, is found by looking after the last opening tag alone.
  const char* contentEnd = FindTag(&measured, contentStart, closeTag, closeLength);
  if (contentEnd == NULL) return ElementFound::kUnclosed;
  if (found < n) return ElementFound::kTooFew;
  CopyTextN(area, size, contentStart, static_cast<size_t>(contentEnd - contentStart));
  return ElementFound::kFound;
}

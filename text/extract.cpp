// Element extraction from a feed's text.
#include "text/extract.h"

#include <cstring>

#include "cache/cache.h"
#include "text/bounded.h"

const char kIncompatibleStream[] = "Incompatible RDF Stream";
const char kParseError[] = "ERROR(8): problem parsing.";

int FindElement(const char* text, const char* openTag, const char* closeTag, int n,
                bool itemsOnly, char* area, size_t size) {
  area[0] = '\0';
  if (n < 1) return 1;
  const char* position = text;
  if (itemsOnly) {
    // The bare tag anywhere wins over an earlier one with attributes.
    position = strstr(text, "<item>");
    if (position == NULL) position = strstr(text, "<item ");
    if (position == NULL) return 2;
  }
  size_t openLength = strlen(openTag);
  const char* contentStart = NULL;
  const char* contentEnd = NULL;
  for (int pass = 0; pass < n; pass++) {
    const char* open = strstr(position, openTag);
    if (open == NULL) return 1;
    contentStart = open + openLength;
    contentEnd = strstr(contentStart, closeTag);
    if (contentEnd == NULL) return 3;
    // The next pass searches from just after this opening tag, not after its closing tag.
    position = contentStart;
  }
  CopyTextN(area, size, contentStart, static_cast<size_t>(contentEnd - contentStart));
  return 0;
}

const char* ExtractElement(TickerState* ts, const char* path, const char* openTag,
                           const char* closeTag, int n, bool itemsOnly) {
  int loaded = LoadCacheText(ts, path, false);
  if (loaded != 0) {
    FormatText(ts->ResultText, kResultCapacity, "ERROR(%d): Cache read error.", loaded);
    return ts->ResultText;
  }
  int found = FindElement(ts->CacheText, openTag, closeTag, n, itemsOnly, ts->ResultText,
                          kResultCapacity);
  if (found == 2) CopyText(ts->ResultText, kResultCapacity, kIncompatibleStream);
  if (found == 3) CopyText(ts->ResultText, kResultCapacity, kParseError);
  return ts->ResultText;
}

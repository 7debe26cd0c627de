// What a user would otherwise run to read the n-th item's title and link: an XML parser.
// Both copy the texts into fixed areas, as the module does, so only the finding differs.
#pragma once

#include <cstddef>

struct ItemTexts {
  char title[256];
  char link[2084];
};

// Parses text with libxml2 and selects the n-th item's title and link with XPath. Returns 0,
// or 1 when the text does not parse or has no such item.
int LibxmlNthItem(const char* text, size_t length, int n, ItemTexts* out);

// Streams text through expat up to the end of the n-th item. Returns 0, or 1 when the text
// does not parse or has no such item.
int ExpatNthItem(const char* text, size_t length, int n, ItemTexts* out);

// Releases the parsers kept between calls.
void RivalParsersRelease();

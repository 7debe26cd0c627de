// Reading one element out of a cached feed by plain text search; no XML parser is involved.
#pragma once

#include <cstddef>

#include "plugin/ticker_state.h"

extern const char kIncompatibleStream[];  // "Incompatible RDF Stream"
extern const char kParseError[];          // "ERROR(8): problem parsing."

// Finds the content of the n-th openTag after the first item (itemsOnly) or after the start of
// text, up to the next closeTag, and copies it into area (cut to size - 1). Returns 0 with the
// content, 1 when fewer than n opening tags follow or n < 1 (area empty), 2 when itemsOnly and
// the text has no item, 3 when the n-th opening tag has no closing tag after it.
int FindElement(const char* text, const char* openTag, const char* closeTag, int n,
                bool itemsOnly, char* area, size_t size);

// The element of the cached feed at path, or one of the messages "ERROR(%d): Cache read
// error.", "Incompatible RDF Stream", "ERROR(8): problem parsing.", in ts->ResultText.
const char* ExtractElement(TickerState* ts, const char* path, const char* openTag,
                           const char* closeTag, int n, bool itemsOnly);

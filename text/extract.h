// Reading one element out of a feed's text by plain text search; no XML parser is involved.
// Pure functions over bytes: nothing here knows of the module's state, its cache or its files.
#pragma once

#include <cstddef>

// Finds the content of the n-th openTag after the first item (itemsOnly) or after the start of
// text, up to the next closeTag, and copies it into area (cut to size - 1). Returns 0 with the
// content, 1 when fewer than n opening tags follow or n < 1 (area empty), 2 when itemsOnly and
// the text has no item, 3 when the n-th opening tag has no closing tag after it.
int FindElement(const char* text, const char* openTag, const char* closeTag, int n,
                bool itemsOnly, char* area, size_t size);

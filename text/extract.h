// Reading one element out of a feed's text by plain text search; no XML parser is involved.
// Pure functions over bytes: nothing here knows of the module's state, its cache or its files.
#pragma once

#include <cstddef>

// Where FindElement starts counting.
enum class ElementScope {
  kWholeText = 0,     // from the start of the text
  kFromFirstItem = 1  // from the first item ("<item>", else "<item "): kNoItem when there is none
};

// What FindElement found.
enum class ElementFound {
  kFound = 0,     // area holds the content
  kTooFew = 1,    // fewer than n opening tags follow, or n < 1 (area empty)
  kNoItem = 2,    // counted from the first item, and the text has no item (area empty)
  kUnclosed = 3   // the n-th opening tag has no closing tag after it (area empty)
};

// Finds the content of the n-th openTag after where scope says, up to the next closeTag, and
// copies it into area (cut to size - 1).
ElementFound FindElement(const char* text, const char* openTag, const char* closeTag, int n,
                         ElementScope scope, char* area, size_t size);

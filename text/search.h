// A substring search for the scanners that search on from each occurrence they find.
#pragma once

#include <cstring>

// The first occurrence of pattern (not empty) in the terminated text at or after p, or NULL, as
// strstr finds it, but looking at no byte past that occurrence: a loop that searches on from
// each occurrence reads each byte a bounded number of times, even where a string function
// measures its whole argument first (as a sanitizer's checks do).
inline const char* FindFirst(const char* p, const char* pattern) {
  size_t rest = strlen(pattern + 1);
  for (p = strchr(p, pattern[0]); p != NULL; p = strchr(p + 1, pattern[0]))
    if (strncmp(p + 1, pattern + 1, rest) == 0) return p;
  return NULL;
}

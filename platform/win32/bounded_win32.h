// The Windows adapters' own bounded copy: the platform layer sits below the core and uses none
// of its helpers.
#pragma once

#include <cstddef>
#include <cstring>

// Copies src into dst of capacity cap, at most cap - 1 characters, always terminated (when
// cap > 0). Returns 0 when all of src fit, 1 when it was cut.
static inline int CopyBounded(char* dst, size_t cap, const char* src) {
  if (cap == 0) return 1;
  size_t length = strlen(src);
  int cut = 0;
  if (length > cap - 1) {
    length = cap - 1;
    cut = 1;
  }
  memmove(dst, src, length);
  dst[length] = '\0';
  return cut;
}

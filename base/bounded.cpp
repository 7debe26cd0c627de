// Bounded text copies shared by the whole module.
#include "base/bounded.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Funnels every copy through one cut rule: CopyText measures src and hands it to CopyTextN, and
// JoinText appends part by part through CopyText. FormatText gives the same 0 or 1 from vsnprintf.
// A cap of 0 writes nothing and answers 1.
int CopyTextN(char* dst, size_t cap, const char* src, size_t count) {
  if (cap == 0) return 1;
  const void* end = memchr(src, '\0', count);
  size_t len = end ? static_cast<size_t>(static_cast<const char*>(end) - src) : count;
  int cut = 0;
  if (len > cap - 1) {
    len = cap - 1;
    cut = 1;
  }
  memmove(dst, src, len);
  dst[len] = '\0';
  return cut;
}

int CopyText(char* dst, size_t cap, const char* src) {
  return CopyTextN(dst, cap, src, strlen(src));
}

int JoinText(char* dst, size_t cap, const char* a, const char* b, const char* c, const char* d) {
  if (cap == 0) return 1;
  const char* parts[4] = {a, b, c, d};
  size_t used = 0;
  for (const char* part : parts) {
    if (CopyText(dst + used, cap - used, part) != 0) return 1;
    // The next part starts on this terminator; used stays at most cap - 1, so cap - used never
    // reaches 0.
    used += strlen(dst + used);
  }
  return 0;
}

int FormatText(char* dst, size_t cap, const char* format, ...) {
  if (cap == 0) return 1;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(dst, cap, format, args);
  va_end(args);
  if (n < 0) {
    dst[0] = '\0';
    return 1;
  }
  return static_cast<size_t>(n) >= cap ? 1 : 0;
}

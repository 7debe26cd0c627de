// Text encoding conversion on POSIX, through iconv. The converters are opened on first use and
// kept, so converting the same feed again allocates nothing; an iconv handle keeps state while
// it converts, so one conversion at a time holds the cache (a report may convert beside a data
// call).
#include <errno.h>
#include <iconv.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "platform/platform.h"

namespace {

const size_t kNameCapacity = 40;  // the longest character set name kept
const int kConverterSlots = 4;    // feeds in different encodings rarely number more

struct Converter {
  char from[kNameCapacity];
  char to[kNameCapacity];
  iconv_t handle;
  bool open;
};

pthread_mutex_t g_convertersLock = PTHREAD_MUTEX_INITIALIZER;
Converter g_converters[kConverterSlots];  // under g_convertersLock
int g_nextSlot;  // the slot reused when all are taken; under g_convertersLock

// Case and the punctuation between letters and digits do not distinguish two names.
bool SameName(const char* a, const char* b) {
  for (;;) {
    while (*a == '-' || *a == '_') a++;
    while (*b == '-' || *b == '_') b++;
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (x != y) return false;
    if (x == '\0') return true;
    a++;
    b++;
  }
}

bool IsUtf8(const char* name) {
  // As the readers name it, at once; a mismatch stops the look before the name's end.
  if (name[0] == 'U' && name[1] == 'T' && name[2] == 'F' && name[3] == '-' && name[4] == '8' &&
      name[5] == '\0')
    return true;
  return SameName(name, "UTF-8") || SameName(name, "UTF8");
}

// UTF-8 to UTF-8: the bytes as they are, with '?' for what is no character.
int CopyUtf8(const char* text, size_t count, char* area, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t in = 0, out = 0;
  int result = 0;
  while (in < count) {
    // A run of ASCII goes at once.
    size_t run = 0;
    for (uint64_t word; in + run + 8 <= count; run += 8) {
      memcpy(&word, p + in + run, 8);
      if (word & 0x8080808080808080ULL) break;
    }
    while (in + run < count && p[in + run] < 0x80) run++;
    if (run > 0) {
      size_t room = size - 1 - out;
      size_t take = run < room ? run : room;
      memcpy(area + out, p + in, take);
      out += take;
      in += take;
      if (take < run) {
        result = 2;
        break;
      }
      continue;
    }
    size_t length = Utf8Decode(p + in, count - in);
    size_t take = length ? length : 1;
    if (out + (length ? length : 1) > size - 1) {
      result = 2;
      break;
    }
    if (length)
      memcpy(area + out, p + in, length);
    else
      area[out] = '?';
    out += length ? length : 1;
    in += take;
  }
  area[out] = '\0';
  return result;
}

// The converter from `from` to `to`, opened when needed; NULL when iconv knows either name not.
// The caller holds g_convertersLock.
Converter* FindConverter(const char* from, const char* to) {
  for (Converter& c : g_converters)
    if (c.open && SameName(c.from, from) && SameName(c.to, to)) return &c;
  if (strlen(from) >= kNameCapacity || strlen(to) >= kNameCapacity) return NULL;
  iconv_t handle = iconv_open(to, from);
  if (handle == reinterpret_cast<iconv_t>(-1)) return NULL;
  Converter& slot = g_converters[g_nextSlot];
  g_nextSlot = (g_nextSlot + 1) % kConverterSlots;
  if (slot.open) iconv_close(slot.handle);
  memcpy(slot.from, from, strlen(from) + 1);
  memcpy(slot.to, to, strlen(to) + 1);
  slot.handle = handle;
  slot.open = true;
  return &slot;
}

}  // namespace

int ConvertText(const char* from, const char* to, const char* text, size_t count, char* area,
                size_t size) {
  if (size == 0) return 2;
  area[0] = '\0';
  if (to == NULL) to = "UTF-8";
  if (IsUtf8(from) && IsUtf8(to)) return CopyUtf8(text, count, area, size);
  pthread_mutex_lock(&g_convertersLock);
  Converter* converter = FindConverter(from, to);
  if (converter == NULL) {
    pthread_mutex_unlock(&g_convertersLock);
    return 1;
  }
  iconv(converter->handle, NULL, NULL, NULL, NULL);  // back to the initial shift state
  char* in = const_cast<char*>(text);
  size_t inLeft = count;
  char* out = area;
  size_t outLeft = size - 1;
  int result = 0;
  while (inLeft > 0) {
    if (iconv(converter->handle, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      result = 2;
      break;
    }
    if (errno != EILSEQ) break;  // EINVAL: a character cut by the end of the text
    if (outLeft == 0) {
      result = 2;
      break;
    }
    *out++ = '?';
    outLeft--;
    in++;
    inLeft--;
  }
  pthread_mutex_unlock(&g_convertersLock);
  *out = '\0';
  return result;
}

void ConvertTextRelease() {
  pthread_mutex_lock(&g_convertersLock);
  for (Converter& c : g_converters) {
    if (c.open) iconv_close(c.handle);
    c.open = false;
  }
  g_nextSlot = 0;
  pthread_mutex_unlock(&g_convertersLock);
}

bool HostTextIsUtf8() { return true; }

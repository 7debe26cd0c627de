// The index's area: texts from the start, one four-byte offset per item from the end, so
// neither part needs a capacity of its own and typical items fill the area whole.
#include "text/feed_index.h"

#include <cstring>

namespace {

const size_t kOffsetBytes = sizeof(uint32_t);

// The offset slot of item i (from 0), counted back from the area's end.
char* Slot(const FeedIndex* index, uint32_t i) {
  return index->area + index->size - kOffsetBytes * (static_cast<size_t>(i) + 1);
}

// Room between the texts and the offsets.
size_t Free(const FeedIndex* index) {
  size_t offsets = kOffsetBytes * static_cast<size_t>(index->count);
  return index->size - offsets - index->used;
}

}  // namespace

void FeedIndexReset(FeedIndex* index, char* area, size_t size, size_t reserve) {
  index->area = area;
  // Offsets beyond four bytes are never needed: an area stays far below 4 GB.
  index->size = size > UINT32_MAX ? UINT32_MAX : size;
  index->used = 0;
  index->count = 0;
  index->full = false;
  index->picture = index->size;
  index->reserve = reserve;
}

int FeedIndexAdd(FeedIndex* index, const char* title, const char* link) {
  if (index->full) return 1;
  size_t titleBytes = strlen(title) + 1;
  size_t linkBytes = strlen(link) + 1;
  if (Free(index) < titleBytes + linkBytes + kOffsetBytes + index->reserve) {
    index->full = true;
    return 1;
  }
  uint32_t offset = static_cast<uint32_t>(index->used);
  memcpy(index->area + index->used, title, titleBytes);
  memcpy(index->area + index->used + titleBytes, link, linkBytes);
  index->used += titleBytes + linkBytes;
  memcpy(Slot(index, index->count), &offset, kOffsetBytes);
  index->count++;
  return 0;
}

int FeedIndexSetPicture(FeedIndex* index, const char* address) {
  size_t bytes = strlen(address) + 1;
  if (Free(index) < bytes) return 1;
  memcpy(index->area + index->used, address, bytes);
  index->picture = index->used;
  index->used += bytes;
  return 0;
}

bool FeedIndexGet(const FeedIndex* index, int n, const char** title, const char** link) {
  if (n < 1 || static_cast<uint32_t>(n) > index->count) return false;
  uint32_t offset;
  memcpy(&offset, Slot(index, static_cast<uint32_t>(n - 1)), kOffsetBytes);
  *title = index->area + offset;
  *link = *title + strlen(*title) + 1;
  return true;
}

const char* FeedIndexPicture(const FeedIndex* index) {
  return index->picture < index->size ? index->area + index->picture : NULL;
}

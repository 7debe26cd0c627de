// The index's area: texts from the start, one four-byte offset per item from the end, so
// neither part needs a capacity of its own and typical items fill the area whole.
#include "text/feed_index.h"

#include <cstring>

namespace {

const size_t kOffsetBytes = sizeof(uint32_t);
const uint32_t kDated = 0x80000000u;  // an offset's top bit: the item's date follows its link
const size_t kDateBytes = sizeof(int64_t);

// The offset slot of item i (from 0), counted back from the area's end.
char* Slot(const FeedIndex* index, uint32_t i) {
  return index->area + index->size - kOffsetBytes * (static_cast<size_t>(i) + 1);
}

// Room between the texts and the offsets.
size_t Free(const FeedIndex* index) {
  size_t offsets = kOffsetBytes * static_cast<size_t>(index->count);
  return index->size - offsets - index->used;
}

// The offset of item n (from 1, within the count) and whether it is dated.
uint32_t OffsetOf(const FeedIndex* index, int n, bool* dated) {
  uint32_t offset;
  memcpy(&offset, Slot(index, static_cast<uint32_t>(n - 1)), kOffsetBytes);
  *dated = (offset & kDated) != 0;
  return offset & ~kDated;
}

// Adds an item, dated when date is not NULL.
int Add(FeedIndex* index, const char* title, const char* link, const int64_t* date) {
  if (index->full) return 1;
  size_t titleBytes = strlen(title) + 1;
  size_t linkBytes = strlen(link) + 1;
  size_t dateBytes = date != NULL ? kDateBytes : 0;
  if (Free(index) < titleBytes + linkBytes + dateBytes + kOffsetBytes + index->reserve) {
    index->full = true;
    return 1;
  }
  uint32_t offset = static_cast<uint32_t>(index->used);
  memcpy(index->area + index->used, title, titleBytes);
  memcpy(index->area + index->used + titleBytes, link, linkBytes);
  if (date != NULL) {
    memcpy(index->area + index->used + titleBytes + linkBytes, date, kDateBytes);
    offset |= kDated;
  }
  index->used += titleBytes + linkBytes + dateBytes;
  memcpy(Slot(index, index->count), &offset, kOffsetBytes);
  index->count++;
  return 0;
}

}  // namespace

void FeedIndexReset(FeedIndex* index, char* area, size_t size, size_t reserve) {
  index->area = area;
  // Offsets beyond 31 bits are never needed (the top one marks a date): an area stays far
  // below 2 GB.
  index->size = size > INT32_MAX ? INT32_MAX : size;
  index->used = 0;
  index->count = 0;
  index->full = false;
  index->picture = index->size;
  index->reserve = reserve;
}

int FeedIndexAdd(FeedIndex* index, const char* title, const char* link) {
  return Add(index, title, link, NULL);
}

int FeedIndexAddDated(FeedIndex* index, const char* title, const char* link, int64_t date) {
  return Add(index, title, link, &date);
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
  bool dated;
  *title = index->area + OffsetOf(index, n, &dated);
  *link = *title + strlen(*title) + 1;
  return true;
}

bool FeedIndexDate(const FeedIndex* index, int n, int64_t* date) {
  if (n < 1 || static_cast<uint32_t>(n) > index->count) return false;
  bool dated;
  const char* title = index->area + OffsetOf(index, n, &dated);
  if (!dated) return false;
  const char* link = title + strlen(title) + 1;
  memcpy(date, link + strlen(link) + 1, kDateBytes);
  return true;
}

const char* FeedIndexPicture(const FeedIndex* index) {
  return index->picture < index->size ? index->area + index->picture : NULL;
}

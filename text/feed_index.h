// The headlines of one copy of a feed, each item's clean title and link (and its date, when it
// has one) and the feed's picture address, kept in one fixed area: made once when a copy is read, so that headline n costs the
// same whatever n is. Pure functions over the area; nothing is allocated here.
#pragma once

#include <cstddef>
#include <cstdint>

// An index over an area of its owner's: the texts grow from the area's start, the items'
// offsets (four bytes each) from its end. A dated item's date (eight bytes) follows its link.
struct FeedIndex {
  char* area;        // the fixed area
  size_t size;       // its bytes
  size_t used;       // bytes of texts from the start
  uint32_t count;    // items held
  bool full;         // an item did not fit: it and every item after it are not held
  size_t picture;    // offset of the picture address; size when there is none
  size_t reserve;    // bytes at the end of the texts' room that items leave to the picture
};

// Empties index over area (size bytes), of which items leave reserve bytes to the picture.
void FeedIndexReset(FeedIndex* index, char* area, size_t size, size_t reserve);

// Adds an item: its title and its link, terminated texts. Returns 0, or 1 when it did not fit;
// the index is then full and adds nothing more.
int FeedIndexAdd(FeedIndex* index, const char* title, const char* link);

// Adds an item as FeedIndexAdd does, with its date in seconds since 1970-01-01 00:00 UTC.
int FeedIndexAddDated(FeedIndex* index, const char* title, const char* link, int64_t date);

// Sets *date to headline n's date. Returns false when the index holds fewer than n items, n < 1,
// or item n has no date.
bool FeedIndexDate(const FeedIndex* index, int n, int64_t* date);

// Keeps address as the feed's picture. Returns 0, or 1 when it did not fit (no picture then).
int FeedIndexSetPicture(FeedIndex* index, const char* address);

// Sets *title and *link to headline n (counting from 1). Returns false when the index holds
// fewer than n items or n < 1.
bool FeedIndexGet(const FeedIndex* index, int n, const char** title, const char** link);

// The picture address, or NULL when the index holds none.
const char* FeedIndexPicture(const FeedIndex* index);

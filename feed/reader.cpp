// A reading's record, made and released for whichever reading a state uses.
#include "feed/reader.h"

#include <cstring>
#include <new>

void* ReaderRecordCreate(const FeedReader* reader, size_t window) {
  if (reader->recordSize == 0) return NULL;
  void* record = ::operator new(reader->recordSize, std::nothrow);
  if (record == NULL) return NULL;
  memset(record, 0, reader->recordSize);
  // A record half made is still one the reading's functions read safely; it finds no items.
  reader->prepare(record, window);
  return record;
}

void ReaderRecordRelease(const FeedReader* reader, void* record) {
  if (record == NULL) return;
  if (reader->release != NULL) reader->release(record);
  ::operator delete(record);
}

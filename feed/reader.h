// Reading a feed's loaded copy: one interface, with the plain reading (a text search for the
// tags, the fixed entity set decoded) and the modern reading (every item and Atom entry, clean
// text in the host's encoding) as its two implementations. Which one reads is chosen once, at
// load; nothing else asks which it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "cache/cache.h"
#include "text/feed_index.h"

// Capacities, terminator included.
const size_t kTitleCapacity = 256;
const size_t kLinkCapacity = 2084;
const size_t kModernWindow = kLargestCopy; // FeedWindow's default for the modern reading: every
                                          // byte a download may bring
const size_t kPieceCapacity = 262144;     // modern: the piece of a copy in hand while it is read
const size_t kIndexCapacity = 655360;     // modern: the headlines of one copy, clean
const size_t kCharsetCapacity = 40;       // the longest character set name kept
const size_t kElementCapacity = 8192;     // one element's text: a title or link three times over,
                                          // as a single-byte encoding grows into UTF-8
const size_t kXmlBaseCapacity = 2340;     // one xml:base, clean

// A headline as a reader finds it: its title and its link, each a text or a message.
struct HeadlineParts {
  TickerError titleError;      // kNone when title holds the title
  char title[kTitleCapacity];  // the title; empty when there is no such headline
  TickerError linkError;       // kNone when link holds the link
  char link[kLinkCapacity];    // the link; empty when the headline has none
};

// A reading of copies. Its functions take the copy the store holds (loadedPath names it); a
// reading in pieces reads the rest of the file itself, the store's cacheText serving as the
// piece in hand, so after a look cacheText need not hold the copy's start. Whatever a reading
// keeps between calls lives in a record of its own, recordSize bytes that only its own file
// knows the form of, made once per state (ReaderRecordCreate) and handed to every function: two
// states never share a byte of it, so a report and a data call may read at the same time.
struct FeedReader {
  size_t window;      // FeedWindow's default: bytes of a copy that are read, terminator included
  size_t piece;       // the most of a copy the store holds at once; 0: the whole window
  bool conditional;   // refreshes ask for a compressed body, conditional on the copy's validators
  size_t recordSize;  // bytes of the reading's record; 0 when it keeps nothing
  // Makes the record (recordSize bytes, zero) for copies read up to window bytes. Returns 0, or
  // 1 when memory is short (the reading then finds nothing in a copy that needs it).
  int (*prepare)(void* record, size_t window);
  // Releases what prepare made; the record's own bytes are the caller's. NULL: nothing to do.
  void (*release)(void* record);
  // Finds headline n (counting from 1) of the copy loaded in store, downloaded from
  // feedAddress (which a relative link is resolved against). record may be NULL when
  // recordSize is 0 or it could not be made.
  void (*headline)(void* record, CacheStore* store, const char* feedAddress, int n,
                   HeadlineParts* headline);
  // Writes into area the address of the picture of the copy loaded in store, the empty text
  // when it names none. Returns kNone, or the message that stands for the address.
  TickerError (*picture)(void* record, CacheStore* store, const char* feedAddress, char* area,
                         size_t size);
  // Finishes the answer "title%llink" in place; NULL when there is nothing to finish.
  void (*finishAnswer)(char* answer);
  // Sets *date to the date of item n (counting from 1) of the copy loaded in store, in seconds
  // since 1970-01-01 00:00 UTC. Returns 1 when it has one, 0 when it has none (or one that
  // cannot be read), -1 when there is no item n. NULL: the reading keeps no dates.
  int (*date)(void* record, CacheStore* store, const char* feedAddress, int n, int64_t* date);
};

// The plain reading: "<title>", "<link>" and "<url>" found by text search, entities decoded
// over the whole answer.
extern const FeedReader kPlainReader;

// The modern reading: the n-th item (Atom entry, JSON Feed item) with something to show, title
// and link as clean text in the host's encoding, from an index made once per load of a copy;
// the picture is the channel's image url, else Atom's logo, else its icon (a JSON Feed's icon,
// else its favicon). The store holds a piece of the copy at a time.
extern const FeedReader kModernReader;

// Makes reader's record for copies read up to window bytes: NULL when the reading keeps none,
// or when memory is short (the reading then finds nothing in a copy that needs it).
void* ReaderRecordCreate(const FeedReader* reader, size_t window);

// Releases a record from ReaderRecordCreate with the reader that made it. No operation for NULL.
void ReaderRecordRelease(const FeedReader* reader, void* record);

// Lookups over a whole feed text or a cached copy that the suites, the benchmarks and the fuzz
// targets use where one answer is all they need, or hold the module's readings against: the
// module itself reads a copy in pieces into its index (feed/reader.h), and carries none of them.
#pragma once

#include <cstddef>
#include <string>

#include "cache/cache.h"
#include "text/items.h"

// What a search for headline n found.
enum class ItemFound {
  kFound = 0,    // *item is headline n
  kTooFew = 1,   // fewer than n items qualify, or n < 1
  kNoItems = 2   // the text holds no item at all (for XML: neither an item nor an entry)
};

// Finds headline n of text, walking the whole text: the n-th complete <item>/<item ...>
// element that shows something (ShowsSomething, its title and link as ItemScanNext reads
// them), or, when the text holds no item, the n-th such <entry>/<entry ...>. scratch and clean
// (their sizes) hold the trial cleaning of each title, which looks at its first
// scratchSize - 1 bytes at most. Returns kFound with *item set, its spans in text.
ItemFound FindFeedItem(const char* text, int n, FeedItem* item, char* scratch,
                       size_t scratchSize, char* clean, size_t cleanSize);

// Finds the feed's picture address in the whole text: the url inside the first <image> element
// that has one, else the first <logo>, else the first <icon>. Returns 0 with the raw span in
// *address and *length, 1 when there is none.
int FindFeedPicture(const char* text, const char** address, size_t* length);

// Finds headline n of a JSON Feed text as JsonScanNext reads its items, through one buffer that
// holds the whole text, tokens (tokenCount tokens) for each item. Returns kFound with *item
// set, its spans in text; kNoItems when the text holds no "items" array.
ItemFound FindJsonFeedItem(const char* text, int n, void* tokens, unsigned tokenCount,
                           FeedItem* item, char* scratch, size_t scratchSize, char* clean,
                           size_t cleanSize);

// The JSON Feed's picture as the scan finds it: the raw content of its "icon" string, else its
// "favicon". Returns 0 with it in *address, 1 when there is none.
int FindJsonFeedPicture(const char* text, std::string* address);

// The element of the cached feed at path: the content of the n-th openTag up to the next
// closeTag (see FindElement) in area. Returns kNone, or kCacheOpen, kCacheEmpty, kCacheRead
// when the copy cannot be loaded, kIncompatibleStream when itemsOnly and the copy holds no item,
// kParseError when that opening tag is not closed (area then empty).
TickerError ExtractElement(CacheStore* store, const char* path, const char* openTag,
                           const char* closeTag, int n, bool itemsOnly, char* area, size_t size);

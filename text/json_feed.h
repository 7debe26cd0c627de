// Reading JSON Feed (versions 1 and 1.1) as the modern reader reads RSS and Atom: headline n
// is the n-th item with a title or a text, the link its url, the picture the feed's icon.
// Pure functions over a terminated text; the items are tokenised one at a time into a token
// area the caller made once, so nothing is allocated here.
#pragma once

#include <cstddef>

#include "text/items.h"

// Bytes one token takes: a token area of count tokens is count * JsonTokenBytes() bytes,
// aligned as operator new aligns.
size_t JsonTokenBytes();

// True when text (after white space and a UTF-8 byte-order mark) is a JSON object with a member
// "version" whose value is a JSON Feed version 1 address ("https://jsonfeed.org/version/1",
// "https://jsonfeed.org/version/1.1", or the same over http).
bool IsJsonFeed(const char* text);

// One reading of a JSON Feed copy in pieces, through a buffer of its owner's: its items one
// after another and its picture, whatever the size of the copy.
struct JsonScan {
  ByteSource source;
  char* buffer;        // the piece of the copy in hand, terminated
  size_t capacity;     // its bytes, terminator included
  size_t filled;       // bytes of the copy in it
  const char* next;    // where the walk goes on in it
  bool ended;          // the source has given everything
  int phase;           // 0 the feed's members before its items, 1 the items, 2 members after, 3 done
  bool seen;           // the feed has an "items" array
  bool skipping;       // inside an item longer than the buffer, looking for its end
  int carry;           // a byte read ahead of the buffer, -1 for none
  size_t depth;        // brackets open while skipping
  bool inString;       // the skip is inside a string
  bool escaped;        // the skip's last byte was a backslash in a string
  void* tokens;        // one item's tokens
  unsigned tokenCount;
  char picture[2084];  // the picture address met so far, raw
  int pictureRank;     // 0 none, 1 the favicon, 2 the icon
};

// Starts reading a JSON Feed as ItemScanStart does, tokens (tokenCount of them) for each item.
void JsonScanStart(JsonScan* scan, ByteSource source, char* buffer, size_t capacity,
                   size_t filled, void* tokens, unsigned tokenCount);

// Reads on to the next item with something to show: the next element of the feed's "items"
// that is an object whose "title" string cleans to a non-empty text, or when it cleans to
// nothing whose "content_text", else "summary", else "content_html" does; the link is its
// "url", else its "external_url". Spans are a string's raw content (kMarkupJsonText or
// kMarkupJsonHtml); no xml:base. The tokens hold one item's tokens: of an item with more
// tokens than that, the members before the overflow are read. True with *item set (spans in
// the buffer until the next call), false at the end of the copy. An item cut short by the end
// counts for nothing; one longer than the buffer is read as far as the buffer holds it. The
// members of the feed before its items must lie in the first piece. The picture (in the scan)
// is the raw content of the feed's "icon" string, else its "favicon".
bool JsonScanNext(JsonScan* scan, FeedItem* item, char* scratch, size_t scratchSize, char* clean,
                  size_t cleanSize);

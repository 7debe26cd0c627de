// Reading a feed's items the way feeds are published today: every item of the text (RSS 0.9x,
// 1.0/RDF and 2.0 items, or Atom entries), each item's own title and link. Pure functions over
// a terminated text; nothing is copied or decoded here (see text/clean.h).
#pragma once

#include <cstddef>

#include "text/clean.h"

// One item as found: spans of the feed's text, still raw.
struct FeedItem {
  const char* title;   // content of the item's title element
  size_t titleLength;
  TextMarkup titleMarkup;  // declared by the title's type (Atom), guessed for RSS
  bool titleFromText;      // no title: title is the item's text (description, summary, content)
  const char* text;        // content of the item's description, else content:encoded (RSS),
  size_t textLength;       // or summary, else content (Atom); 0 when it has none
  TextMarkup textMarkup;
  const char* link;    // the link element's text, or the href of an Atom entry's link
  size_t linkLength;   // 0 when the item has no link
  // The xml:base attributes a relative link is resolved against, innermost last; raw spans,
  // length 0 when absent.
  const char* feedBase;  // the root element's
  size_t feedBaseLength;
  const char* itemBase;  // the item's
  size_t itemBaseLength;
  const char* linkBase;  // the link element's
  size_t linkBaseLength;
  const char* date;    // the text of the item's date: RSS's pubDate, else its dc:date; Atom's
                       // published, else updated (Atom 0.3: issued, else modified); JSON Feed's
                       // date_published, else date_modified
  size_t dateLength;   // 0 when it has none
};

// A source of a copy's bytes, read from where it stands, in order.
struct ByteSource {
  // Reads up to size bytes into area. Returns the count; 0 at the end, or when reading fails.
  size_t (*read)(void* context, char* area, size_t size);
  void* context;
};

// Drops the first keep of the filled bytes of buffer (capacity bytes, terminator included),
// moves the rest to its front and fills it up from source, terminated; *ended is set once the
// source has given everything, or a NUL byte came, which ends a copy, or when the buffer has no
// room for a byte.
void RefillPiece(ByteSource* source, char* buffer, size_t capacity, size_t* filled, size_t keep,
                 bool* ended);

// RefillPiece for a reading that may hold one byte read ahead in *carry (-1 for none): that
// byte goes in first, after the bytes kept.
void RefillPieceCarrying(ByteSource* source, char* buffer, size_t capacity, size_t* filled,
                         size_t keep, bool* ended, int* carry);

// Tells whether a full buffer holds the end of the copy: reads one byte ahead into *carry.
// Returns true (and sets *ended) when the source has nothing more, or a NUL byte came.
bool PeekPiece(ByteSource* source, bool* ended, int* carry);

const size_t kScanAddressCapacity = 2084;  // the longest raw xml:base or picture address kept

// One reading of a copy in pieces, through a buffer of its owner's: the items of one kind, one
// after another, and the feed's picture, whatever the size of the copy.
struct ItemScan {
  ByteSource source;
  char* buffer;         // the piece of the copy in hand, terminated
  size_t capacity;      // its bytes, terminator included
  size_t filled;        // bytes of the copy in it
  const char* next;     // where the walk goes on in it
  bool ended;           // the source has given everything (a NUL byte ends a copy too)
  bool finished;        // the walk has reached the end: the last piece's pictures are in
  const char* kind;     // "item" or "entry"
  bool seen;            // an element of that kind was met
  bool skipping;        // inside an item longer than the buffer, looking for its end
  int carry;            // a byte read ahead of the buffer, -1 for none
  char feedBase[kScanAddressCapacity];  // the root element's xml:base, raw
  size_t feedBaseLength;
  char picture[kScanAddressCapacity];   // the best picture address met so far, raw
  int pictureRank;      // 0 none, 1 an icon, 2 a logo, 3 an image's url (the last word)
};

// Starts reading the elements called kind ("item" or "entry") through buffer (capacity bytes),
// of which the first filled already hold the copy's first bytes, the rest to come from source.
void ItemScanStart(ItemScan* scan, ByteSource source, char* buffer, size_t capacity,
                   size_t filled, const char* kind);

// Reads on to the next complete element of the scan's kind: true with *item set (its spans lie
// in the buffer until the next call; feedBase in the scan), false at the end of the copy. An
// element cut short by the end counts for nothing; one longer than the buffer is read as far as
// the buffer holds it, then its end is looked for. The title is the item's first title element
// outside a nested source; the text its first description, else its content:encoded (RSS,
// read as HTML), or its first summary, else content (Atom, as their type says); the link is the
// text of its first link element, or for an Atom entry the href of its first link whose rel is
// absent or "alternate", or for an RSS item without a link its guid when that is a permalink
// (isPermaLink absent or "true") and an http or https address, for an Atom entry without one
// its id when that is an http or https address. Items are not cleaned or judged here (see
// ShowsSomething).
bool ItemScanNext(ItemScan* scan, FeedItem* item);

// True when text (terminated) holds a start tag of an element called kind (<kind> or
// <kind ...>, not <kind/>) outside CDATA sections, comments and processing instructions: what
// a walk of kind's elements, over text as a whole copy, meets.
bool HoldsElement(const char* text, const char* kind);

// Cleans item's title into clean (cleanSize bytes, scratch as for CleanText); when that is
// empty, the item's text stands for the title (titleFromText set, title spans replaced) and is
// cleaned instead. Returns true when the item has something to show.
bool ShowsSomething(FeedItem* item, char* scratch, size_t scratchSize, char* clean,
                    size_t cleanSize);

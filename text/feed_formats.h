// The formats of feed that the modern reading reads, one row each: how a copy of the format is
// recognised from its first bytes, how its items are walked in pieces, and how their text is
// cleaned. The reading runs the row that matches a copy; a new format is a walk of its own in
// text/ and one row here. Pure functions over bytes: the walks work in an area of the reader's.
#pragma once

#include <cstddef>

#include "text/clean.h"
#include "text/items.h"
#include "text/wide.h"

// The formats, as the reading and its report name them.
enum class FeedFormat {
  kNone = 0,      // none of them: the copy holds nothing the modern reading reads
  kJsonFeed = 1,  // JSON Feed 1 and 1.1: the objects of its "items" array
  kRss = 2,       // RSS 0.9x, 1.0 (RDF) and 2.0: its <item> elements
  kAtom = 3       // Atom: its <entry> elements
};

// What a copy's first bytes say of a format.
enum class FormatMatch {
  kNo = 0,     // the copy is not of this format
  kMaybe = 1,  // it is when its walk meets one of the format's elements; when the walk meets
               // none, the next row that does not say kNo reads the copy again from its start
  kYes = 2     // it is, whatever its walk meets: no later row reads it
};

// Where the character set of a copy's text is learnt.
enum class FormatCharset {
  kDeclared = 0,  // as FeedCharset finds it, and from the bytes when nothing declares one
  kUtf8 = 1       // UTF-8, by the format's own definition
};

const unsigned kJsonTokens = 4096;  // tokens of one JSON Feed item read (about 80 KB)

// One format.
struct FeedFormatRow {
  FeedFormat format;   // which it is
  const char* name;    // for people: "RSS", "Atom", "JSON Feed"
  const char* element; // what one of its items is: the element its walk looks for ("item",
                       // "entry"), or the member holding them ("items")
  // What the copy whose first bytes are [text, text + length) (terminated), in form, is.
  FormatMatch (*recognises)(const char* text, size_t length, WideForm form);
  // For a row that may say kMaybe: true when text (terminated), taken as a whole copy, holds
  // one of the elements its walk meets.
  bool (*holds)(const char* text);
  FormatCharset charset;     // where its copy's character set is learnt
  CleanRule utf8TitleRule;   // how an item's title is cleaned from a copy read as UTF-8; from
                             // any other, kCleanPlain
  TextMarkup addressMarkup;  // what markup an item's link and the picture's address may hold
  TextMarkup dateMarkup;     // what markup an item's date may hold (its element the walk reads:
                             // pubDate or dc:date, published or updated, date_published)
  // Bytes of the walk's area (aligned as operator new aligns), its scan and what it works in.
  size_t (*walkBytes)();
  // Starts the walk of the row's items in walk (walkBytes() bytes) through buffer (capacity
  // bytes, terminator included), of which the first filled hold the copy's first bytes, the
  // rest to come from source.
  void (*start)(void* walk, const FeedFormatRow* row, ByteSource source, char* buffer,
                size_t capacity, size_t filled);
  // Reads on to the next item with something to show (its title, else its text, cleans to a
  // non-empty text, tried in scratch and clean as ShowsSomething does): true with *item set,
  // its spans in the buffer until the next call; false at the end of the copy. An item's
  // title, text and link (and its other facts the index may keep) are read here, the way the
  // format names them.
  bool (*next)(void* walk, FeedItem* item, char* scratch, size_t scratchSize, char* clean,
               size_t cleanSize);
  // True when the walk has met one of the format's elements (for JSON Feed, its "items").
  bool (*met)(const void* walk);
  // The picture's raw address the walk met (addressMarkup), once next has answered false; NULL
  // when it met none.
  const char* (*picture)(const void* walk);
};

const size_t kFeedFormatCount = 3;  // rows of the table

// The formats in the order a copy is tried against them: JSON Feed, then the XML formats
// sharing one walker, RSS before Atom (a copy of entries that holds an item reads its items).
extern const FeedFormatRow kFeedFormats[kFeedFormatCount];

// Writes into rows the rows that may read the copy whose first bytes are [text, text + length)
// (terminated), in form: in the table's order, those that do not say kNo, up to the first that
// says kYes. Returns their count (at most kFeedFormatCount), and each one's answer in matches.
size_t FeedFormatsFor(const char* text, size_t length, WideForm form,
                      const FeedFormatRow** rows, FormatMatch* matches);

// The format the modern reading reads the copy [text, text + length) (terminated) as, were it
// the whole copy: the first row that says kYes or, saying kMaybe, holds one of its elements.
// kNone when none does (the reading then answers that the copy holds no item), and for a copy
// in 16 or 32-bit units, whose text only the reading converts.
FeedFormat ModernFormatOf(const char* text, size_t length);

// The most bytes the walk of any row takes.
size_t LargestWalkBytes();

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
};

// Finds headline n of text: the n-th complete <item>/<item ...> element whose title, or when
// that cleans to nothing its text, cleans to a non-empty text, or, when the text holds no item,
// the n-th such <entry>/<entry ...>. The title is the item's first title element outside a
// nested source; the text its first description (RSS), else summary, else content (Atom); the
// link is the text of its first link element, or for an Atom entry the href of its first link
// whose rel is absent or "alternate", or for an RSS item without a link its guid when that is a
// permalink (isPermaLink absent or "true") and an http or https address. scratch and clean
// (their sizes) hold the trial cleaning of each title, which looks at its first scratchSize - 1
// bytes at most. Returns 0 with *item set, 1 when fewer than n items qualify or n < 1, 2 when
// there is neither an item nor an entry.
int FindFeedItem(const char* text, int n, FeedItem* item, char* scratch, size_t scratchSize,
                 char* clean, size_t cleanSize);

// Finds the feed's picture address: the url inside the first <image> element that has one,
// else the first <logo>, else the first <icon>. Returns 0 with the raw span in *address and
// *length, 1 when there is none.
int FindFeedPicture(const char* text, const char** address, size_t* length);

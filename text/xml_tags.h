// The tag reader the item walks of text/items.cpp are made of, for the walks over a whole text
// that the tests hold the piece scan against.
#pragma once

#include <cstddef>

#include "text/items.h"

// One element tag of a feed's text.
struct Tag {
  const char* start;  // its '<'
  const char* after;  // just after its '>'
  const char* name;
  size_t nameLength;
  bool closing;      // </name>
  bool selfClosing;  // <name/>
};

// The next element tag at or after p. False when there is none, or the text ends inside one
// (or inside a CDATA section, comment or processing instruction): then *stuck, when given, is
// left at its '<'; it is NULL when no '<' follows.
bool NextTag(const char* p, Tag* tag, const char** stuck = NULL);

// True when tag's name is the length bytes of name.
bool Named(const Tag& tag, const char* name, size_t length);

// What ReadItemBody makes of a title that the end of the text cuts.
enum class CutTitle {
  kDropped = 0,  // the item is read as having no title
  kTaken = 1     // the title stands up to the cut
};

// Reads the body of an item whose start tag is open (kind its name, atom for "entry") into
// *item, up to its closing tag, after which *after is left. Returns true when the item is
// complete; false when the text ends first, with *item holding what was found before (and a
// title the end cuts, as cutTitle says).
bool ReadItemBody(const Tag& open, const char* kind, const char* feedBase, size_t feedBaseLength,
                  CutTitle cutTitle, FeedItem* item, const char** after);

// The xml:base of the text's root element, if its first tag has one: the raw span in *base and
// *length, else NULL and 0.
void RootBase(const char* text, const char** base, size_t* length);

// The picture candidates of text: the url of the first <image> that has one (ranked 3), else
// the first <logo> (2) and the first <icon> (1). Fills spans[rank] and lengths[rank]; a rank
// without a candidate keeps a NULL span.
void PictureCandidates(const char* text, const char** spans, size_t* lengths);

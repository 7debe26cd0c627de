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

// Finds headline n of a JSON Feed text, as FindFeedItem does for XML: the n-th element of the
// feed's "items" that is an object whose "title" string cleans to a non-empty text, or when it
// cleans to nothing whose "content_text", else "summary", else "content_html" does; the link
// is its "url", else its "external_url". Spans are a string's raw content (kMarkupJsonText or
// kMarkupJsonHtml); no xml:base. tokens (tokenCount tokens) holds one item's tokens: of an
// item with more tokens than that, the members before the overflow are read. Returns 0 with
// *item set, 1 when fewer than n items qualify or n < 1, 2 when the text holds no "items" array.
int FindJsonFeedItem(const char* text, int n, void* tokens, unsigned tokenCount, FeedItem* item,
                     char* scratch, size_t scratchSize, char* clean, size_t cleanSize);

// Finds the JSON Feed's picture: the raw content of its "icon" string, else its "favicon".
// Returns 0 with the span (kMarkupJsonText) in *address and *length, 1 when there is none.
int FindJsonFeedPicture(const char* text, const char** address, size_t* length);

// The rule that ties freshness, downloading and extraction together.
#pragma once

#include "plugin/ticker_state.h"

// Refreshes feed k's cached copy when it is stale or missing, then answers the element (see
// ExtractElement) in ts->ResultText. A missing copy that cannot be fetched answers the fetch's
// failure text; a stale one that cannot be refreshed is read as it is.
const char* FeedElement(TickerState* ts, int k, const char* openTag, const char* closeTag,
                        int n, bool itemsOnly);

// The modern reading (ModernFeeds 1) of headline n of feed k, refreshed by the same rule:
// "title%llink" from the n-th item (or Atom entry) with a non-empty title, both as clean text in
// the host's encoding; the empty text when there is no such item; a message in place of title
// and link alike when the copy cannot be had or holds neither items nor entries. In ResultText.
const char* FeedHeadline(TickerState* ts, int k, int n);

// The modern reading of feed k's picture address (the channel's image url, else Atom's logo,
// else its icon), clean; the empty text when there is none, or a message. In ResultText.
const char* FeedPicture(TickerState* ts, int k);

// True when text is one of the messages a lookup answers in place of an element.
bool IsLookupMessage(const char* text);

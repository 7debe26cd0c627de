// The rule that ties freshness, downloading and extraction together.
#pragma once

#include "plugin/ticker_state.h"

// Refreshes feed k's cached copy when it is stale or missing, then answers the element (see
// ExtractElement) in ts->ResultText. A missing copy that cannot be fetched answers the fetch's
// failure text; a stale one that cannot be refreshed is read as it is.
const char* FeedElement(TickerState* ts, int k, const char* openTag, const char* closeTag,
                        int n, bool itemsOnly);

// True when text is one of the messages a lookup answers in place of an element.
bool IsLookupMessage(const char* text);

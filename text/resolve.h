// Relative addresses made absolute, as a reader opens a feed's links: RFC 3986's reference
// resolution (section 5.2), a pure function over terminated texts.
#pragma once

#include <cstddef>

// Writes into area (size bytes, always terminated) the target of reference resolved against
// base: a reference with a scheme stands for itself; otherwise scheme, authority, path and
// query come from base as RFC 3986 section 5.2.2 says, and the dot segments of the path are
// removed (5.2.4). An empty reference is the empty text, not the base; a base without a scheme
// leaves the reference as it is. Returns 0, or 1 when the target did not fit (area then holds
// the reference as it is, or the empty text when that does not fit either).
int ResolveAddress(const char* base, const char* reference, char* area, size_t size);

// True when text starts with a scheme ("http:", "mailto:", ...): an absolute address.
bool HasScheme(const char* text);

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

// Writes into area (size bytes, always terminated) the address text with the characters an
// address may not hold percent-encoded as browsers encode them (UTF-8 bytes, upper-case hex):
// space, '"', '<', '>', '`', '{', '}', '|', '\', '^' and every byte beyond ASCII; '%' and the
// rest stand. Returns 0; 1 when it did not fit (cut before an escape that does not fit); 2,
// with area empty, when text holds a control character (C0, DEL, or C1 written in UTF-8),
// which no reader could open.
int EncodeAddress(const char* text, char* area, size_t size);

// Feed copies in UTF-16 or UTF-32: the form told by the first bytes, as XML's own detection
// tells it, and the copy's UTF-8 form for the modern reader. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the UTF-8 form of the code point c (at most U+10FFFF) into out, which holds at least
// 4 bytes, unterminated. Returns its length in bytes.
size_t EncodeUtf8(uint32_t c, char* out);

// The code units of a copy.
enum WideForm {
  kNarrow = 0,   // one byte per character for '<' and '?': UTF-8 or an 8-bit character set
  kUtf16Le = 1,
  kUtf16Be = 2,
  kUtf32Le = 3,
  kUtf32Be = 4
};

// The form of the copy [bytes, bytes + length): UTF-32 or UTF-16 after its byte-order mark, or
// without one when the copy begins with '<' or "<?" in that form; else kNarrow (a UTF-8
// byte-order mark included). Sets *markLength to the length of the byte-order mark (0 without).
WideForm DetectWideForm(const char* bytes, size_t length, size_t* markLength);

// The character set name of a wide form ("UTF-16LE", ...), or "UTF-8" for kNarrow.
const char* WideFormName(WideForm form);

// Writes into area (size bytes, always terminated) the UTF-8 form of the code units
// [bytes, bytes + count) in form (not kNarrow). A unit that is no character (a surrogate
// without its partner, a UTF-32 value beyond U+10FFFF) and U+0000 become U+FFFD, and reading
// goes on with the next unit; a unit cut by the end is dropped. Returns 0, or 1 when area was
// too small (cut at a character's end).
int WideToUtf8(const char* bytes, size_t count, WideForm form, char* area, size_t size);

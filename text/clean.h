// Clean text out of a feed element's raw content, the way a reader of the feed sees it:
// CDATA sections taken literally, character references decoded, markup removed, white space
// folded. Pure functions over bytes; the text is UTF-8 by the time it is cleaned.
#pragma once

#include <cstddef>

// What markup a text may hold beyond XML's own.
enum TextMarkup {
  kMarkupText = 0,   // plain text: what XML decoding leaves is the text
  kMarkupHtml = 1,   // declared HTML: decoding reveals markup and references to remove in turn
  kMarkupGuess = 2,  // undeclared (RSS): HTML when the decoded text reads as escaped HTML
  kMarkupJsonText = 3,  // a JSON string's content (escapes undone), plain text as it stands
  kMarkupJsonHtml = 4   // a JSON string's content holding HTML (JSON Feed's content_html)
};

// Decodes the character reference that starts at text ('&') and ends before end: a decimal or
// hexadecimal reference or one of HTML's named references (XML's five among them), closed by
// ';'. Writes its UTF-8 bytes into out (room for 8 bytes) and *outLength, and returns the
// length of the reference, or 0 when text starts no reference known here (it then stands as it
// is). A reference to 0, to a surrogate or beyond U+10FFFF reads as U+FFFD; one to 128..159
// reads as the windows-1252 character it stands for in HTML.
size_t DecodeReference(const char* text, const char* end, char* out, size_t* outLength);

// Writes into area (size bytes, always terminated) the clean text of the element content
// [text, text + length): CDATA sections literal, comments, processing instructions and tags
// removed (once a '<' finds no '>', it and every later '<' stand), references decoded, every run of white space one space and none at either end, and
// every control character (C0 but white space, DEL, C1) and bidirectional embedding, override
// and isolate (U+202A..U+202E, U+2066..U+2069), as a reference or as it stands, U+FFFD.
// For HTML, and for a guess when the decoded content reads as escaped HTML (a closing tag or a
// reference, and no tag but HTML's), the markup and references that decoding revealed are
// removed and decoded in turn. The JSON kinds have their string escapes undone first (\uXXXX
// and surrogate pairs included; \u0000 and a lone surrogate read as U+FFFD), and then only
// HTML's markup and references are removed and decoded, for kMarkupJsonHtml. scratch
// (scratchSize bytes) holds the first decoding. Returns 0, or 1 when the text was cut (always
// at the end of a character).
int CleanText(const char* text, size_t length, TextMarkup markup, char* scratch,
              size_t scratchSize, char* area, size_t size);

// What a cleaning does beyond CleanText's, for the use its text is put to.
enum CleanRule {
  kCleanPlain = 0,     // CleanText's cleaning alone
  kCleanMendUtf8 = 1,  // a title read from UTF-8: a decoded text whose every character is at
                       // most U+00FF and whose characters taken as bytes are UTF-8 is read as
                       // that UTF-8 (text encoded twice), and C1 shows as the windows-1252
                       // character it stands for (the five it leaves undefined stay U+FFFD)
  kCleanAddress = 2    // an address, read as browsers read one: tab, line feed and carriage
                       // return dropped, spaces kept but at either end; empty when a control
                       // character (C0 but those, DEL, C1) or a bidirectional control stood in
                       // it, else percent-encoded as EncodeAddress does
};

// CleanText with rule (a CleanRule) applied. Returns as CleanText does.
int CleanTextAs(const char* text, size_t length, TextMarkup markup, int rule, char* scratch,
                size_t scratchSize, char* area, size_t size);

// CleanTextAs in one pass for the texts most titles and links are, those no pass would change
// but the undoing of a JSON string's escapes: printable ASCII, words parted by single spaces,
// nothing that opens markup or a reference of markup's kind or that an address encodes under
// kCleanAddress; for the JSON kinds escapes of quotes, slashes and backslashes, and for
// kMarkupJsonText under kCleanPlain \uXXXX escapes (pairs included) of characters beyond U+009F
// that are no bidirectional controls. Writes the clean text into area (terminated) and returns
// its bytes, with *ascii telling whether they are all ASCII; returns -1 (area then holds
// anything) when the text is none of these or its clean text does not fit size bytes.
long CleanTextAtOnce(const char* text, size_t length, TextMarkup markup, int rule, char* area,
                     size_t size, bool* ascii);

// Writes into area (size bytes, always terminated) the content [text, text + length) of a JSON
// string with its escapes undone: the two-character escapes, \uXXXX and surrogate pairs; a
// lone surrogate and \u0000 read as U+FFFD, an escape that is none stands as written. Returns
// 0, or 1 when the text was cut (at the end of a character).
int DecodeJsonString(const char* text, size_t length, char* area, size_t size);

// True when the JSON string content [text, text + length), its escapes undone, is name.
bool JsonStringIs(const char* text, size_t length, const char* name);

// Writes into area the character set of the feed's text [text, text + length), terminated:
// UTF-16 or UTF-32 as its first bytes tell (see DetectWideForm), else the XML declaration's
// encoding ("windows-1252" for a declared ISO-8859-1 or US-ASCII, as readers of feeds take
// them; "UTF-8" for a declared UTF-16, UTF-32, UCS-2 or UCS-4, which bytes of one byte a
// character belie), else "UTF-8" (after a UTF-8 byte-order mark, or when nothing says and the
// bytes are UTF-8), else "windows-1252" (nothing says, and the bytes are no UTF-8). Labels
// compare without regard to case. Returns 0, or 1 when the declared name does not fit (area
// then holds "UTF-8").
int FeedCharset(const char* text, size_t length, char* area, size_t size);

// Fits the clean UTF-8 text in area (terminated) into size bytes, terminator included: a text
// that does not fit is cut at the end of its last word that leaves room for "…" (at a
// character's end when its first word alone is too long), and "…" is appended. Returns 0 when
// the text fitted as it was, 1 when it was cut.
int CutAtWord(char* area, size_t size);

// True when text (terminated) is UTF-8 throughout; a character cut short by its end passes.
bool IsUtf8Text(const char* text);

// True when the copy [text, text + length) says nothing of its character set: no byte-order
// mark, no wide form, no encoding in an XML declaration.
bool CharsetUndeclared(const char* text, size_t length);

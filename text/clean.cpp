// Character references, markup removal and white-space folding for the modern feed reader.
#include "text/clean.h"

#include <cstdint>
#include <cstring>

#include "base/bounded.h"
#include "base/html_references.h"
#include "base/utf8.h"
#include "text/resolve.h"
#include "text/wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// HTML's element names: a title whose tags are all among these may be escaped HTML.
const char* const kHtmlElements[] = {
    "a",      "abbr",   "acronym", "address", "article", "aside",  "b",       "big",    "blockquote",
    "br",     "center", "cite",    "code",    "dd",      "del",    "dfn",     "div",    "dl",
    "dt",     "em",     "figure",  "font",    "h1",      "h2",     "h3",      "h4",     "h5",
    "h6",     "hr",     "i",       "img",     "ins",     "kbd",    "li",      "mark",   "ol",
    "p",      "pre",    "q",       "s",       "samp",    "small",  "span",    "strike", "strong",
    "sub",    "sup",    "table",   "td",      "th",      "time",   "tr",      "tt",     "u",
    "ul",     "var"};

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; }

// Output with white-space folding and a cut that never splits a character.
struct Output {
  char* area;
  size_t size;  // capacity, terminator included
  size_t used;
  bool fold;          // the last pass: fold white space, replace control characters
  bool pendingSpace;  // white space seen since the last byte written
  bool cut;
  bool windows1252;   // the last pass shows C1 as the windows-1252 characters it stands for
  bool controlled;    // a control character was replaced
  bool address;       // the last pass of an address: tab, line feed and carriage return are
                      // dropped and spaces kept, as browsers read an address
};

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// How many bytes before c at the end of area[0, used) begin, with c, a character clean text
// never holds, else 0. C0 but the white space that folds and DEL stand alone (1, nothing
// before); C1 (U+0080..U+009F) and the bidirectional embeddings, overrides and isolates
// (U+202A..U+202E, U+2066..U+2069), which would reorder what follows, end in c and are told by
// the bytes already written, so that pieces that markup parted cannot join into one either.
size_t ControlStart(const char* area, size_t used, unsigned char c) {
  if (c < 0x20 || c == 0x7F) return 1;
  if (c < 0x80 || c > 0xBF) return 0;
  const unsigned char* end = reinterpret_cast<const unsigned char*>(area) + used;
  if (used >= 1 && end[-1] == 0xC2 && c <= 0x9F) return 2;
  if (used >= 2 && end[-2] == 0xE2 &&
      ((end[-1] == 0x80 && c >= 0xAA && c <= 0xAE) || (end[-1] == 0x81 && c >= 0xA6 && c <= 0xA9)))
    return 3;
  return 0;
}

// Writes count bytes; in the last pass white space folds and control characters become U+FFFD.
void PutBytes(Output* out, const char* bytes, size_t count) {
  if (out->cut) return;
  if (!out->fold) {
    // The bytes as they are, as far as they fit.
    size_t room = out->size - 1 - out->used;
    size_t take = count < room ? count : room;
    memcpy(out->area + out->used, bytes, take);
    out->used += take;
    if (take < count) out->cut = true;
    return;
  }
  for (size_t i = 0; i < count; i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // A run of printable ASCII, words parted by single spaces, goes at once: no control,
    // nothing to fold.
    if (c > 0x20 && c < 0x7F) {
      auto printable = [](char b) {
        return static_cast<unsigned char>(b) > 0x20 && static_cast<unsigned char>(b) < 0x7F;
      };
      size_t end = i + 1;
      for (;;) {
        while (end < count && printable(bytes[end])) end++;
        if (end + 1 < count && bytes[end] == ' ' && printable(bytes[end + 1])) {
          end += 2;
          continue;
        }
        break;
      }
      size_t run = end - i;
      size_t need = run + (out->pendingSpace ? 1 : 0);
      if (out->used + need <= out->size - 1) {
        if (out->pendingSpace) out->area[out->used++] = ' ';
        out->pendingSpace = false;
        memcpy(out->area + out->used, bytes + i, run);
        out->used += run;
        i = end - 1;
        continue;
      }
    }
    if (out->fold && IsSpace(c) && !(out->address && c == ' ')) {
      if (!out->address) out->pendingSpace = out->used > 0;
      continue;
    }
    // So does a whole character beyond ASCII that is no C1 or bidirectional control.
    if (c >= 0xC3 && c <= 0xF4) {
      size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      bool whole = i + n <= count;
      for (size_t k = 1; whole && k < n; k++)
        whole = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
      if (whole && c == 0xE2) {
        unsigned char b1 = static_cast<unsigned char>(bytes[i + 1]);
        unsigned char b2 = static_cast<unsigned char>(bytes[i + 2]);
        whole = !((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9));
      }
      size_t need = n + (out->pendingSpace ? 1 : 0);
      if (whole && out->used + need <= out->size - 1) {
        if (out->pendingSpace) out->area[out->used++] = ' ';
        out->pendingSpace = false;
        memcpy(out->area + out->used, bytes + i, n);
        out->used += n;
        i += n - 1;
        continue;
      }
    }
    const char* put = bytes + i;
    size_t length = 1;
    // A character parted by white space is no character: its pieces stand apart.
    size_t control = out->fold ? ControlStart(out->area, out->pendingSpace ? 0 : out->used, c) : 0;
    char mapped[4];
    if (control) {
      out->used -= control - 1;  // the bytes of it written already
      uint16_t standsFor = control == 2 && out->windows1252 ? kWindows1252High[c - 0x80] : 0;
      if (standsFor) {
        put = mapped;
        length = EncodeUtf8(standsFor, mapped);
      } else {
        out->controlled = true;
        put = kReplacement;
        length = sizeof kReplacement - 1;
      }
    }
    size_t need = length + (out->pendingSpace ? 1 : 0);
    if (out->used + need > out->size - 1) {
      out->cut = true;
      return;
    }
    if (out->pendingSpace) out->area[out->used++] = ' ';
    out->pendingSpace = false;
    memcpy(out->area + out->used, put, length);
    out->used += length;
  }
}

// Terminates the output; a cut drops the partial character it may have left at the end.
int Finish(Output* out) {
  if (out->cut) {
    size_t end = out->used;
    size_t start = end;
    while (start > 0 && (static_cast<unsigned char>(out->area[start - 1]) & 0xC0) == 0x80) start--;
    if (start > 0) {
      unsigned char lead = static_cast<unsigned char>(out->area[start - 1]);
      size_t want = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (end - (start - 1) < want) end = start - 1;
    }
    out->used = end;
    while (out->used > 0 && out->area[out->used - 1] == ' ') out->used--;
  }
  out->area[out->used] = '\0';
  return out->cut ? 1 : 0;
}

// The first occurrence of terminator in [p, end), or NULL.
const char* FindText(const char* p, const char* end, const char* terminator) {
  size_t length = strlen(terminator);
  for (const char* q = p; static_cast<size_t>(end - q) >= length; q++) {
    q = static_cast<const char*>(memchr(q, terminator[0], static_cast<size_t>(end - q)));
    if (q == NULL || static_cast<size_t>(end - q) < length) return NULL;
    if (memcmp(q, terminator, length) == 0) return q;
  }
  return NULL;
}

// The end of the construct opened at p: just after the first occurrence of terminator, or end.
const char* SkipPast(const char* p, const char* end, const char* terminator) {
  const char* found = FindText(p, end, terminator);
  return found ? found + strlen(terminator) : end;
}

// The end of the tag opened at p ('<'), just after its '>', honouring quoted attribute values;
// NULL when it does not close.
const char* TagEnd(const char* p, const char* end) {
  // Most tags are short and hold no quote: a look at their first bytes finds the '>'.
  const char* shortEnd = end - p > 64 ? p + 64 : end;
  for (const char* q = p + 1; q < shortEnd && *q != '"' && *q != '\''; q++)
    if (*q == '>') return q + 1;
  // The first '>' and the first quotes before it are looked for again only once the walk has
  // passed them, so every byte is looked at a few times at most, at the speed of memchr.
  auto find = [](const char* from, const char* to, char c) {
    const void* found = memchr(from, c, static_cast<size_t>(to - from));
    return found ? static_cast<const char*>(found) : to;
  };
  const char* q = p + 1;
  const char* close = find(q, end, '>');
  if (close == end) return NULL;
  const char* doubleQuote = find(q, close, '"');  // close when there is none before it
  const char* singleQuote = find(q, close, '\'');
  for (;;) {
    const char* quote = doubleQuote < singleQuote ? doubleQuote : singleQuote;
    if (quote == close) return close + 1;
    const char* shut = find(quote + 1, end, *quote);
    if (shut == end) return NULL;
    q = shut + 1;
    if (close < q) {
      close = find(q, end, '>');
      if (close == end) return NULL;
      doubleQuote = find(q, close, '"');
      singleQuote = find(q, close, '\'');
    } else {
      if (doubleQuote < q) doubleQuote = find(q, close, '"');
      if (singleQuote < q) singleQuote = find(q, close, '\'');
    }
  }
}

bool StartsTag(const char* p, const char* end) {
  if (end - p < 2) return false;
  unsigned char c = static_cast<unsigned char>(p[1]);
  return IsAsciiLetter(c) || c == '/' || c == '_' || c == ':';
}

bool StartsWith(const char* p, const char* end, const char* prefix) {
  size_t length = strlen(prefix);
  return static_cast<size_t>(end - p) >= length && memcmp(p, prefix, length) == 0;
}

// Block and line-break elements: their tags stand between words. In alphabetical order.
const char kBreakingElements[][11] = {
    "address", "article", "aside", "blockquote", "br", "dd", "div", "dl", "dt", "figcaption",
    "figure", "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li", "ol", "p",
    "pre", "section", "table", "td", "th", "tr", "ul"};

// True when the tag [tag, close) opens or closes an element that parts words.
bool BreaksWords(const char* tag, const char* close) {
  const char* name = tag + 1;
  if (name < close && *name == '/') name++;
  const char* nameEnd = name;
  while (nameEnd < close && IsWordChar(static_cast<unsigned char>(*nameEnd))) nameEnd++;
  size_t length = static_cast<size_t>(nameEnd - name);
  if (length == 0 || length > 10) return false;
  char first = *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name - 'A' + 'a') : *name;
  // The table is in order: the names that begin with another letter are passed over at once.
  for (const char* element : kBreakingElements) {
    if (element[0] < first) continue;
    if (element[0] > first) break;
    size_t i = 0;
    for (; i < length; i++) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != element[i]) break;  // the element's end, too
    }
    if (i == length && element[length] == '\0') return true;
  }
  return false;
}

// Which constructs a decoding pass knows beyond HTML's.
enum class PassSyntax {
  kHtml = 0,  // markup revealed by a first decoding: a CDATA section there is no CDATA
  kXml = 1    // an element's own content: CDATA sections are literal text
};

// One decoding pass over [p, end): CDATA literal (XML only), comments, processing instructions
// and tags dropped, references decoded, everything else kept. Once a '<' finds no '>' to close
// it, every later '<' of the text is literal: looking again would run to the end each time.
void DecodePass(const char* p, const char* end, PassSyntax syntax, Output* out) {
  bool xml = syntax == PassSyntax::kXml;
  bool tagsClose = true;  // no tag has yet run into the end of the text
  while (p < end && !out->cut) {
    if (*p == '<') {
      char next = p + 1 < end ? p[1] : '\0';
      if (xml && next == '!' && StartsWith(p, end, "<![CDATA[")) {
        const char* content = p + 9;
        const char* close = FindText(content, end, "]]>");
        PutBytes(out, content, static_cast<size_t>((close ? close : end) - content));
        p = close ? close + 3 : end;
        continue;
      }
      if (next == '!' && StartsWith(p, end, "<!--")) {
        p = SkipPast(p + 4, end, "-->");
        continue;
      }
      bool special = next == '?' || next == '!';
      if (tagsClose && (special || StartsTag(p, end))) {
        const char* close = TagEnd(p, end);
        if (close) {
          // A paragraph or line break parts words, as a reader shows it.
          if (BreaksWords(p, close)) PutBytes(out, " ", 1);
          p = close;
          continue;
        }
        tagsClose = false;
      }
      PutBytes(out, p, 1);
      p++;
      continue;
    }
    if (*p == '&') {
      char bytes[8];
      size_t count = 0;
      size_t used = DecodeReference(p, end, bytes, &count);
      if (used) {
        PutBytes(out, bytes, count);
        p += used;
        continue;
      }
    }
    // Plain bytes up to the next markup character, at once.
    const char* next = p + 1;
    while (next < end && *next != '<' && *next != '&') next++;
    PutBytes(out, p, static_cast<size_t>(next - p));
    p = next;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hexadecimal digits at p (before end), or -1.
long Hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; i++) {
    int digit = HexValue(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Undoes the escapes of a JSON string's content [p, end); an escape that is none stands as it
// is written.
void DecodeJsonPass(const char* p, const char* end, Output* out) {
  while (p < end && !out->cut) {
    if (*p != '\\' || end - p < 2) {
      const char* next = static_cast<const char*>(memchr(p + 1, '\\', static_cast<size_t>(end - p - 1)));
      if (next == NULL) next = end;
      PutBytes(out, p, static_cast<size_t>(next - p));
      p = next;
      continue;
    }
    char c = p[1];
    char simple = c == '"' || c == '\\' || c == '/' ? c
                  : c == 'b'                        ? '\b'
                  : c == 'f'                        ? '\f'
                  : c == 'n'                        ? '\n'
                  : c == 'r'                        ? '\r'
                  : c == 't'                        ? '\t'
                                                    : '\0';
    if (simple != '\0') {
      PutBytes(out, &simple, 1);
      p += 2;
      continue;
    }
    long unit = c == 'u' ? Hex4(p + 2, end) : -1;
    if (unit < 0) {
      PutBytes(out, p, 1);
      p++;
      continue;
    }
    p += 6;
    uint32_t value = static_cast<uint32_t>(unit);
    if (value >= 0xD800 && value <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
      long low = Hex4(p + 2, end);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
        p += 6;
      }
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
    char bytes[4];
    PutBytes(out, bytes, EncodeUtf8(value, bytes));
  }
}

// The byte a character at p (before end) of UTF-8 text stands for when the text was UTF-8
// read as Latin-1 and encoded again: its code point when that is at most U+00FF. Sets *length
// to the character's bytes; -1 when it is beyond U+00FF or no character.
int Latin1Byte(const unsigned char* p, const unsigned char* end, size_t* length) {
  *length = 1;
  if (p[0] < 0x80) return p[0];
  if ((p[0] == 0xC2 || p[0] == 0xC3) && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
    *length = 2;
    return ((p[0] & 0x03) << 6) | (p[1] & 0x3F);
  }
  return -1;
}

// Reads the UTF-8 text [text, text + *length) once more when it is UTF-8 encoded twice: every
// character at most U+00FF, some beyond ASCII, and those characters taken as bytes UTF-8
// throughout. Rewrites it in place (it only shrinks) and sets *length; else leaves it.
void MendTwice(char* text, size_t* length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + *length;
  // First the check: the bytes the characters stand for, one character at a time, through
  // the UTF-8 decoder.
  bool beyondAscii = false;
  for (const unsigned char* q = p; q < end;) {
    size_t step;
    int byte = Latin1Byte(q, end, &step);
    if (byte < 0) return;
    q += step;
    if (byte < 0x80) continue;
    beyondAscii = true;
    unsigned char bytes[4] = {static_cast<unsigned char>(byte)};
    size_t length = Utf8Needed(bytes[0]);
    if (length == 0) return;
    for (size_t i = 1; i < length; i++) {
      int next = q < end ? Latin1Byte(q, end, &step) : -1;
      if (next < 0) return;
      q += step;
      bytes[i] = static_cast<unsigned char>(next);
    }
    if (Utf8Decode(bytes, length) == 0) return;
  }
  if (!beyondAscii) return;
  size_t used = 0;
  for (const unsigned char* q = p; q < end;) {
    size_t step;
    text[used++] = static_cast<char>(Latin1Byte(q, end, &step));
    q += step;
  }
  *length = used;
}

bool IsHtmlElement(const char* name, size_t length) {
  for (const char* element : kHtmlElements) {
    size_t elementLength = strlen(element);
    if (elementLength != length) continue;
    size_t i = 0;
    for (; i < length; i++) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != element[i]) break;
    }
    if (i == length) return true;
  }
  return false;
}

// True when decoded text reads as escaped HTML: it holds a closing tag or a reference, every
// tag names an HTML element and every named reference is one HTML knows.
bool LooksLikeHtml(const char* text, size_t length) {
  const char* end = text + length;
  bool evidence = false;
  for (const char* p = text; p < end; p++) {
    if (*p == '<') {
      const char* name = p + 1;
      bool closing = name < end && *name == '/';
      if (closing) name++;
      const char* nameEnd = name;
      while (nameEnd < end && IsWordChar(static_cast<unsigned char>(*nameEnd))) nameEnd++;
      if (nameEnd == name) continue;
      if (!IsHtmlElement(name, static_cast<size_t>(nameEnd - name))) return false;
      if (closing && nameEnd < end && *nameEnd == '>') evidence = true;
    } else if (*p == '&') {
      const char* name = p + 1;
      bool numeric = name < end && *name == '#';
      if (numeric) name++;
      const char* nameEnd = name;
      while (nameEnd < end && IsWordChar(static_cast<unsigned char>(*nameEnd))) nameEnd++;
      if (nameEnd == name || nameEnd == end || *nameEnd != ';') continue;
      if (!numeric && FindHtmlNamed(name, static_cast<size_t>(nameEnd - name)) == NULL) return false;
      evidence = true;
    }
  }
  return evidence;
}

// Character set labels compare without regard to case.
bool SameLabel(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    if (x != *b) return false;
  }
  return *a == *b;
}


// True when the character set label names UTF-16, UTF-32, UCS-2 or UCS-4 in any of their
// forms and spellings (any case, with or without '-' or '_').
bool IsWideLabel(const char* label) {
  static const char* const kWide[] = {"UTF16", "UTF32", "UCS2", "UCS4"};
  char folded[8];
  size_t used = 0;
  for (const char* p = label; *p && used < sizeof folded - 1; p++) {
    if (*p == '-' || *p == '_') continue;
    folded[used++] = *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
  }
  folded[used] = '\0';
  for (const char* wide : kWide)
    if (strncmp(folded, wide, strlen(wide)) == 0) return true;
  return false;
}

// True when text (terminated) is UTF-8 throughout: no byte sequence that is no character, no
// overlong form or surrogate. A character cut short by the end of the text passes, since a
// copy may be cut there.
bool Utf8Throughout(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    if (*p == 0) return true;
    size_t length = Utf8Needed(*p);
    if (length == 0) return false;
    size_t present = 1;
    while (present < length && p[present] != 0) present++;
    if (present < length) {
      // Cut short by the end of the text: what there is must go on as the character would.
      for (size_t i = 1; i < present; i++)
        if ((p[i] & 0xC0) != 0x80) return false;
      return true;
    }
    if (Utf8Decode(p, length) == 0) return false;
    p += length;
  }
}

// Writes into area the encoding the XML declaration at the start of text names (Latin-1 and
// ASCII as windows-1252). Returns 0 when it names one, 1 when the name does not fit, 2 when
// there is no declaration or it names none (area is left as it was).
int DeclaredCharset(const char* text, char* area, size_t size) {
  const char* p = text;
  if (strncmp(p, "<?xml", 5) != 0) return 2;
  const char* close = strstr(p, "?>");
  if (close == NULL) return 2;
  for (const char* q = p + 5; q + 8 <= close; q++) {
    if (memcmp(q, "encoding", 8) != 0) continue;
    const char* r = q + 8;
    while (r < close && IsSpace(static_cast<unsigned char>(*r))) r++;
    if (r >= close || *r != '=') return 2;
    r++;
    while (r < close && IsSpace(static_cast<unsigned char>(*r))) r++;
    if (r >= close || (*r != '"' && *r != '\'')) return 2;
    char quote = *r++;
    const char* nameEnd = r;
    while (nameEnd < close && *nameEnd != quote) nameEnd++;
    if (nameEnd >= close || nameEnd == r) return 2;
    if (static_cast<size_t>(nameEnd - r) >= size) return 1;
    CopyTextN(area, size, r, static_cast<size_t>(nameEnd - r));
    // Feeds that say Latin-1 or ASCII are written in windows-1252 more often than not, and
    // readers (browsers, feed parsers) read them so: its extra characters sit where Latin-1
    // has invisible control codes.
    if (SameLabel(area, "ISO-8859-1") || SameLabel(area, "ISO8859-1") || SameLabel(area, "LATIN1") ||
        SameLabel(area, "US-ASCII") || SameLabel(area, "ASCII"))
      CopyText(area, size, "windows-1252");
    return 0;
  }
  return 2;
}

}  // namespace

size_t DecodeReference(const char* text, const char* end, char* out, size_t* outLength) {
  return DecodeHtmlReference(text, end, kReferenceClosed, out, outLength);
}

int CleanText(const char* text, size_t length, TextMarkup markup, char* scratch,
              size_t scratchSize, char* area, size_t size) {
  return CleanTextAs(text, length, markup, kCleanPlain, scratch, scratchSize, area, size);
}

namespace {

// What each byte is to a text that no pass would change: a bit for each reason it is not.
enum PlainByte : unsigned char {
  kNotPlain = 1,       // no printable ASCII, or a JSON escape
  kOpensMarkup = 2,    // '<' or '&', which start markup or a reference
  kAddressEncodes = 4  // what an address encodes (space among them)
};

struct PlainBytes {
  unsigned char of[256];
  constexpr PlainBytes() : of() {
    for (int c = 0; c < 256; c++) {
      unsigned char v = 0;
      if (c < 0x20 || c > 0x7E || c == '\\') v |= kNotPlain;
      if (c == '<' || c == '&') v |= kOpensMarkup;
      if (c == ' ' || c == '"' || c == '`' || c == '{' || c == '}' || c == '|' || c == '^' ||
          c == '<' || c == '>' || c == '\\')
        v |= kAddressEncodes;
      of[c] = v;
    }
  }
};
constexpr PlainBytes kPlainBytes;

// True when the JSON string content [text, text + length) decodes to clean text as it stands:
// printable ASCII, words parted by single spaces, and escapes of quotes, slashes, backslashes
// or of characters beyond U+009F that are no bidirectional control (surrogates in pairs).
bool JsonDecodesClean(const char* text, size_t length) {
  if (length == 0 || text[0] == ' ' || text[length - 1] == ' ') return length == 0;
  const char* end = text + length;
  for (const char* p = text; p < end; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ') {
      if (p[1] == ' ') return false;
      continue;
    }
    if (c < 0x21 || c > 0x7E) return false;
    if (c != '\\') continue;
    if (end - p < 2) return false;
    char e = p[1];
    if (e == '"' || e == '\\' || e == '/') {
      p++;
      continue;
    }
    long unit = e == 'u' ? Hex4(p + 2, end) : -1;
    if (unit < 0xA0 || (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) ||
        (unit >= 0xDC00 && unit <= 0xDFFF))
      return false;
    p += 5;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = end - p >= 7 && p[1] == '\\' && p[2] == 'u' ? Hex4(p + 3, end) : -1;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      p += 6;
    }
  }
  return true;
}

// The escape at p (a backslash before end) of a JSON string of plain text when it writes a
// character clean text holds as it stands: a quote, slash or backslash, or a \\u escape (a pair
// of them for a surrogate pair) beyond U+009F that is no bidirectional control. Sets *value
// and returns the escape's bytes; 0 for any other.
size_t CleanEscape(const char* p, const char* end, uint32_t* value) {
  char e = p[1];
  if (e == '"' || e == '\\' || e == '/') {
    *value = static_cast<unsigned char>(e);
    return 2;
  }
  long unit = e == 'u' ? Hex4(p + 2, end) : -1;
  if (unit < 0xA0 || (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) ||
      (unit >= 0xDC00 && unit <= 0xDFFF))
    return 0;
  if (unit < 0xD800 || unit > 0xDBFF) {
    *value = static_cast<uint32_t>(unit);
    return 6;
  }
  long low = end - p >= 12 && p[6] == '\\' && p[7] == 'u' ? Hex4(p + 8, end) : -1;
  if (low < 0xDC00 || low > 0xDFFF) return 0;
  *value = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
           static_cast<uint32_t>(low - 0xDC00);
  return 12;
}

// Copies to out the bytes from p that a clean text keeps as they stand, sixteen at a time
// where SSE2 is at hand, while more than sixteen remain before end and sixteen fit before room:
// up to the first that refuse holds (it always holds controls, DEL, bytes beyond ASCII and
// backslashes) or the first of two spaces. Returns the bytes copied; 0 without SSE2, where the
// byte loop does it all.
size_t CopyPlainRun(const char* p, const char* end, char* out, const char* room,
                    unsigned char refuse) {
#if defined(__SSE2__)
  const char* q = p;
  while (end - q > 16 && room - out >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),  // and beyond 0x7F
                                _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    if (refuse & kOpensMarkup)
      stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                             _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
    if (refuse & kAddressEncodes) {
      static const char kEncodes[] = {' ', '"', '`', '{', '}', '|', '^', '<', '>'};
      for (char c : kEncodes) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    }
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(stop));
    unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    found |= spaces & ((spaces >> 1) | (q[16] == ' ' ? 0x8000u : 0u));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    if (found != 0) {
      size_t run = static_cast<size_t>(__builtin_ctz(found));
      return static_cast<size_t>(q - p) + run;
    }
    q += 16;
    out += 16;
  }
  return static_cast<size_t>(q - p);
#else
  (void)p, (void)end, (void)out, (void)room, (void)refuse;
  return 0;
#endif
}

}  // namespace

long CleanTextAtOnce(const char* text, size_t length, TextMarkup markup, int rule, char* area,
                     size_t size, bool* ascii) {
  *ascii = true;
  if (size == 0) return -1;
  if (length == 0) {
    area[0] = '\0';
    return 0;
  }
  if (text[0] == ' ' || text[length - 1] == ' ') return -1;
  bool json = markup == kMarkupJsonText || markup == kMarkupJsonHtml;
  unsigned char refuse = kNotPlain;
  if (!json || markup == kMarkupJsonHtml) refuse |= kOpensMarkup;
  if (rule == kCleanAddress) refuse |= kAddressEncodes;
  // What an escape may write: the JSON escape itself is no longer the reason to refuse.
  unsigned char refuseWritten = static_cast<unsigned char>(refuse & ~kNotPlain);
  bool characters = markup == kMarkupJsonText && rule == kCleanPlain;
  const char* p = text;
  const char* end = text + length;
  char* out = area;
  char* room = area + size - 1;  // the terminator's place
  while (p < end) {
    size_t run = CopyPlainRun(p, end, out, room, refuse);
    p += run;
    out += run;
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(kPlainBytes.of[c] & refuse)) {
      // The last byte is no space, so a space has a byte after it.
      if ((c == ' ' && p[1] == ' ') || out == room) return -1;
      *out++ = static_cast<char>(c);
      p++;
      continue;
    }
    if (c != '\\' || !json || end - p < 2) return -1;
    uint32_t value = 0;
    size_t used = CleanEscape(p, end, &value);
    if (used == 0 || (value >= 0x80 && !characters)) return -1;
    if (value < 0x80) {
      if ((kPlainBytes.of[value] & refuseWritten) || out == room) return -1;
      *out++ = static_cast<char>(value);
    } else {
      if (room - out < 4) return -1;
      out += EncodeUtf8(value, out);
      *ascii = false;
    }
    p += used;
  }
  *out = '\0';
  return out - area;
}

int CleanTextAs(const char* text, size_t length, TextMarkup markup, int rule, char* scratch,
                size_t scratchSize, char* area, size_t size) {
  if (size == 0) return 1;
  area[0] = '\0';
  if (scratchSize == 0) return 1;
  // Most titles and links need nothing done: they are copied at once.
  if (length == 0) return 0;  // (text may be NULL then)
  bool ascii;
  if (length < scratchSize && CleanTextAtOnce(text, length, markup, rule, area, size, &ascii) >= 0)
    return 0;
  // A JSON string of plain text is decoded and folded in one pass: nothing is looked at between;
  // one whose escapes write only characters clean text holds needs no folding either.
  if (markup == kMarkupJsonText && rule == kCleanPlain) {
    Output out = {area, size, 0, !JsonDecodesClean(text, length), false, false, false, false,
                  false};
    DecodeJsonPass(text, text + length, &out);
    return Finish(&out);
  }
  Output first = {scratch, scratchSize, 0, false, false, false, false, false, false};
  bool json = markup == kMarkupJsonText || markup == kMarkupJsonHtml;
  if (json)
    DecodeJsonPass(text, text + length, &first);
  else
    DecodePass(text, text + length, PassSyntax::kXml, &first);
  bool cut = Finish(&first) != 0;
  // Text encoded twice is mended as decoded, before HTML's own references are.
  if (rule == kCleanMendUtf8) MendTwice(scratch, &first.used);
  Output last = {area, size, 0, true, false, false, rule == kCleanMendUtf8, false,
                 rule == kCleanAddress};
  if (markup == kMarkupHtml || markup == kMarkupJsonHtml ||
      (markup == kMarkupGuess && LooksLikeHtml(scratch, first.used)))
    DecodePass(scratch, scratch + first.used, PassSyntax::kHtml, &last);
  else
    PutBytes(&last, scratch, first.used);
  int result = Finish(&last) != 0 || cut ? 1 : 0;
  if (rule == kCleanAddress) {
    // Spaces at either end are no part of it; the clean address goes back through scratch,
    // encoded.
    size_t start = strspn(area, " ");
    size_t end = strlen(area);
    while (end > start && area[end - 1] == ' ') end--;
    area[end] = '\0';
    memmove(area, area + start, end - start + 1);
    int encoded = last.controlled ? 2 : EncodeAddress(area, scratch, size < scratchSize ? size : scratchSize);
    CopyText(area, size, encoded == 2 ? "" : scratch);
    if (encoded == 1) result = 1;
  }
  return result;
}

int DecodeJsonString(const char* text, size_t length, char* area, size_t size) {
  if (size == 0) return 1;
  Output out = {area, size, 0, false, false, false, false, false, false};
  DecodeJsonPass(text, text + length, &out);
  return Finish(&out);
}

bool JsonStringIs(const char* text, size_t length, const char* name) {
  size_t nameLength = strlen(name);
  if (memchr(text, '\\', length) == NULL)
    return length == nameLength && memcmp(text, name, length) == 0;
  // An escape takes six bytes at most for each byte of the name.
  char decoded[64];
  if (length > 6 * nameLength || nameLength >= sizeof decoded) return false;
  DecodeJsonString(text, length, decoded, sizeof decoded);
  return strcmp(decoded, name) == 0;
}

int FeedCharset(const char* text, size_t length, char* area, size_t size) {
  static const char kDefault[] = "UTF-8";
  CopyText(area, size, kDefault);
  size_t mark;
  WideForm form = DetectWideForm(text, length, &mark);
  if (form != kNarrow) return CopyText(area, size, WideFormName(form));
  const char* p = text;
  if (StartsWith(p, p + strnlen(p, 3), "\xEF\xBB\xBF")) return 0;
  int declared = DeclaredCharset(text, area, size);
  // A declaration of 16 or 32 bits a unit in a copy that begins with one byte a character is
  // mistaken: the bytes are read as UTF-8, as browsers and XML's own detection read them.
  if (declared == 0 && IsWideLabel(area)) CopyText(area, size, kDefault);
  // Nothing says, and the bytes are no UTF-8: browsers and feed parsers read them as
  // windows-1252, the encoding such feeds are written in more often than not.
  if (declared == 2 && !Utf8Throughout(text)) CopyText(area, size, "windows-1252");
  return declared == 1 ? 1 : 0;
}

int CutAtWord(char* area, size_t size) {
  static const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026
  const size_t ellipsisLength = sizeof kEllipsis - 1;
  if (size == 0) return 1;
  size_t length = strnlen(area, size);
  if (length < size) return 0;
  if (size <= ellipsisLength) {
    area[0] = '\0';
    return 1;
  }
  size_t room = size - 1 - ellipsisLength;  // bytes of the text kept
  size_t cut = room;
  // The last space at or before room ends a word; without one, a character's end.
  while (cut > 0 && area[cut] != ' ') cut--;
  if (cut == 0) {
    cut = room;
    while (cut > 0 && (static_cast<unsigned char>(area[cut]) & 0xC0) == 0x80) cut--;
  }
  while (cut > 0 && area[cut - 1] == ' ') cut--;
  memcpy(area + cut, kEllipsis, ellipsisLength);
  area[cut + ellipsisLength] = '\0';
  return 1;
}

bool IsUtf8Text(const char* text) { return Utf8Throughout(text); }

bool CharsetUndeclared(const char* text, size_t length) {
  size_t mark;
  if (DetectWideForm(text, length, &mark) != kNarrow) return false;
  if (strncmp(text, "\xEF\xBB\xBF", 3) == 0) return false;
  char area[64];  // a name that does not fit still declares one
  return DeclaredCharset(text, area, sizeof area) == 2;
}

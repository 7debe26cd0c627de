// The JSON Feed reader: the feed object's members and the elements of its items array are
// stepped over by their brackets and strings, and each item is walked once, its own members
// told from those of the values nested in it, counting tokens as a token area of the caller's
// size would hold them (jsmn's count, whose token size still sizes that area).
#include "text/json_feed.h"

#include "text/clean.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define JSMN_HEADER
#define JSMN_PARENT_LINKS
#include <jsmn.h>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* SkipSpace(const char* p) {
  while (IsSpace(*p)) p++;
  return p;
}

// Just after the string opened at p ('"'), or NULL when the text ends first.
const char* StringEnd(const char* p) {
  for (const char* q = p + 1; *q; q++) {
    if (*q == '\\') {
      if (q[1] == '\0') return NULL;
      q++;
    } else if (*q == '"') {
      return q + 1;
    }
  }
  return NULL;
}

// The first '"' or '\\' in [q, end), or NULL: sixteen bytes are tested at a time where SSE2 is
// at hand, else eight as one word, while that many remain.
const char* FindQuoteOrEscape(const char* q, const char* end) {
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('"'), escapes = _mm_set1_epi8('\\');
  for (; end - q >= 16; q += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    int found = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, escapes)));
    if (found != 0) return q + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  const uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  for (; end - q >= 8; q += 8) {
    uint64_t word;
    memcpy(&word, q, 8);
    uint64_t x = word ^ (kOnes * '"'), y = word ^ (kOnes * '\\');  // zero bytes where they stand
    // Exact per byte (no borrow runs between bytes), so the lowest set bit marks the first.
    uint64_t found = ~(((x & ~kHighs) + ~kHighs) | x | ~kHighs) |
                     ~(((y & ~kHighs) + ~kHighs) | y | ~kHighs);
    if (found == 0) continue;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return q + (__builtin_ctzll(found) >> 3);
#else
    for (int i = 0;; i++)
      if (q[i] == '"' || q[i] == '\\') return q + i;
#endif
  }
  for (; q < end; q++)
    if (*q == '"' || *q == '\\') return q;
  return NULL;
}

// StringEnd for a string whose text ends at end (terminated there, with no NUL before): the
// first quote not escaped closes it; each backslash escapes the byte after it. *escaped tells
// whether the string holds an escape.
const char* StringEndBefore(const char* p, const char* end, bool* escaped) {
  *escaped = false;
  for (const char* q = FindQuoteOrEscape(p + 1, end); q != NULL;
       q = FindQuoteOrEscape(q + 2, end)) {
    if (*q == '"') return q + 1;
    if (end - q < 2) return NULL;
    *escaped = true;
  }
  return NULL;
}

// Just after the JSON value that starts at p, or NULL when it does not end within the text.
const char* ValueEnd(const char* p) {
  if (*p == '"') return StringEnd(p);
  if (*p == '{' || *p == '[') {
    size_t depth = 0;
    for (const char* q = p; *q; q++) {
      if (*q == '"') {
        q = StringEnd(q);
        if (q == NULL) return NULL;
        q--;
      } else if (*q == '{' || *q == '[') {
        depth++;
      } else if (*q == '}' || *q == ']') {
        if (--depth == 0) return q + 1;
      }
    }
    return NULL;
  }
  const char* q = p;
  while (*q && *q != ',' && *q != '}' && *q != ']' && !IsSpace(*q)) q++;
  return q == p ? NULL : q;
}

// Member names are compared with their escapes undone, as every JSON string is read.
bool KeyIs(const char* key, size_t length, const char* name) {
  return JsonStringIs(key, length, name);
}

// One member of an object: its key's raw content and its value's extent.
struct Member {
  const char* key;
  size_t keyLength;
  const char* value;  // the value's first byte
  const char* end;    // just after it
};

// What NextMember does at the feed's "items" array.
enum class ItemsArray {
  kSteppedOver = 0,  // like any other value
  kLeftOpen = 1      // stops before it, its key and value's start set: the items are walked one
                     // by one, not stepped over first
};

// Steps over the members of the object whose '{' is at *cursor, one per call: true with
// *member set and *cursor moved past it, false at the object's end or at anything malformed
// (a member whose value does not end has its key and value's start set all the same), or at
// the items array when items says so.
bool NextMember(const char** cursor, Member* member,
                ItemsArray items = ItemsArray::kSteppedOver) {
  const char* p = SkipSpace(*cursor);
  if (*p == '{' || *p == ',') p = SkipSpace(p + 1);
  if (*p != '"') return false;
  const char* keyEnd = StringEnd(p);
  if (keyEnd == NULL) return false;
  member->key = p + 1;
  member->keyLength = static_cast<size_t>(keyEnd - 1 - member->key);
  p = SkipSpace(keyEnd);
  if (*p != ':') return false;
  member->value = SkipSpace(p + 1);
  // The items are walked one by one: their array is not stepped over first.
  if (items == ItemsArray::kLeftOpen && *member->value == '[' &&
      KeyIs(member->key, member->keyLength, "items"))
    return false;
  member->end = ValueEnd(member->value);
  if (member->end == NULL) return false;
  *cursor = member->end;
  return true;
}

// The feed object's first byte, or NULL when text does not start with an object.
const char* FeedObject(const char* text) {
  const char* p = text;
  if (strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  p = SkipSpace(p);
  return *p == '{' ? p : NULL;
}

// The member name of the feed object as a raw string span (between its quotes); false when
// there is none, or its value is no string.
bool FeedString(const char* text, const char* name, const char** value, size_t* length) {
  const char* cursor = FeedObject(text);
  if (cursor == NULL) return false;
  Member member;
  while (NextMember(&cursor, &member)) {
    if (!KeyIs(member.key, member.keyLength, name)) continue;
    if (*member.value != '"') return false;
    *value = member.value + 1;
    *length = static_cast<size_t>(member.end - 1 - *value);
    return true;
  }
  return false;
}

// The members of an item that are read: those that stand for a title, in the order they
// stand for it (the text ones from kFirstText up to kDatePublished), then the dates.
const char* const kWanted[] = {"title", "url", "external_url", "content_text", "summary",
                               "content_html", "date_published", "date_modified"};
const size_t kWantedCount = sizeof kWanted / sizeof kWanted[0];
const size_t kFirstText = 3;
const size_t kDatePublished = 6;
const size_t kDateModified = 7;

// What one walk over an item object found.
struct ItemWalk {
  const char* found[kWantedCount];  // the raw content of each wanted member's string, or NULL
  size_t foundLength[kWantedCount];
  const char* end;   // just after the item's '}'; NULL when the text ends first
  bool wellFormed;   // its own members are written as JSON writes them, as far as they go
};

bool IsStructural(char c) {
  return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"';
}

// The index in kWanted of the member name [key, key + length) (escapes undone, when escaped
// says it holds any), or -1. A name without escapes is told by its length, then compared in
// fixed widths.
int WantedIndex(const char* key, size_t length, bool escaped) {
  if (!escaped) {
    switch (length) {
      case 3:
        return memcmp(key, "url", 3) == 0 ? 1 : -1;
      case 5:
        return memcmp(key, "title", 5) == 0 ? 0 : -1;
      case 7:
        return memcmp(key, "summary", 7) == 0 ? 4 : -1;
      case 12:
        if (memcmp(key, "content_", 8) == 0)
          return memcmp(key + 8, "text", 4) == 0 ? 3 : memcmp(key + 8, "html", 4) == 0 ? 5 : -1;
        return memcmp(key, "external_url", 12) == 0 ? 2 : -1;
      case 13:
        return memcmp(key, "date_modified", 13) == 0 ? 7 : -1;
      case 14:
        return memcmp(key, "date_published", 14) == 0 ? 6 : -1;
      default:
        return -1;
    }
  }
  if (length > 84) return -1;  // six bytes an escape at most, for the longest name
  char decoded[16];
  if (DecodeJsonString(key, length, decoded, sizeof decoded) != 0) return -1;
  for (size_t w = 0; w < kWantedCount; w++)
    if (strcmp(kWanted[w], decoded) == 0) return static_cast<int>(w);
  return -1;
}

// Steps over the value nested at p (an object or array) by its brackets and strings, counting
// its tokens into *tokens as jsmn counts them (each container, string and primitive one).
// Returns just after it, or NULL when the text ends first.
const char* SkipNested(const char* p, const char* end, unsigned* tokens) {
  size_t depth = 0;
  bool primitive = false;
  for (const char* q = p; *q; q++) {
    char c = *q;
    if (c == '"') {
      bool escaped;
      q = StringEndBefore(q, end, &escaped);
      if (q == NULL) return NULL;
      q--;
      ++*tokens;
      primitive = false;
    } else if (c == '{' || c == '[') {
      depth++;
      ++*tokens;
      primitive = false;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return q + 1;
      primitive = false;
    } else if (c == ',' || c == ':' || IsSpace(c)) {
      primitive = false;
    } else if (!primitive) {
      primitive = true;
      ++*tokens;
    }
  }
  return NULL;
}

// Walks the item object at p ('{'), in a text that ends at end, in one pass: each member's name, and the raw content of
// the wanted members' strings that lie within the first tokenCount tokens (of an item with
// more, the members before the overflow are read, as a token area that size reads them).
void WalkItem(const char* p, const char* end, unsigned tokenCount, ItemWalk* walk) {
  memset(walk, 0, sizeof *walk);
  walk->wellFormed = true;
  unsigned tokens = 1;  // the item's own
  const char* q = SkipSpace(p + 1);
  if (*q == '}') {
    walk->end = q + 1;
    return;
  }
  for (;;) {
    if (*q != '"') break;
    bool keyEscaped, valueEscaped;
    const char* keyEnd = StringEndBefore(q, end, &keyEscaped);
    if (keyEnd == NULL) return;
    const char* key = q + 1;
    size_t keyLength = static_cast<size_t>(keyEnd - 1 - key);
    q = SkipSpace(keyEnd);
    if (*q != ':') break;
    q = SkipSpace(q + 1);
    unsigned keyToken = tokens++;
    if (*q == '"') {
      const char* valueEnd = StringEndBefore(q, end, &valueEscaped);
      if (valueEnd == NULL) return;
      unsigned valueToken = tokens++;
      int w = valueToken < tokenCount ? WantedIndex(key, keyLength, keyEscaped) : -1;
      if (w >= 0 && walk->found[w] == NULL && keyToken < tokenCount) {
        walk->found[w] = q + 1;
        walk->foundLength[w] = static_cast<size_t>(valueEnd - 1 - (q + 1));
      }
      q = valueEnd;
    } else if (*q == '{' || *q == '[') {
      q = SkipNested(q, end, &tokens);
      if (q == NULL) return;
    } else {
      const char* valueEnd = q;
      while (*valueEnd && !IsStructural(*valueEnd) && !IsSpace(*valueEnd)) valueEnd++;
      if (valueEnd == q) break;
      tokens++;
      q = valueEnd;
    }
    q = SkipSpace(q);
    if (*q == ',') {
      q = SkipSpace(q + 1);
      continue;
    }
    if (*q == '}') {
      walk->end = q + 1;
      return;
    }
    break;
  }
  if (*q == '\0') return;  // cut short by the end of the text, whole so far
  // Not JSON at the item's own level: it counts for nothing, and ends where its brackets end.
  walk->wellFormed = false;
  walk->end = ValueEnd(p);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when the \\u escape at p (before end) writes white space.
bool EscapesSpace(const char* p, const char* end) {
  if (end - p < 6) return false;
  int value = 0;
  for (int i = 2; i < 6; i++) {
    int digit = HexDigit(p[i]);
    if (digit < 0) return false;
    value = value * 16 + digit;
  }
  return value == ' ' || value == '\t' || value == '\n' || value == '\r';
}

// True when the raw content of a JSON string that is plain text cleans to something, as
// CleanText would tell: what it decodes to is not all white space. Looks at no more raw bytes
// than the cleaning's scratch holds, and leaves the rest to a cleaning.
bool ShowsAsText(const char* raw, size_t length, char* scratch, size_t scratchSize,
                 char* clean, size_t cleanSize) {
  const char* end = raw + (length < scratchSize ? length : scratchSize - 1);
  for (const char* p = raw; p < end; p++) {
    if (IsSpace(*p)) continue;
    if (*p != '\\') return true;
    if (p + 1 < end && (p[1] == 'n' || p[1] == 't' || p[1] == 'r')) {
      p++;
    } else if (p + 1 < end && p[1] == 'u' && EscapesSpace(p, end)) {
      p += 5;
    } else {
      return true;  // any other escape writes a character, U+FFFD for what is none
    }
  }
  if (length < scratchSize) return false;
  CleanText(raw, length, kMarkupJsonText, scratch, scratchSize, clean, cleanSize);
  return clean[0] != '\0';
}

// Reads the item a walk found into *item: its title (or text standing for it, when the title
// cleans to nothing) and link. Returns true when it has something to show.
bool ReadItem(const ItemWalk& walk, FeedItem* item, char* scratch, size_t scratchSize,
              char* clean, size_t cleanSize) {
  if (!walk.wellFormed) return false;
  FeedItem candidate = {};
  candidate.title = walk.found[0];
  candidate.titleLength = walk.foundLength[0];
  candidate.titleMarkup = kMarkupJsonText;
  int link = walk.found[1] != NULL && walk.foundLength[1] > 0 ? 1 : 2;
  candidate.link = walk.found[link];
  candidate.linkLength = walk.found[link] ? walk.foundLength[link] : 0;
  size_t date = walk.found[kDatePublished] != NULL ? kDatePublished : kDateModified;
  candidate.date = walk.found[date];
  candidate.dateLength = walk.found[date] ? walk.foundLength[date] : 0;
  bool shows = candidate.titleLength > 0 &&
               ShowsAsText(candidate.title, candidate.titleLength, scratch, scratchSize, clean,
                           cleanSize);
  for (size_t w = kFirstText; w < kDatePublished && !shows; w++) {
    if (walk.foundLength[w] == 0) continue;
    candidate.title = walk.found[w];
    candidate.titleLength = walk.foundLength[w];
    candidate.titleMarkup = w == 5 ? kMarkupJsonHtml : kMarkupJsonText;
    candidate.titleFromText = true;
    if (w == 5) {
      CleanText(candidate.title, candidate.titleLength, candidate.titleMarkup, scratch,
                scratchSize, clean, cleanSize);
      shows = clean[0] != '\0';
    } else {
      shows = ShowsAsText(candidate.title, candidate.titleLength, scratch, scratchSize, clean,
                          cleanSize);
    }
  }
  if (!shows) return false;
  *item = candidate;
  return true;
}

}  // namespace

size_t JsonTokenBytes() { return sizeof(jsmntok_t); }

bool IsJsonFeed(const char* text) {
  const char* raw;
  size_t rawLength;
  if (!FeedString(text, "version", &raw, &rawLength)) return false;
  // Written with its escapes ("https:\/\/jsonfeed.org\/version\/1", as PHP writes it).
  char version[64];
  if (DecodeJsonString(raw, rawLength, version, sizeof version) != 0) return false;
  static const char* const kVersions[] = {
      "https://jsonfeed.org/version/1",  "https://jsonfeed.org/version/1/",
      "https://jsonfeed.org/version/1.1", "https://jsonfeed.org/version/1.1/",
      "http://jsonfeed.org/version/1",   "http://jsonfeed.org/version/1/",
      "http://jsonfeed.org/version/1.1", "http://jsonfeed.org/version/1.1/"};
  for (const char* address : kVersions)
    if (strcmp(version, address) == 0) return true;
  return false;
}

namespace {

void Refill(JsonScan* scan, const char* keep) {
  RefillPieceCarrying(&scan->source, scan->buffer, scan->capacity, &scan->filled,
                      static_cast<size_t>(keep - scan->buffer), &scan->ended, &scan->carry);
  scan->next = scan->buffer;
}

// Steps the skip over [scan->next, end of the piece); true when the skipped value ended.
bool SkipOn(JsonScan* scan) {
  const char* p = scan->next;
  for (; *p; p++) {
    char c = *p;
    if (scan->inString) {
      if (scan->escaped)
        scan->escaped = false;
      else if (c == '\\')
        scan->escaped = true;
      else if (c == '"')
        scan->inString = false;
    } else if (c == '"') {
      scan->inString = true;
    } else if (c == '{' || c == '[') {
      scan->depth++;
    } else if ((c == '}' || c == ']') && scan->depth > 0 && --scan->depth == 0) {
      scan->next = p + 1;
      return true;
    }
  }
  scan->next = p;
  return false;
}

// One member of the feed object, in phase 0 or 2. Returns false when the walk must wait for
// the next piece (the member is cut by this one).
bool FeedMember(JsonScan* scan) {
  const char* q = SkipSpace(scan->next);
  if (*q == '{' || *q == ',') q = SkipSpace(q + 1);
  if (*q == '}' || (*q != '"' && *q != '\0')) {
    scan->phase = 3;  // the feed's end, or what is no JSON
    return true;
  }
  const char* cursor = scan->next;
  Member member = {};
  bool whole = NextMember(&cursor, &member,
                          scan->phase == 0 ? ItemsArray::kLeftOpen : ItemsArray::kSteppedOver);
  if (scan->phase == 0 && member.value != NULL && *member.value == '[' &&
      KeyIs(member.key, member.keyLength, "items")) {
    scan->seen = true;
    scan->phase = 1;
    scan->next = member.value + 1;
    return true;
  }
  if (!whole) return false;
  int rank = KeyIs(member.key, member.keyLength, "icon") ? 2
             : KeyIs(member.key, member.keyLength, "favicon") ? 1 : 0;
  size_t length = static_cast<size_t>(member.end - member.value);
  if (rank > scan->pictureRank && *member.value == '"' && length > 2 &&
      length - 2 < sizeof scan->picture) {
    memcpy(scan->picture, member.value + 1, length - 2);
    scan->picture[length - 2] = '\0';
    scan->pictureRank = rank;
  }
  scan->next = cursor;
  return true;
}

}  // namespace

void JsonScanStart(JsonScan* scan, ByteSource source, char* buffer, size_t capacity,
                   size_t filled, void* tokens, unsigned tokenCount) {
  memset(scan, 0, sizeof *scan);
  scan->source = source;
  scan->buffer = buffer;
  scan->capacity = capacity;
  scan->filled = strnlen(buffer, filled);
  scan->ended = scan->filled < filled;
  scan->tokens = tokens;
  scan->tokenCount = tokenCount;
  scan->carry = -1;
  Refill(scan, buffer);
  scan->next = FeedObject(buffer);
  if (scan->next == NULL || tokenCount == 0) scan->phase = 3;
}

bool JsonScanNext(JsonScan* scan, FeedItem* item, char* scratch, size_t scratchSize, char* clean,
                  size_t cleanSize) {
  while (scan->phase != 3) {
    if (scan->skipping) {
      if (SkipOn(scan)) {
        scan->skipping = false;
        continue;
      }
      if (scan->ended) break;
      Refill(scan, scan->buffer + scan->filled);
      continue;
    }
    if (scan->phase != 1) {
      if (FeedMember(scan)) continue;
      // Cut by the piece: read again whole from the next, unless it outgrew the buffer.
      if (scan->ended || scan->next == scan->buffer) break;
      Refill(scan, scan->next);
      continue;
    }
    const char* p = SkipSpace(scan->next);
    if (*p == ',') p = SkipSpace(p + 1);
    if (*p == ']') {
      scan->next = p + 1;
      scan->phase = 2;
      continue;
    }
    if (*p == '\0') {
      if (scan->ended) break;
      Refill(scan, p);
      continue;
    }
    ItemWalk walk;
    if (*p == '{') WalkItem(p, scan->buffer + scan->filled, scan->tokenCount, &walk);
    const char* end = *p == '{' ? walk.end : ValueEnd(p);
    if (end != NULL) {
      scan->next = end;
      if (*p == '{' && ReadItem(walk, item, scratch, scratchSize, clean, cleanSize)) return true;
      continue;
    }
    if (scan->ended) break;  // cut short by the end of the copy: it counts for nothing
    if (p != scan->buffer) {
      Refill(scan, p);
      continue;
    }
    // The buffer is full: a byte more tells an item that outgrows it from one the copy's end
    // cuts.
    if (PeekPiece(&scan->source, &scan->ended, &scan->carry)) break;
    // Longer than the buffer: what the buffer holds of it stands for it, then its end is
    // looked for.
    bool shows = *p == '{' && ReadItem(walk, item, scratch, scratchSize, clean, cleanSize);
    scan->skipping = true;
    scan->depth = 0;
    scan->inString = false;
    scan->escaped = false;
    scan->next = p;
    if (*p != '{' && *p != '[') {
      scan->phase = 3;  // no value a piece can hold: nothing more is read
      break;
    }
    if (shows) return true;
  }
  scan->phase = 3;
  return false;
}

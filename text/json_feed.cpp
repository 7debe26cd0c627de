// The JSON Feed reader: the feed object's members and the elements of its items array are
// stepped over by their brackets and strings; each item is then tokenised by jsmn (strict,
// with parent links) into the caller's token area, so an item's own members are told from
// those of the values nested in it.
#include "text/json_feed.h"

#include "text/clean.h"

#include <cstring>

#define JSMN_STATIC
#define JSMN_STRICT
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

// One member of an object: its key's raw content and its value's extent.
struct Member {
  const char* key;
  size_t keyLength;
  const char* value;  // the value's first byte
  const char* end;    // just after it
};

// Steps over the members of the object whose '{' is at *cursor, one per call: true with
// *member set and *cursor moved past it, false at the object's end or at anything malformed
// (a member whose value does not end has its key and value's start set all the same).
bool NextMember(const char** cursor, Member* member) {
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
  member->end = ValueEnd(member->value);
  if (member->end == NULL) return false;
  *cursor = member->end;
  return true;
}

// Member names are compared with their escapes undone, as every JSON string is read.
bool KeyIs(const char* key, size_t length, const char* name) {
  return JsonStringIs(key, length, name);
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

// The span of the string token t of js.
void TokenSpan(const char* js, const jsmntok_t& t, const char** text, size_t* length) {
  *text = js + t.start;
  *length = static_cast<size_t>(t.end - t.start);
}

// Reads the item object [start, end) into *item: its title (or text standing for it, when the
// title cleans to nothing) and link. Returns true when it has something to show.
bool ReadItem(const char* start, const char* end, jsmntok_t* tokens, unsigned tokenCount,
              FeedItem* item, char* scratch, size_t scratchSize, char* clean, size_t cleanSize) {
  jsmn_parser parser;
  jsmn_init(&parser);
  int result = jsmn_parse(&parser, start, static_cast<size_t>(end - start), tokens, tokenCount);
  // Out of tokens, or an item that outgrew a piece: the tokens made so far are read.
  if (result < 0 && result != JSMN_ERROR_NOMEM && result != JSMN_ERROR_PART) return false;
  unsigned used = parser.toknext;
  if (used == 0 || tokens[0].type != JSMN_OBJECT) return false;
  // The strings among the item's own members; the text in the order it stands for a title.
  const char* wanted[] = {"title", "url", "external_url", "content_text", "summary", "content_html"};
  const size_t kWanted = sizeof wanted / sizeof wanted[0];
  const char* found[kWanted] = {};
  size_t foundLength[kWanted] = {};
  for (unsigned i = 1; i + 1 < used; i++) {
    const jsmntok_t& key = tokens[i];
    const jsmntok_t& value = tokens[i + 1];
    if (key.parent != 0 || key.type != JSMN_STRING || value.parent != static_cast<int>(i) ||
        value.type != JSMN_STRING || value.end < 0)
      continue;
    for (size_t w = 0; w < kWanted; w++) {
      if (found[w] != NULL || !KeyIs(start + key.start, static_cast<size_t>(key.end - key.start), wanted[w]))
        continue;
      TokenSpan(start, value, &found[w], &foundLength[w]);
    }
  }
  FeedItem candidate = {};
  candidate.title = found[0];
  candidate.titleLength = foundLength[0];
  candidate.titleMarkup = kMarkupJsonText;
  int link = found[1] != NULL && foundLength[1] > 0 ? 1 : 2;
  candidate.link = found[link];
  candidate.linkLength = found[link] ? foundLength[link] : 0;
  clean[0] = '\0';
  if (candidate.titleLength > 0)
    CleanText(candidate.title, candidate.titleLength, kMarkupJsonText, scratch, scratchSize, clean,
              cleanSize);
  for (size_t w = 3; w < kWanted && clean[0] == '\0'; w++) {
    if (foundLength[w] == 0) continue;
    candidate.title = found[w];
    candidate.titleLength = foundLength[w];
    candidate.titleMarkup = w == 5 ? kMarkupJsonHtml : kMarkupJsonText;
    candidate.titleFromText = true;
    CleanText(candidate.title, candidate.titleLength, candidate.titleMarkup, scratch, scratchSize,
              clean, cleanSize);
  }
  if (clean[0] == '\0') return false;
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

ItemFound FindJsonFeedItem(const char* text, int n, void* tokens, unsigned tokenCount,
                           FeedItem* item, char* scratch, size_t scratchSize, char* clean,
                           size_t cleanSize) {
  const char* cursor = FeedObject(text);
  if (cursor == NULL) return ItemFound::kNoItems;
  // The items of a copy cut short are read up to the cut, so the array need not end.
  const char* items = NULL;
  for (;;) {
    Member member = {};
    bool whole = NextMember(&cursor, &member);
    if (member.value && KeyIs(member.key, member.keyLength, "items") && *member.value == '[') {
      items = member.value;
      break;
    }
    if (!whole) break;
  }
  if (items == NULL) return ItemFound::kNoItems;
  if (n < 1 || tokenCount == 0) return ItemFound::kTooFew;
  int found = 0;
  const char* p = SkipSpace(items + 1);
  while (*p != ']' && *p != '\0') {
    const char* end = ValueEnd(p);
    if (end == NULL) return ItemFound::kTooFew;  // an item cut short by the end of the text counts for nothing
    if (*p == '{' && ReadItem(p, end, static_cast<jsmntok_t*>(tokens), tokenCount, item, scratch,
                              scratchSize, clean, cleanSize) &&
        ++found == n)
      return ItemFound::kFound;
    p = SkipSpace(end);
    if (*p == ',') p = SkipSpace(p + 1);
  }
  return ItemFound::kTooFew;
}

int FindJsonFeedPicture(const char* text, const char** address, size_t* length) {
  static const char* const kPictures[] = {"icon", "favicon"};
  for (const char* name : kPictures)
    if (FeedString(text, name, address, length) && *length > 0) return 0;
  return 1;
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
  bool whole = NextMember(&cursor, &member);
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
  jsmntok_t* tokens = static_cast<jsmntok_t*>(scan->tokens);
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
    const char* end = ValueEnd(p);
    if (end != NULL) {
      scan->next = end;
      if (*p == '{' && ReadItem(p, end, tokens, scan->tokenCount, item, scratch, scratchSize,
                                clean, cleanSize))
        return true;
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
    bool shows = *p == '{' && ReadItem(p, scan->buffer + scan->filled, tokens, scan->tokenCount,
                                       item, scratch, scratchSize, clean, cleanSize);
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

// The whole-text walks and the cached element lookup of reference_feed.h, over the module's
// tag reader and JSON Feed scan.
#include "tests/support/reference_feed.h"

#include <cstring>
#include <vector>

#include "text/extract.h"
#include "text/json_feed.h"
#include "text/search.h"
#include "text/xml_tags.h"

namespace {

// True when some start tag <name> or <name ...> occurs in text, in any place: a cheap test
// that lets a feed of entries skip a walk looking for items.
bool MayHold(const char* text, const char* name) {
  size_t length = strlen(name);
  for (const char* p = FindFirst(text, name); p != NULL; p = FindFirst(p + 1, name)) {
    char next = p[length];
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' ||
        next == '/')
      return true;
  }
  return false;
}

// Walks the elements called kind ("item" or "entry"). Returns as FindFeedItem does; *seen says
// whether any such element was met.
ItemFound WalkItems(const char* text, const char* kind, int n, FeedItem* item, char* scratch,
                    size_t scratchSize, char* clean, size_t cleanSize, bool* seen) {
  size_t kindLength = strlen(kind);
  int found = 0;
  *seen = false;
  const char* feedBase;
  size_t feedBaseLength;
  RootBase(text, &feedBase, &feedBaseLength);
  Tag tag;
  const char* p = text;
  while (NextTag(p, &tag)) {
    p = tag.after;
    if (tag.closing || tag.selfClosing || !Named(tag, kind, kindLength)) continue;
    *seen = true;
    FeedItem candidate;
    // An item cut short by the end of the text counts for nothing.
    if (!ReadItemBody(tag, kind, feedBase, feedBaseLength, CutTitle::kDropped, &candidate, &p))
      return ItemFound::kTooFew;
    if (!ShowsSomething(&candidate, scratch, scratchSize, clean, cleanSize)) continue;
    if (++found == n) {
      *item = candidate;
      return ItemFound::kFound;
    }
  }
  return ItemFound::kTooFew;
}

size_t NothingMore(void*, char*, size_t) { return 0; }

// A span of the copy taken back to the same place in the text it was copied from.
void MoveSpan(const char* copy, const char* text, const char** span) {
  if (*span != NULL) *span = text + (*span - copy);
}

// Starts a JSON Feed scan over copy, which holds the whole text (length bytes, terminated).
void StartWhole(JsonScan* scan, std::vector<char>* copy, void* tokens, unsigned tokenCount) {
  JsonScanStart(scan, ByteSource{NothingMore, NULL}, copy->data(), copy->size(),
                copy->size() - 1, tokens, tokenCount);
}

}  // namespace

ItemFound FindFeedItem(const char* text, int n, FeedItem* item, char* scratch,
                       size_t scratchSize, char* clean, size_t cleanSize) {
  if (n < 1) return ItemFound::kTooFew;
  bool seen = false;
  if (MayHold(text, "<item")) {
    ItemFound result =
        WalkItems(text, "item", n, item, scratch, scratchSize, clean, cleanSize, &seen);
    if (seen) return result;
  }
  ItemFound result =
      WalkItems(text, "entry", n, item, scratch, scratchSize, clean, cleanSize, &seen);
  return seen ? result : ItemFound::kNoItems;
}

int FindFeedPicture(const char* text, const char** address, size_t* length) {
  const char* spans[4] = {};
  size_t lengths[4] = {};
  PictureCandidates(text, spans, lengths);
  for (int rank = 3; rank >= 1; rank--)
    if (spans[rank] != NULL) {
      *address = spans[rank];
      *length = lengths[rank];
      return 0;
    }
  return 1;
}

ItemFound FindJsonFeedItem(const char* text, int n, void* tokens, unsigned tokenCount,
                           FeedItem* item, char* scratch, size_t scratchSize, char* clean,
                           size_t cleanSize) {
  std::vector<char> copy(text, text + strlen(text) + 1);
  // No tokens, or no count to reach, finds no item; a token of its own still tells whether the
  // text holds items at all.
  std::vector<max_align_t> own(JsonTokenBytes() / sizeof(max_align_t) + 1);
  bool looking = n >= 1 && tokenCount > 0;
  JsonScan scan;
  StartWhole(&scan, &copy, looking ? tokens : own.data(), looking ? tokenCount : 1);
  int found = 0;
  while (JsonScanNext(&scan, item, scratch, scratchSize, clean, cleanSize))
    if (looking && ++found == n) {
      MoveSpan(copy.data(), text, &item->title);
      MoveSpan(copy.data(), text, &item->text);
      MoveSpan(copy.data(), text, &item->link);
      return ItemFound::kFound;
    }
  return scan.seen ? ItemFound::kTooFew : ItemFound::kNoItems;
}

int FindJsonFeedPicture(const char* text, std::string* address) {
  std::vector<char> copy(text, text + strlen(text) + 1);
  std::vector<max_align_t> tokens(64 * JsonTokenBytes() / sizeof(max_align_t) + 1);
  JsonScan scan;
  StartWhole(&scan, &copy, tokens.data(), 64);
  FeedItem item;
  char scratch[512], clean[512];
  while (JsonScanNext(&scan, &item, scratch, sizeof scratch, clean, sizeof clean)) {
  }
  address->assign(scan.picture);
  return scan.pictureRank > 0 ? 0 : 1;
}

TickerError ExtractElement(CacheStore* store, const char* path, const char* openTag,
                           const char* closeTag, int n, bool itemsOnly, char* area, size_t size) {
  TickerError loaded = LoadCacheText(store, path, CopyLoad::kIfNew);
  if (loaded != TickerError::kNone) {
    if (size) area[0] = '\0';
    return loaded;
  }
  ElementFound found = FindElement(store->cacheText, openTag, closeTag, n,
      itemsOnly ? ElementScope::kFromFirstItem : ElementScope::kWholeText, area, size);
  if (found == ElementFound::kNoItem) return TickerError::kIncompatibleStream;
  if (found == ElementFound::kUnclosed) return TickerError::kParseError;
  return TickerError::kNone;
}

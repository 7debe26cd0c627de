// The plain reading of a copy: each element found by a text search for its tags, counted from
// the first item, and the fixed set of entities decoded over the whole answer.
#include "feed/reader.h"
#include "text/entities.h"
#include "text/extract.h"

namespace {

// The element of the loaded copy (see FindElement) in area, or the message that stands for it.
TickerError FindInCopy(const CacheStore* store, const char* openTag, const char* closeTag, int n,
                       ElementScope scope, char* area, size_t size) {
  ElementFound found = FindElement(store->cacheText, openTag, closeTag, n, scope, area, size);
  if (found == ElementFound::kNoItem) return TickerError::kIncompatibleStream;
  if (found == ElementFound::kUnclosed) return TickerError::kParseError;
  return TickerError::kNone;
}

int PlainPrepare(void* /*record*/, size_t /*window*/) { return 0; }

void PlainHeadline(void* /*record*/, CacheStore* store,
                   const char* /*feedAddress*/, int n, HeadlineParts* headline) {
  headline->titleError =
      FindInCopy(store, "<title>", "</title>", n, ElementScope::kFromFirstItem, headline->title,
                 kTitleCapacity);
  headline->linkError = TickerError::kNone;
  headline->link[0] = '\0';
  if (headline->titleError == TickerError::kNone && headline->title[0] == '\0') return;
  // Looked up whatever the title's lookup answered: a message in the title's place stands beside
  // the link.
  headline->linkError =
      FindInCopy(store, "<link>", "</link>", n, ElementScope::kFromFirstItem, headline->link,
                 kLinkCapacity);
}

TickerError PlainPicture(void* /*record*/, CacheStore* store,
                         const char* /*feedAddress*/, char* area, size_t size) {
  // The first url element anywhere: normally that of the channel's picture description.
  return FindInCopy(store, "<url>", "</url>", 1, ElementScope::kWholeText, area, size);
}

void PlainFinish(char* answer) { DecodeEntities(answer); }

}  // namespace

const FeedReader kPlainReader = {kCacheTextCapacity, 0, false, 0, PlainPrepare, NULL,
                                 PlainHeadline, PlainPicture, PlainFinish, NULL};

// Feed element access with refresh on demand.
#include "cache/feed_element.h"

#include <cstring>

#include "cache/cache.h"
#include "cache/fetch.h"
#include "plugin/settings.h"
#include "text/bounded.h"
#include "text/extract.h"

const char* FeedElement(TickerState* ts, int k, const char* openTag, const char* closeTag,
                        int n, bool itemsOnly) {
  CacheStateValue state = CacheState(FeedCachePath(ts, k), ts->DownloadInterval);
  if (state != Fresh) {
    FeedAddress(ts, k);
    int result = FetchToFile(ts, FeedCachePath(ts, k), ts->FeedAddressText);
    if (result != 0 && state == Missing) {
      CopyText(ts->ResultText, kResultCapacity, ts->LastFetchError);
      return ts->ResultText;
    }
  }
  return ExtractElement(ts, FeedCachePath(ts, k), openTag, closeTag, n, itemsOnly);
}

bool IsLookupMessage(const char* text) {
  static const char kCacheReadPrefix[] = "ERROR(";
  static const char kCacheReadSuffix[] = "): Cache read error.";
  if (strcmp(text, kIncompatibleStream) == 0 || strcmp(text, kParseError) == 0 ||
      strcmp(text, kConnectionFailed) == 0 || strcmp(text, kWriteError) == 0)
    return true;
  size_t len = strlen(text);
  size_t suffixLen = sizeof kCacheReadSuffix - 1;
  return strncmp(text, kCacheReadPrefix, sizeof kCacheReadPrefix - 1) == 0 && len > suffixLen &&
         strcmp(text + len - suffixLen, kCacheReadSuffix) == 0;
}

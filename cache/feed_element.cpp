// Feed element access with refresh on demand.
#include "cache/feed_element.h"

#include <cstring>

#include "cache/cache.h"
#include "cache/feed_list.h"
#include "cache/fetch.h"
#include "text/bounded.h"

const char* FeedElement(TickerState* ts, int k, const char* openTag, const char* closeTag,
                        int n, bool itemsOnly) {
  const char* path = FeedCachePath(ts, k);
  CacheStateValue state = CacheState(path, ts->DownloadInterval);
  if (state != Fresh) {
    FeedAddress(ts, k);
    int result = FetchToFile(ts, FeedCachePath(ts, k), ts->FeedAddressText);
    if (result != 0 && state == Missing) {
      CopyText(ts->ResultText, kResultCapacity, ts->LastFetchError);
      return ts->ResultText;
    }
    // The download took its time; the path is formed again for the copy it left.
    path = FeedCachePath(ts, k);
  }
  // A fresh copy is read under the path just formed, which a host calling many times a second
  // would otherwise pay for twice in every lookup.
  return ExtractElement(ts, path, openTag, closeTag, n, itemsOnly);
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

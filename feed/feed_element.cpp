// Feed element access with refresh on demand.
#include "feed/feed_element.h"

#include <cstring>

#include "base/bounded.h"
#include "cache/cache.h"
#include "fetch/fetch.h"
#include "plugin/feed_list.h"
#include "text/clean.h"
#include "text/items.h"
#include "text/json_feed.h"
#include "text/resolve.h"
#include "text/wide.h"

// Refreshes feed k's copy when it is stale or missing (see FeedElement). Returns the path of
// the copy to read, or NULL with the failure text in ResultText.
static const char* RefreshFeedCopy(TickerState* ts, int k) {
  // The warm case: the copy in memory is still feed k's and fresh; nothing is read. Its time
  // is read once per data call: the link lookup of a headline takes the title lookup's.
  const char* path = LoadedFeedCopyPath(ts, FeedName(ts, k));
  if (path != NULL) {
    bool seen = ts->CallSerial != 0 && ts->FreshSerial == ts->CallSerial && ts->FreshFeed == k;
    if (seen || CacheState(path, ts->DownloadInterval) == Fresh) {
      ts->FreshSerial = ts->CallSerial;
      ts->FreshFeed = k;
      return path;
    }
  }
  path = FeedCachePath(ts, FeedName(ts, k));
  CacheStateValue state = CacheState(path, ts->DownloadInterval);
  if (state != Fresh) {
    FeedAddress(ts, k);
    int result = FetchFeed(ts, FeedCachePath(ts, FeedName(ts, k)), ts->FeedAddressText, state == Stale);
    if (result != 0 && state == Missing) {
      CopyText(ts->ResultText, kResultCapacity, ts->LastFetchError);
      return NULL;
    }
    // The download took its time; the path is formed again for the copy it left.
    path = FeedCachePath(ts, FeedName(ts, k));
  }
  return path;
}

const char* FeedElement(TickerState* ts, int k, const char* openTag, const char* closeTag,
                        int n, bool itemsOnly) {
  // A fresh copy is read under the path just formed, which a host calling many times a second
  // would otherwise pay for twice in every lookup.
  const char* path = RefreshFeedCopy(ts, k);
  if (path == NULL) return ts->ResultText;
  return ExtractElement(ts, path, openTag, closeTag, n, itemsOnly);
}

// Writes into area the clean text of [text, text + length) of the loaded copy, in the host's
// text encoding; an excerpt (a post's text standing for its title) is cut at a word's end with
// "…". A copy in a character set the converter does not know is cleaned as it is.
static void CleanElementText(TickerState* ts, const char* text, size_t length, TextMarkup markup,
                             bool excerpt, char* area, size_t size) {
  bool known = ConvertText(ts->FeedCharsetText, "UTF-8", text, length, ts->ElementText,
                           kElementCapacity) != 1;
  if (known) {
    text = ts->ElementText;
    length = strlen(ts->ElementText);
  } else if (length > kElementCapacity - 1) {
    length = kElementCapacity - 1;  // as much as a conversion would have kept
  }
  // Cut where the answer's area cuts, so the cut keeps characters whole and leaves no space.
  // An excerpt is cleaned beyond the area, so the cut knows where the next word starts.
  CleanText(text, length, markup, ts->ScratchText, kElementCapacity, ts->CleanElement,
            size < kElementCapacity && !excerpt ? size : kElementCapacity);
  if (excerpt && size < kElementCapacity) CutAtWord(ts->CleanElement, size);
  if (!known || ConvertText("UTF-8", NULL, ts->CleanElement, strlen(ts->CleanElement), area,
                            size) == 1)
    CopyText(area, size, ts->CleanElement);
}

// Loads feed k's copy for a modern lookup. Returns the text to read, CacheText or, for a copy
// in UTF-16 or UTF-32, its UTF-8 form (made once per load); NULL with the message in ResultText.
static const char* LoadFeedCopy(TickerState* ts, int k) {
  const char* path = RefreshFeedCopy(ts, k);
  if (path == NULL) return NULL;
  int loaded = LoadCacheText(ts, path, false);
  if (loaded != 0) {
    FormatText(ts->ResultText, kResultCapacity, "ERROR(%d): Cache read error.", loaded);
    return NULL;
  }
  // The character set is read once per load: telling UTF-8 from windows-1252 reads the copy.
  if (ts->FeedCharsetLoad != ts->CacheTextLoads) {
    FeedCharset(ts->CacheText, ts->CacheTextLength, ts->FeedCharsetText, kCharsetCapacity);
    size_t mark;
    WideForm form = DetectWideForm(ts->CacheText, ts->CacheTextLength, &mark);
    ts->FeedTextWide = form != kNarrow;
    ts->FeedCharsetLoad = ts->CacheTextLoads;
    if (ts->FeedTextWide && ts->FeedText != NULL)
      WideToUtf8(ts->CacheText + mark, ts->CacheTextLength - mark, form, ts->FeedText,
                 ts->CacheTextCapacity);
    if (ts->FeedTextWide) CopyText(ts->FeedCharsetText, kCharsetCapacity, "UTF-8");
    ts->FeedIsJson = IsJsonFeed(ts->FeedTextWide && ts->FeedText ? ts->FeedText : ts->CacheText);
  }
  if (!ts->FeedTextWide) return ts->CacheText;
  return ts->FeedText != NULL ? ts->FeedText : "";
}

// Makes the address in area (size bytes) absolute when it is relative: resolved against the
// bases [bases[i], bases[i] + lengths[i]) (xml:base, outermost first, each resolved against the
// one before), the first of them against the feed's own address. A target that does not fit
// leaves the address as it was. The bases are cleaned in ResultText: area is another area
// unless count is 0.
static void ResolveFeedAddress(TickerState* ts, int k, const char* const* bases,
                               const size_t* lengths, int count, char* area, size_t size) {
  if (area[0] == '\0' || HasScheme(area)) return;
  // FeedAddressText holds the base so far: the feed's address, then each xml:base in turn.
  FeedAddress(ts, k);
  for (int i = 0; i < count; i++) {
    if (lengths[i] == 0) continue;
    CleanElementText(ts, bases[i], lengths[i], kMarkupText, false, ts->ResultText,
                     kResultCapacity);
    if (ResolveAddress(ts->FeedAddressText, ts->ResultText, ts->ScratchText, kAddressCapacity) == 0)
      CopyText(ts->FeedAddressText, kAddressCapacity, ts->ScratchText);
  }
  if (ResolveAddress(ts->FeedAddressText, area, ts->ScratchText, size) == 0)
    CopyText(area, size, ts->ScratchText);
}

const char* FeedHeadline(TickerState* ts, int k, int n) {
  const char* text = LoadFeedCopy(ts, k);
  if (text == NULL) {
    // A message stands for the title and for the link alike, as the plain reader answers it.
    CopyText(ts->TitleCopy, kTitleCapacity, ts->ResultText);
    FormatText(ts->ResultText, kResultCapacity, "%s%%l%s", ts->TitleCopy, ts->TitleCopy);
    return ts->ResultText;
  }
  FeedItem item;
  int found = ts->FeedIsJson ? FindJsonFeedItem(text, n, ts->JsonTokens,
                                                ts->JsonTokens ? kJsonTokens : 0, &item,
                                                ts->ScratchText, kElementCapacity,
                                                ts->CleanElement, kElementCapacity)
                             : FindFeedItem(text, n, &item, ts->ScratchText, kElementCapacity,
                                            ts->CleanElement, kElementCapacity);
  if (found == 2) {
    FormatText(ts->ResultText, kResultCapacity, "%s%%l%s", kIncompatibleStream,
               kIncompatibleStream);
    return ts->ResultText;
  }
  ts->ResultText[0] = '\0';
  if (found != 0) return ts->ResultText;
  CleanElementText(ts, item.title, item.titleLength, item.titleMarkup, item.titleFromText,
                   ts->TitleCopy, kTitleCapacity);
  if (ts->TitleCopy[0] == '\0') return ts->ResultText;
  CleanElementText(ts, item.link, item.linkLength, ts->FeedIsJson ? kMarkupJsonText : kMarkupText,
                   false, ts->LinkCopy, kLinkCapacity);
  const char* bases[3] = {item.feedBase, item.itemBase, item.linkBase};
  const size_t lengths[3] = {item.feedBaseLength, item.itemBaseLength, item.linkBaseLength};
  ResolveFeedAddress(ts, k, bases, lengths, 3, ts->LinkCopy, kLinkCapacity);
  FormatText(ts->ResultText, kResultCapacity, "%s%%l%s", ts->TitleCopy, ts->LinkCopy);
  return ts->ResultText;
}

const char* FeedPicture(TickerState* ts, int k) {
  const char* text = LoadFeedCopy(ts, k);
  if (text == NULL) return ts->ResultText;
  const char* address;
  size_t length;
  ts->ResultText[0] = '\0';
  bool json = ts->FeedIsJson;
  if ((json ? FindJsonFeedPicture(text, &address, &length) : FindFeedPicture(text, &address, &length)) == 0) {
    CleanElementText(ts, address, length, json ? kMarkupJsonText : kMarkupText, false,
                     ts->ResultText, kResultCapacity);
    ResolveFeedAddress(ts, k, NULL, NULL, 0, ts->ResultText, kResultCapacity);
  }
  return ts->ResultText;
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

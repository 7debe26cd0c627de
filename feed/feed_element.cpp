// Feed element access with refresh on demand.
#include "feed/feed_element.h"

#include <cstdio>
#include <cstring>

#include "base/bounded.h"
#include "cache/cache.h"
#include "fetch/fetch.h"
#include "plugin/feed_list.h"
#include "text/clean.h"
#include "text/feed_index.h"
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

// Reads a cached copy from where its file stands, in its own bytes or, for a copy in 16 or
// 32-bit units, as UTF-8; at most left bytes of the file.
struct CopyReader {
  FILE* file;
  size_t left;            // bytes of the file still to read
  WideForm form;          // the copy's code units
  char raw[4096];         // units read, whole ones
  char out[6148];         // their UTF-8 form (three bytes for each 16-bit unit at most)
  size_t outStart, outEnd;
};

static size_t ReadCopyBytes(void* context, char* area, size_t size) {
  CopyReader* reader = static_cast<CopyReader*>(context);
  if (reader->form == kNarrow) {
    size_t want = size < reader->left ? size : reader->left;
    size_t got = want ? fread(area, 1, want, reader->file) : 0;
    reader->left -= got;
    return got;
  }
  while (reader->outStart == reader->outEnd) {
    size_t want = sizeof reader->raw < reader->left ? sizeof reader->raw : reader->left;
    want &= ~static_cast<size_t>(3);
    size_t got = want ? fread(reader->raw, 1, want, reader->file) : 0;
    if (got < 4) return 0;
    got &= ~static_cast<size_t>(1);
    reader->left -= got;
    // A pair of 16-bit units that the chunk parts is read whole with the next.
    bool little = reader->form == kUtf16Le;
    if ((reader->form == kUtf16Le || reader->form == kUtf16Be) && reader->left > 0) {
      unsigned char high = static_cast<unsigned char>(reader->raw[got - (little ? 1 : 2)]);
      if (high >= 0xD8 && high <= 0xDB && fseek(reader->file, -2, SEEK_CUR) == 0) {
        got -= 2;
        reader->left += 2;
      }
    }
    WideToUtf8(reader->raw, got, reader->form, reader->out, sizeof reader->out);
    reader->outStart = 0;
    reader->outEnd = strlen(reader->out);
  }
  size_t take = reader->outEnd - reader->outStart;
  if (take > size) take = size;
  memcpy(area, reader->out + reader->outStart, take);
  reader->outStart += take;
  return take;
}

// The clean title and link of an item read from the copy, resolved and in the host's encoding,
// into TitleCopy and LinkCopy. False when it has nothing to show.
static bool CleanItem(TickerState* ts, int k, FeedItem* item, bool json) {
  bool shows = json || ShowsSomething(item, ts->ScratchText, kElementCapacity, ts->CleanElement,
                                      kElementCapacity);
  if (!shows) return false;
  CleanElementText(ts, item->title, item->titleLength, item->titleMarkup, item->titleFromText,
                   ts->TitleCopy, kTitleCapacity);
  if (ts->TitleCopy[0] == '\0') return false;
  CleanElementText(ts, item->link, item->linkLength, json ? kMarkupJsonText : kMarkupText, false,
                   ts->LinkCopy, kLinkCapacity);
  const char* bases[3] = {item->feedBase, item->itemBase, item->linkBase};
  const size_t lengths[3] = {item->feedBaseLength, item->itemBaseLength, item->linkBaseLength};
  ResolveFeedAddress(ts, k, bases, lengths, 3, ts->LinkCopy, kLinkCapacity);
  return true;
}

// Makes reader read the copy from its start, in bytes of the host's text encoding as the
// modern reading takes them, at most window bytes of the file. For a narrow copy whose first
// piece is in CacheText (reuse), the reading goes on after it. Returns the bytes of CacheText
// that already hold the copy's start.
static size_t BeginReading(TickerState* ts, CopyReader* reader, WideForm form, size_t mark,
                           size_t window, bool reuse) {
  size_t start = form != kNarrow ? mark : reuse ? ts->CacheTextLength : 0;
  reader->form = form;
  reader->outStart = reader->outEnd = 0;
  reader->left = 0;
  if (start > window || fseek(reader->file, static_cast<long>(start), SEEK_SET) != 0) return 0;
  reader->left = window - start;
  return form == kNarrow && reuse ? ts->CacheTextLength : 0;
}

// Takes the picture address raw (markup as given) into the index, clean and resolved.
static void IndexPicture(TickerState* ts, int k, const char* raw, TextMarkup markup) {
  CleanElementText(ts, raw, strlen(raw), markup, false, ts->LinkCopy, kLinkCapacity);
  ResolveFeedAddress(ts, k, NULL, NULL, 0, ts->LinkCopy, kLinkCapacity);
  if (ts->LinkCopy[0] != '\0') FeedIndexSetPicture(&ts->HeadlineIndex, ts->LinkCopy);
}

// Reads the copy at path, whose first piece is in CacheText, once through in pieces into the
// index: every item with something to show, up to FeedWindow bytes of the copy and what the
// index holds, and the feed's picture. CacheText serves as the piece in hand.
static void BuildIndex(TickerState* ts, int k, const char* path) {
  FeedIndex* index = &ts->HeadlineIndex;
  FeedIndexReset(index, ts->IndexArea, ts->IndexArea ? kIndexCapacity : 0, kAddressCapacity);
  ts->IndexIncompatible = false;
  ts->FeedIsJson = false;
  ts->IndexLoad = ts->CacheTextLoads;
  size_t mark;
  WideForm form = DetectWideForm(ts->CacheText, ts->CacheTextLength, &mark);
  FeedCharset(ts->CacheText, ts->CacheTextLength, ts->FeedCharsetText, kCharsetCapacity);
  static CopyReader reader;  // the one reading in progress: under the lock, never two at once
  reader.file = ts->IndexArea != NULL ? fopen(path, "rb") : NULL;
  if (reader.file == NULL) return;
  size_t window = ts->FeedWindowBytes - 1;
  // Nothing declared and the first piece UTF-8: the rest of the copy decides between UTF-8 and
  // windows-1252 (a character parted by two pieces passes).
  if (form == kNarrow && strcmp(ts->FeedCharsetText, "UTF-8") == 0 &&
      CharsetUndeclared(ts->CacheText, ts->CacheTextLength)) {
    BeginReading(ts, &reader, form, 0, window, true);
    size_t got;
    while ((got = ReadCopyBytes(&reader, ts->ScratchText, kElementCapacity - 1)) > 0) {
      ts->ScratchText[got] = '\0';
      if (!IsUtf8Text(ts->ScratchText)) {
        CopyText(ts->FeedCharsetText, kCharsetCapacity, "windows-1252");
        break;
      }
    }
  }
  if (form != kNarrow) CopyText(ts->FeedCharsetText, kCharsetCapacity, "UTF-8");
  ByteSource source = {ReadCopyBytes, &reader};
  size_t filled = BeginReading(ts, &reader, form, mark, window, true);
  bool ended = false;
  RefillPiece(&source, ts->CacheText, ts->CacheTextCapacity, &filled, 0, &ended);
  FeedItem item;
  if (IsJsonFeed(ts->CacheText)) {
    ts->FeedIsJson = true;
    JsonScan json;
    JsonScanStart(&json, source, ts->CacheText, ts->CacheTextCapacity, filled, ts->JsonTokens,
                  ts->JsonTokens ? kJsonTokens : 0);
    while (JsonScanNext(&json, &item, ts->ScratchText, kElementCapacity, ts->CleanElement,
                        kElementCapacity))
      if (CleanItem(ts, k, &item, true)) FeedIndexAdd(index, ts->TitleCopy, ts->LinkCopy);
    if (json.pictureRank > 0) IndexPicture(ts, k, json.picture, kMarkupJsonText);
    ts->IndexIncompatible = !json.seen;
  } else {
    // The items; only when the copy holds none, its Atom entries, in a second reading.
    static ItemScan scan;  // as the reader: one at a time
    ItemScanStart(&scan, source, ts->CacheText, ts->CacheTextCapacity, filled, "item");
    while (ItemScanNext(&scan, &item))
      if (CleanItem(ts, k, &item, false)) FeedIndexAdd(index, ts->TitleCopy, ts->LinkCopy);
    if (!scan.seen) {
      filled = BeginReading(ts, &reader, form, mark, window, false);
      ItemScanStart(&scan, source, ts->CacheText, ts->CacheTextCapacity, filled, "entry");
      while (ItemScanNext(&scan, &item))
        if (CleanItem(ts, k, &item, false)) FeedIndexAdd(index, ts->TitleCopy, ts->LinkCopy);
    }
    if (scan.pictureRank > 0) IndexPicture(ts, k, scan.picture, kMarkupText);
    ts->IndexIncompatible = !scan.seen;
  }
  fclose(reader.file);
  // CacheText now holds the copy's last piece: the next load reads the file again.
  ts->CacheTextLength = strlen(ts->CacheText);
}

// Loads feed k's copy for a modern lookup and, when it is a copy not read before, reads it
// into the index. Returns false with the message in ResultText when it cannot be had.
static bool LoadFeedCopy(TickerState* ts, int k) {
  const char* path = RefreshFeedCopy(ts, k);
  if (path == NULL) return false;
  int loaded = LoadCacheText(ts, path, false);
  if (loaded != 0) {
    FormatText(ts->ResultText, kResultCapacity, "ERROR(%d): Cache read error.", loaded);
    return false;
  }
  if (ts->IndexLoad != ts->CacheTextLoads) BuildIndex(ts, k, path);
  return true;
}


const char* FeedHeadline(TickerState* ts, int k, int n) {
  if (!LoadFeedCopy(ts, k)) {
    // A message stands for the title and for the link alike, as the plain reader answers it.
    CopyText(ts->TitleCopy, kTitleCapacity, ts->ResultText);
    FormatText(ts->ResultText, kResultCapacity, "%s%%l%s", ts->TitleCopy, ts->TitleCopy);
    return ts->ResultText;
  }
  if (ts->IndexIncompatible) {
    FormatText(ts->ResultText, kResultCapacity, "%s%%l%s", kIncompatibleStream,
               kIncompatibleStream);
    return ts->ResultText;
  }
  const char* title;
  const char* link;
  ts->ResultText[0] = '\0';
  if (FeedIndexGet(&ts->HeadlineIndex, n, &title, &link))
    FormatText(ts->ResultText, kResultCapacity, "%s%%l%s", title, link);
  return ts->ResultText;
}

const char* FeedPicture(TickerState* ts, int k) {
  if (!LoadFeedCopy(ts, k)) return ts->ResultText;
  const char* address = FeedIndexPicture(&ts->HeadlineIndex);
  CopyText(ts->ResultText, kResultCapacity, address ? address : "");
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

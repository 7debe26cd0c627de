// The modern reading of a copy: every item (Atom entry, JSON Feed item), its title and link
// cleaned of markup and references and converted to the host's encoding, relative links
// resolved; a copy is read once when loaded, in pieces, into an index that answers headline n.
#include <cstring>
#include <new>

#include "base/bounded.h"
#include "feed/reader.h"
#include "text/clean.h"
#include "text/feed_date.h"
#include "text/feed_formats.h"
#include "text/feed_index.h"
#include "text/items.h"
#include "text/resolve.h"
#include "text/wide.h"

namespace {

const size_t kDateCapacity = 64;  // the longest date read, terminator included
const size_t kUnitChunk = 4096;  // bytes of 16 or 32-bit units read at once
// Their UTF-8 form: three bytes for each 16-bit unit at most (a pair of them makes four, a 32-bit
// unit four at most), and the terminator, rounded up to a multiple of four.
const size_t kUnitChunkUtf8 = kUnitChunk / 2 * 3 + 4;

// Reads a cached copy from where its file stands, in its own bytes or, for a copy in 16 or
// 32-bit units, as UTF-8; at most left bytes of the file.
struct CopyReader {
  InputFile file;
  int64_t position;       // where the next read of the file starts
  size_t left;            // bytes of the file still to read
  WideForm form;          // the copy's code units
  char raw[kUnitChunk];   // units read, whole ones
  char out[kUnitChunkUtf8]; // their UTF-8 form
  size_t outStart, outEnd;
};

// What the modern reading keeps between calls, one per state: the index of the copy loaded
// last, and the areas a look works in (the reading in progress included).
struct ModernRecord {
  size_t windowBytes;                       // FeedWindow: bytes of a copy read, terminator included
  char feedCharsetText[kCharsetCapacity];   // the character set of the text a lookup reads
  void* walkArea;                           // the walk over a format's items, as big as the
                                            // largest row's walk takes
  char* indexArea;                          // kIndexCapacity bytes for headlineIndex
  FeedIndex headlineIndex;                  // the headlines of the copy loadedPath names
  uint64_t indexLoad;                       // the load of cacheText the index was made from
  bool indexIncompatible;                   // that copy holds no item, entry or JSON Feed
  CopyReader reader;                        // the copy's file while the index is made
  char elementText[kElementCapacity];       // an element's raw text converted to UTF-8
  char scratchText[kElementCapacity];       // first decoding pass while an element is cleaned
  char cleanElement[kElementCapacity];      // an element's clean text, UTF-8
  char titleText[kTitleCapacity];           // an item's clean title while the index is made
  char linkText[kLinkCapacity];             // its clean link, or the picture's address
  char baseText[kAddressCapacity];          // the base a relative address is resolved against
  char xmlBaseText[kXmlBaseCapacity];       // one xml:base of the copy, clean
  char dateText[kDateCapacity];             // an item's date, clean
};

int ModernPrepare(void* area, size_t window) {
  ModernRecord* record = static_cast<ModernRecord*>(area);
  record->windowBytes = window;
  // The index and the walk's area; without them a copy reads as holding no items.
  record->indexArea = new (std::nothrow) char[kIndexCapacity];
  record->walkArea = new (std::nothrow) char[LargestWalkBytes()];
  return record->indexArea == NULL || record->walkArea == NULL ? 1 : 0;
}

void ModernRelease(void* area) {
  ModernRecord* record = static_cast<ModernRecord*>(area);
  delete[] record->indexArea;
  delete[] static_cast<char*>(record->walkArea);
  record->indexArea = NULL;
  record->walkArea = NULL;
}

// True when the copy being read is read as UTF-8.
bool ReadAsUtf8(const ModernRecord* record) {
  const char* name = record->feedCharsetText;
  return (name[0] == 'U' || name[0] == 'u') && (name[1] == 'T' || name[1] == 't') &&
         (name[2] == 'F' || name[2] == 'f') && name[3] == '-' && name[4] == '8' && name[5] == '\0';
}

// True when [text, text + length) is ASCII throughout: what every conversion here leaves as it
// is, from UTF-8 and into the host's encoding alike.
bool AsciiOnly(const char* text, size_t length) {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    memcpy(&word, text + i, 8);
    any |= word;
  }
  for (; i < length; i++) any |= static_cast<unsigned char>(text[i]);
  return (any & 0x8080808080808080ULL) == 0;
}

// How a clean text that does not fit its area is cut.
enum class TextFit {
  kCut = 0,     // at the end of the last character that fits
  kExcerpt = 1  // at a word's end, with "…": a post's text standing for its title
};

// Writes into area the clean text of [text, text + length) of the loaded copy, in the host's
// text encoding, cut as fit says; rule is the CleanRule of its use. A copy in a character set
// the converter does not know is cleaned as it is.
void CleanElementText(ModernRecord* record, const char* text, size_t length, TextMarkup markup,
                      int rule, TextFit fit, char* area, size_t size) {
  bool excerpt = fit == TextFit::kExcerpt;
  // Most titles and links need no pass but their JSON escapes undone: one pass writes them
  // where they go.
  bool utf8 = ReadAsUtf8(record), asciiWritten;
  if (utf8 && length < kElementCapacity &&
      CleanTextAtOnce(text, length, markup, rule, area, size, &asciiWritten) >= 0 &&
      (asciiWritten || HostTextIsUtf8()))
    return;
  bool ascii = utf8 && AsciiOnly(text, length);
  bool known = ascii || ConvertText(record->feedCharsetText, "UTF-8", text, length,
                                    record->elementText, kElementCapacity) != 1;
  if (ascii) {
    if (length > kElementCapacity - 1) length = kElementCapacity - 1;
  } else if (known) {
    text = record->elementText;
    length = strlen(record->elementText);
  } else if (length > kElementCapacity - 1) {
    length = kElementCapacity - 1;  // as much as a conversion would have kept
  }
  // Cut where the answer's area cuts, so the cut keeps characters whole and leaves no space.
  // An excerpt is cleaned beyond the area, so the cut knows where the next word starts.
  CleanTextAs(text, length, markup, rule, record->scratchText, kElementCapacity,
              record->cleanElement, size < kElementCapacity && !excerpt ? size : kElementCapacity);
  if (excerpt && size < kElementCapacity) CutAtWord(record->cleanElement, size);
  // Clean text of UTF-8 is UTF-8 (it was cleaned to fit the area): for a host that reads UTF-8,
  // and for ASCII, it stands as it is.
  size_t cleanLength = strlen(record->cleanElement);
  if (known && cleanLength < size && (HostTextIsUtf8() || AsciiOnly(record->cleanElement, cleanLength))) {
    memcpy(area, record->cleanElement, cleanLength + 1);
  } else if (!known || ConvertText("UTF-8", NULL, record->cleanElement, cleanLength, area,
                                   size) == 1) {
    CopyText(area, size, record->cleanElement);
  }
}

// Makes the address in area (size bytes) absolute when it is relative: resolved against the
// bases [bases[i], bases[i] + lengths[i]) (xml:base, outermost first, each resolved against the
// one before), the first of them against feedAddress, the feed's own. A target that does not
// fit leaves the address as it was.
void ResolveFeedAddress(ModernRecord* record, const char* feedAddress, const char* const* bases,
                        const size_t* lengths, int count, char* area, size_t size) {
  if (area[0] == '\0' || HasScheme(area)) return;
  // baseText holds the base so far: the feed's address, then each xml:base in turn.
  CopyText(record->baseText, kAddressCapacity, feedAddress);
  for (int i = 0; i < count; i++) {
    if (lengths[i] == 0) continue;
    CleanElementText(record, bases[i], lengths[i], kMarkupText, kCleanAddress, TextFit::kCut,
                     record->xmlBaseText, kXmlBaseCapacity);
    if (record->xmlBaseText[0] != '\0' && ResolveAddress(record->baseText, record->xmlBaseText, record->scratchText,
                       kAddressCapacity) == 0)
      CopyText(record->baseText, kAddressCapacity, record->scratchText);
  }
  if (ResolveAddress(record->baseText, area, record->scratchText, size) == 0)
    CopyText(area, size, record->scratchText);
}

size_t ReadCopyBytes(void* context, char* area, size_t size) {
  CopyReader* reader = static_cast<CopyReader*>(context);
  if (reader->form == kNarrow) {
    size_t want = size < reader->left ? size : reader->left;
    size_t got = want ? InputFileRead(&reader->file, area, want) : 0;
    reader->position += static_cast<int64_t>(got);
    reader->left -= got;
    return got;
  }
  while (reader->outStart == reader->outEnd) {
    size_t want = sizeof reader->raw < reader->left ? sizeof reader->raw : reader->left;
    want &= ~static_cast<size_t>(3);
    size_t got = want ? InputFileRead(&reader->file, reader->raw, want) : 0;
    reader->position += static_cast<int64_t>(got);
    if (got < 4) return 0;
    got &= ~static_cast<size_t>(1);
    reader->left -= got;
    // A pair of 16-bit units that the chunk parts is read whole with the next.
    bool little = reader->form == kUtf16Le;
    if ((reader->form == kUtf16Le || reader->form == kUtf16Be) && reader->left > 0) {
      unsigned char high = static_cast<unsigned char>(reader->raw[got - (little ? 1 : 2)]);
      if (high >= 0xD8 && high <= 0xDB &&
          InputFileSeek(&reader->file, reader->position - 2) == 0) {
        reader->position -= 2;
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

// The clean title and link of an item of format row read from the copy, resolved and in the
// host's encoding, into titleText and linkText. False when the title cleans to nothing.
bool CleanItem(ModernRecord* record, const FeedFormatRow* row, const char* feedAddress,
               const FeedItem* item) {
  CleanElementText(record, item->title, item->titleLength, item->titleMarkup,
                   ReadAsUtf8(record) ? row->utf8TitleRule : kCleanPlain,
                   item->titleFromText ? TextFit::kExcerpt : TextFit::kCut, record->titleText,
                   kTitleCapacity);
  if (record->titleText[0] == '\0') return false;
  CleanElementText(record, item->link, item->linkLength, row->addressMarkup, kCleanAddress,
                   TextFit::kCut, record->linkText, kLinkCapacity);
  const char* bases[3] = {item->feedBase, item->itemBase, item->linkBase};
  const size_t lengths[3] = {item->feedBaseLength, item->itemBaseLength, item->linkBaseLength};
  ResolveFeedAddress(record, feedAddress, bases, lengths, 3, record->linkText, kLinkCapacity);
  return true;
}

// Adds the item CleanItem made clean into titleText and linkText to the index, dated when its
// date (row's dateMarkup) reads.
void IndexItem(ModernRecord* record, const FeedFormatRow* row, const FeedItem* item) {
  FeedIndex* index = &record->headlineIndex;
  int64_t date = 0;
  bool dated = false;
  if (item->dateLength > 0 && item->dateLength < kDateCapacity) {
    CleanElementText(record, item->date, item->dateLength, row->dateMarkup, kCleanPlain,
                     TextFit::kCut, record->dateText, kDateCapacity);
    dated = ParseFeedDate(record->dateText, strlen(record->dateText), &date);
  }
  if (dated)
    FeedIndexAddDated(index, record->titleText, record->linkText, date);
  else
    FeedIndexAdd(index, record->titleText, record->linkText);
}

// Where a reading of the copy takes its first bytes from.
enum class ReadingStart {
  kAfterPieceInHand = 0,  // a narrow copy's first piece is in cacheText: read on after it
  kFileStart = 1          // cacheText holds another piece: read the file from its start
};

// Makes reader read the copy from its start, in bytes of the host's text encoding as the
// modern reading takes them, at most window bytes of the file, from where begin says. Returns
// the bytes of cacheText that already hold the copy's start.
size_t BeginReading(const CacheStore* store, CopyReader* reader, WideForm form, size_t mark,
                    size_t window, ReadingStart begin) {
  bool reuse = begin == ReadingStart::kAfterPieceInHand;
  size_t start = form != kNarrow ? mark : reuse ? store->cacheTextLength : 0;
  reader->form = form;
  reader->outStart = reader->outEnd = 0;
  reader->left = 0;
  if (start > window || InputFileSeek(&reader->file, static_cast<int64_t>(start)) != 0) return 0;
  reader->position = static_cast<int64_t>(start);
  reader->left = window - start;
  return form == kNarrow && reuse ? store->cacheTextLength : 0;
}

// Takes the picture address raw (markup as given) into the index, clean and resolved.
void IndexPicture(ModernRecord* record, const char* feedAddress, const char* raw,
                  TextMarkup markup) {
  CleanElementText(record, raw, strlen(raw), markup, kCleanAddress, TextFit::kCut,
                   record->linkText, kLinkCapacity);
  ResolveFeedAddress(record, feedAddress, NULL, NULL, 0, record->linkText, kLinkCapacity);
  if (record->linkText[0] != '\0') FeedIndexSetPicture(&record->headlineIndex, record->linkText);
}

// Reads the copy loaded in store (loadedPath names it), whose first piece is in cacheText, once
// through in pieces into the index, with the rows of the formats it may be, in turn, until one
// meets its elements: every item with something to show, up to the window's bytes of the copy
// and what the index holds, and the feed's picture. cacheText serves as the piece in hand.
void BuildIndex(ModernRecord* record, CacheStore* store, const char* feedAddress) {
  FeedIndex* index = &record->headlineIndex;
  FeedIndexReset(index, record->indexArea, record->indexArea ? kIndexCapacity : 0,
                 kAddressCapacity);
  record->indexIncompatible = false;
  record->indexLoad = store->cacheTextLoads;
  size_t mark;
  WideForm form = DetectWideForm(store->cacheText, store->cacheTextLength, &mark);
  // Asked of the first piece, before a walk puts another in its place. A row that says kYes is
  // the last of them.
  const FeedFormatRow* rows[kFeedFormatCount];
  FormatMatch matches[kFeedFormatCount];
  size_t rowCount =
      FeedFormatsFor(store->cacheText, store->cacheTextLength, form, rows, matches);
  bool declared = rowCount == 0 || rows[0]->charset == FormatCharset::kDeclared;
  if (declared)
    FeedCharset(store->cacheText, store->cacheTextLength, record->feedCharsetText,
                kCharsetCapacity);
  else
    CopyText(record->feedCharsetText, kCharsetCapacity, "UTF-8");
  CopyReader& reader = record->reader;
  if (record->indexArea == NULL || record->walkArea == NULL ||
      InputFileOpen(store->loadedPath, &reader.file) != 0)
    return;
  size_t window = record->windowBytes - 1;
  // Nothing declared and the first piece UTF-8: the rest of the copy decides between UTF-8 and
  // windows-1252 (a character parted by two pieces passes).
  if (form == kNarrow && declared && strcmp(record->feedCharsetText, "UTF-8") == 0 &&
      CharsetUndeclared(store->cacheText, store->cacheTextLength)) {
    BeginReading(store, &reader, form, 0, window, ReadingStart::kAfterPieceInHand);
    size_t got;
    while ((got = ReadCopyBytes(&reader, record->scratchText, kElementCapacity - 1)) > 0) {
      record->scratchText[got] = '\0';
      if (!IsUtf8Text(record->scratchText)) {
        CopyText(record->feedCharsetText, kCharsetCapacity, "windows-1252");
        break;
      }
    }
  }
  if (form != kNarrow) CopyText(record->feedCharsetText, kCharsetCapacity, "UTF-8");
  ByteSource source = {ReadCopyBytes, &reader};
  const char* picture = NULL;
  TextMarkup pictureMarkup = kMarkupText;
  bool met = false;
  for (size_t i = 0; i < rowCount && !met; i++) {
    const FeedFormatRow* row = rows[i];
    size_t filled;
    if (i == 0) {
      filled = BeginReading(store, &reader, form, mark, window, ReadingStart::kAfterPieceInHand);
      bool ended = false;
      RefillPiece(&source, store->cacheText, store->cacheTextCapacity, &filled, 0, &ended);
    } else {
      filled = BeginReading(store, &reader, form, mark, window, ReadingStart::kFileStart);
    }
    row->start(record->walkArea, row, source, store->cacheText, store->cacheTextCapacity,
               filled);
    FeedItem item;
    while (row->next(record->walkArea, &item, record->scratchText, kElementCapacity,
                     record->cleanElement, kElementCapacity))
      if (CleanItem(record, row, feedAddress, &item)) IndexItem(record, row, &item);
    // The last walk's picture stands, met or not.
    picture = row->picture(record->walkArea);
    pictureMarkup = row->addressMarkup;
    met = row->met(record->walkArea);
  }
  if (picture != NULL) IndexPicture(record, feedAddress, picture, pictureMarkup);
  record->indexIncompatible = !met;
  InputFileClose(&reader.file);
  // CacheText now holds the copy's last piece: the next load reads the file again.
  store->cacheTextLength = strlen(store->cacheText);
}

// Loads the index of the copy in store when it is a copy not read before.
void IndexCopy(ModernRecord* record, CacheStore* store, const char* feedAddress) {
  if (record->indexLoad != store->cacheTextLoads) BuildIndex(record, store, feedAddress);
}

void ModernHeadline(void* area, CacheStore* store, const char* feedAddress, int n,
                    HeadlineParts* headline) {
  headline->titleError = TickerError::kNone;
  headline->linkError = TickerError::kNone;
  headline->title[0] = '\0';
  headline->link[0] = '\0';
  ModernRecord* record = static_cast<ModernRecord*>(area);
  if (record == NULL) return;  // memory was short at load: no items
  IndexCopy(record, store, feedAddress);
  if (record->indexIncompatible) {
    // No item, entry or JSON Feed: the message stands for the title and for the link alike.
    headline->titleError = TickerError::kIncompatibleStream;
    headline->linkError = TickerError::kIncompatibleStream;
    return;
  }
  const char* title;
  const char* link;
  if (!FeedIndexGet(&record->headlineIndex, n, &title, &link)) return;
  CopyText(headline->title, kTitleCapacity, title);
  CopyText(headline->link, kLinkCapacity, link);
}

TickerError ModernPicture(void* recordArea, CacheStore* store, const char* feedAddress,
                          char* area, size_t size) {
  ModernRecord* record = static_cast<ModernRecord*>(recordArea);
  const char* address = NULL;
  if (record != NULL) {
    IndexCopy(record, store, feedAddress);
    address = FeedIndexPicture(&record->headlineIndex);
  }
  CopyText(area, size, address ? address : "");
  return TickerError::kNone;
}

int ModernDate(void* area, CacheStore* store, const char* feedAddress, int n, int64_t* date) {
  ModernRecord* record = static_cast<ModernRecord*>(area);
  if (record == NULL) return -1;
  IndexCopy(record, store, feedAddress);
  const FeedIndex* index = &record->headlineIndex;
  if (record->indexIncompatible || n < 1 || static_cast<uint32_t>(n) > index->count) return -1;
  return FeedIndexDate(index, n, date) ? 1 : 0;
}

}  // namespace

const FeedReader kModernReader = {kModernWindow, kPieceCapacity, true, sizeof(ModernRecord),
                                  ModernPrepare, ModernRelease, ModernHeadline, ModernPicture,
                                  NULL, ModernDate};

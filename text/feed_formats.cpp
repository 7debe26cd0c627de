// The table of feed formats (text/feed_formats.h): each row's walk is the reader of its format
// in its own file (text/items.h for the XML formats, text/json_feed.h for JSON Feed), reached
// through the small functions beside its row.
#include "text/feed_formats.h"

#include <cstddef>

#include "text/json_feed.h"

namespace {

// The XML formats share one walker, told which element an item is.

FormatMatch XmlRecognises(const char* /*text*/, size_t /*length*/, WideForm /*form*/) {
  // Any copy no earlier row takes may be XML: its walk tells.
  return FormatMatch::kMaybe;
}

bool RssHolds(const char* text) { return HoldsElement(text, "item"); }

bool AtomHolds(const char* text) { return HoldsElement(text, "entry"); }

size_t XmlWalkBytes() { return sizeof(ItemScan); }

void XmlStart(void* walk, const FeedFormatRow* row, ByteSource source, char* buffer,
              size_t capacity, size_t filled) {
  ItemScanStart(static_cast<ItemScan*>(walk), source, buffer, capacity, filled, row->element);
}

bool XmlNext(void* walk, FeedItem* item, char* scratch, size_t scratchSize, char* clean,
             size_t cleanSize) {
  ItemScan* scan = static_cast<ItemScan*>(walk);
  while (ItemScanNext(scan, item))
    if (ShowsSomething(item, scratch, scratchSize, clean, cleanSize)) return true;
  return false;
}

bool XmlMet(const void* walk) { return static_cast<const ItemScan*>(walk)->seen; }

const char* XmlPicture(const void* walk) {
  const ItemScan* scan = static_cast<const ItemScan*>(walk);
  return scan->pictureRank > 0 ? scan->picture : NULL;
}

// JSON Feed: its scan, then the tokens of one item, in one area.

const size_t kJsonScanBytes =
    (sizeof(JsonScan) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

FormatMatch JsonRecognises(const char* text, size_t /*length*/, WideForm form) {
  // JSON is UTF-8 by its definition: a copy in wider units is none.
  return form == kNarrow && IsJsonFeed(text) ? FormatMatch::kYes : FormatMatch::kNo;
}

size_t JsonWalkBytes() { return kJsonScanBytes + kJsonTokens * JsonTokenBytes(); }

void JsonStart(void* walk, const FeedFormatRow* /*row*/, ByteSource source, char* buffer,
               size_t capacity, size_t filled) {
  JsonScanStart(static_cast<JsonScan*>(walk), source, buffer, capacity, filled,
                static_cast<char*>(walk) + kJsonScanBytes, kJsonTokens);
}

bool JsonNext(void* walk, FeedItem* item, char* scratch, size_t scratchSize, char* clean,
              size_t cleanSize) {
  return JsonScanNext(static_cast<JsonScan*>(walk), item, scratch, scratchSize, clean,
                      cleanSize);
}

bool JsonMet(const void* walk) { return static_cast<const JsonScan*>(walk)->seen; }

const char* JsonPicture(const void* walk) {
  const JsonScan* scan = static_cast<const JsonScan*>(walk);
  return scan->pictureRank > 0 ? scan->picture : NULL;
}

}  // namespace

// Titles of XML feeds read as UTF-8 are mended where they were encoded twice, as feed readers
// mend them; a JSON Feed's text is what its JSON says. The walks mark each item's text: the
// XML formats kMarkupGuess for an RSS title, kMarkupHtml for its description, an Atom text as
// its type says (kMarkupText or kMarkupHtml); JSON Feed kMarkupJsonText, or kMarkupJsonHtml for
// its content_html.
const FeedFormatRow kFeedFormats[] = {
    {FeedFormat::kJsonFeed, "JSON Feed", "items", JsonRecognises, NULL, FormatCharset::kUtf8,
     kCleanPlain, kMarkupJsonText, kMarkupJsonText, JsonWalkBytes, JsonStart, JsonNext, JsonMet,
     JsonPicture},
    {FeedFormat::kRss, "RSS", "item", XmlRecognises, RssHolds, FormatCharset::kDeclared,
     kCleanMendUtf8, kMarkupText, kMarkupText, XmlWalkBytes, XmlStart, XmlNext, XmlMet,
     XmlPicture},
    {FeedFormat::kAtom, "Atom", "entry", XmlRecognises, AtomHolds, FormatCharset::kDeclared,
     kCleanMendUtf8, kMarkupText, kMarkupText, XmlWalkBytes, XmlStart, XmlNext, XmlMet,
     XmlPicture},
};
static_assert(sizeof kFeedFormats / sizeof kFeedFormats[0] == kFeedFormatCount,
              "kFeedFormatCount counts the table's rows");

size_t FeedFormatsFor(const char* text, size_t length, WideForm form,
                      const FeedFormatRow** rows, FormatMatch* matches) {
  size_t count = 0;
  for (const FeedFormatRow& row : kFeedFormats) {
    FormatMatch match = row.recognises(text, length, form);
    if (match == FormatMatch::kNo) continue;
    rows[count] = &row;
    matches[count++] = match;
    if (match == FormatMatch::kYes) break;
  }
  return count;
}

FeedFormat ModernFormatOf(const char* text, size_t length) {
  size_t mark;
  WideForm form = DetectWideForm(text, length, &mark);
  const FeedFormatRow* rows[kFeedFormatCount];
  FormatMatch matches[kFeedFormatCount];
  size_t count = FeedFormatsFor(text, length, form, rows, matches);
  for (size_t i = 0; i < count; i++)
    if (matches[i] == FormatMatch::kYes || (rows[i]->holds != NULL && rows[i]->holds(text)))
      return rows[i]->format;
  return FeedFormat::kNone;
}

size_t LargestWalkBytes() {
  size_t largest = 0;
  for (const FeedFormatRow& row : kFeedFormats)
    if (row.walkBytes() > largest) largest = row.walkBytes();
  return largest;
}

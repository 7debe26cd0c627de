// The item reader: a walk over the tags of a feed's text that steps over CDATA sections,
// comments and processing instructions, so markup inside them is never taken for the feed's.
#include "text/items.h"

#include <cstring>

#include "text/search.h"
#include "text/xml_tags.h"

namespace {

bool IsNameEnd(char c) {
  return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Just after the '>' closing the tag opened at p, honouring quoted values; NULL when the text
// ends first.
const char* TagEnd(const char* p) {
  char quote = 0;
  for (const char* q = p + 1; *q; q++) {
    if (quote) {
      if (*q == quote) quote = 0;
    } else if (*q == '"' || *q == '\'') {
      quote = *q;
    } else if (*q == '>') {
      return q + 1;
    }
  }
  return NULL;
}

bool Stuck(const char** stuck, const char* at) {
  if (stuck) *stuck = at;
  return false;
}

}  // namespace

bool NextTag(const char* p, Tag* tag, const char** stuck) {
  if (stuck) *stuck = NULL;
  for (;;) {
    p = strchr(p, '<');
    if (p == NULL) return false;
    if (p[1] == '!') {
      const char* close;
      if (strncmp(p + 2, "[CDATA[", 7) == 0) {
        close = FindFirst(p + 9, "]]>");
        if (close == NULL) return Stuck(stuck, p);
        p = close + 3;
      } else if (p[2] == '-' && p[3] == '-') {
        close = FindFirst(p + 4, "-->");
        if (close == NULL) return Stuck(stuck, p);
        p = close + 3;
      } else {
        close = strchr(p, '>');
        if (close == NULL) return Stuck(stuck, p);
        p = close + 1;
      }
      continue;
    }
    if (p[1] == '?') {
      const char* close = FindFirst(p + 2, "?>");
      if (close == NULL) return Stuck(stuck, p);
      p = close + 2;
      continue;
    }
    tag->start = p;
    tag->closing = p[1] == '/';
    tag->name = p + 1 + (tag->closing ? 1 : 0);
    const char* nameEnd = tag->name;
    while (!IsNameEnd(*nameEnd)) nameEnd++;
    tag->nameLength = static_cast<size_t>(nameEnd - tag->name);
    if (tag->nameLength == 0) {
      p++;
      continue;
    }
    tag->after = TagEnd(nameEnd - 1);
    if (tag->after == NULL) return Stuck(stuck, p);
    tag->selfClosing = !tag->closing && tag->after[-2] == '/';
    return true;
  }
}

bool Named(const Tag& tag, const char* name, size_t length) {
  return tag.nameLength == length && memcmp(tag.name, name, length) == 0;
}

namespace {

// The value of the attribute called name in tag (the raw span between its quotes). False when
// the tag has no such attribute.
bool TagAttribute(const Tag& tag, const char* name, const char** value, size_t* length) {
  size_t nameLength = strlen(name);
  const char* p = tag.name + tag.nameLength;
  const char* end = tag.after - 1;
  while (p < end) {
    while (p < end && (IsSpace(*p) || *p == '/')) p++;
    const char* attribute = p;
    while (p < end && *p != '=' && !IsSpace(*p) && *p != '/') p++;
    size_t attributeLength = static_cast<size_t>(p - attribute);
    while (p < end && IsSpace(*p)) p++;
    if (p >= end || *p != '=') {
      if (attributeLength == 0) p++;
      continue;
    }
    p++;
    while (p < end && IsSpace(*p)) p++;
    if (p >= end) return false;
    const char* valueStart;
    const char* valueEnd;
    if (*p == '"' || *p == '\'') {
      char quote = *p++;
      valueStart = p;
      while (p < end && *p != quote) p++;
      valueEnd = p;
      if (p < end) p++;
    } else {
      valueStart = p;
      while (p < end && !IsSpace(*p)) p++;
      valueEnd = p;
    }
    if (attributeLength == nameLength && memcmp(attribute, name, nameLength) == 0) {
      *value = valueStart;
      *length = static_cast<size_t>(valueEnd - valueStart);
      return true;
    }
  }
  return false;
}

bool ValueIs(const char* value, size_t length, const char* wanted) {
  return length == strlen(wanted) && memcmp(value, wanted, length) == 0;
}

// The markup an element's type attribute declares (Atom's text constructs), else fallback.
TextMarkup DeclaredMarkup(const Tag& tag, TextMarkup fallback) {
  const char* type;
  size_t length;
  if (!TagAttribute(tag, "type", &type, &length)) return fallback;
  return ValueIs(type, length, "html") || ValueIs(type, length, "xhtml") ||
                 ValueIs(type, length, "text/html")
             ? kMarkupHtml
             : kMarkupText;
}

// The content of the element whose start tag is open, up to its closing tag, which is left in
// *close. False when the text ends first.
bool ElementContent(const Tag& open, Tag* close) {
  const char* p = open.after;
  while (NextTag(p, close)) {
    if (close->closing && close->nameLength == open.nameLength &&
        memcmp(close->name, open.name, open.nameLength) == 0)
      return true;
    p = close->after;
  }
  return false;
}

bool IsBlank(const char* text, size_t length) {
  for (size_t i = 0; i < length; i++)
    if (!IsSpace(text[i])) return false;
  return true;
}

// True when the raw content [text, text + length) is an http or https address, after white
// space and an opening CDATA section.
bool IsWebAddress(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  while (p < end && IsSpace(*p)) p++;
  if (end - p >= 9 && memcmp(p, "<![CDATA[", 9) == 0) p += 9;
  while (p < end && IsSpace(*p)) p++;
  static const char* const kSchemes[] = {"http://", "https://"};
  for (const char* scheme : kSchemes) {
    size_t schemeLength = strlen(scheme);
    if (static_cast<size_t>(end - p) < schemeLength) continue;
    size_t i = 0;
    while (i < schemeLength && (p[i] >= 'A' && p[i] <= 'Z' ? p[i] - 'A' + 'a' : p[i]) == scheme[i]) i++;
    if (i == schemeLength) return true;
  }
  return false;
}

// How well tag, in an item (atom: an entry), gives the item's date: 2 for when it first came
// out (RSS's pubDate, Atom's published, Atom 0.3's issued), 1 for a date it may have been
// changed at since (dc:date, updated, modified), 0 for no date.
int ItemDateRank(const Tag& tag, bool atom) {
  if (atom)
    return Named(tag, "published", 9) || Named(tag, "issued", 6)    ? 2
           : Named(tag, "updated", 7) || Named(tag, "modified", 8) ? 1
                                                                   : 0;
  return Named(tag, "pubDate", 7) ? 2 : Named(tag, "dc:date", 7) ? 1 : 0;
}

}  // namespace

bool ReadItemBody(const Tag& open, const char* kind, const char* feedBase, size_t feedBaseLength,
                  CutTitle cutTitle, FeedItem* item, const char** after) {
  size_t kindLength = strlen(kind);
  bool atom = kindLength == 5;
  FeedItem candidate = {};
  candidate.titleMarkup = atom ? kMarkupText : kMarkupGuess;
  candidate.feedBase = feedBase;
  candidate.feedBaseLength = feedBaseLength;
  TagAttribute(open, "xml:base", &candidate.itemBase, &candidate.itemBaseLength);
  bool haveTitle = false, haveLink = false, complete = false;
  // An RSS item without a link element takes its guid for the address, when the guid is a
  // permalink: RSS 2.0 defines it as the item's address; so does an Atom entry its id, when
  // that is a web address.
  const char* guid = NULL;
  size_t guidLength = 0;
  bool haveSummary = false;
  bool haveDescription = false;
  int dateRank = 0;  // of the date taken: 2 when it is the item's first publication
  int sourceDepth = 0;
  Tag tag;
  const char* p = open.after;
  while (NextTag(p, &tag)) {
    p = tag.after;
    if (tag.closing && Named(tag, kind, kindLength)) {
      complete = true;
      break;
    }
    if (Named(tag, "source", 6)) {
      if (tag.closing && sourceDepth > 0) sourceDepth--;
      if (!tag.closing && !tag.selfClosing) sourceDepth++;
      continue;
    }
    if (sourceDepth > 0 || tag.closing) continue;
    if (!haveTitle && Named(tag, "title", 5)) {
      TextMarkup markup = DeclaredMarkup(tag, candidate.titleMarkup);
      Tag close;
      if (!tag.selfClosing && !ElementContent(tag, &close)) {
        // A title the text cuts stands up to the cut when cutTitle says so: a title is cut
        // to a few hundred bytes anyway.
        if (cutTitle == CutTitle::kTaken) {
          candidate.title = tag.after;
          candidate.titleLength = strlen(tag.after);
          candidate.titleMarkup = markup;
        }
        break;
      }
      haveTitle = true;
      candidate.titleMarkup = markup;
      candidate.title = tag.after;
      if (tag.selfClosing) continue;
      candidate.titleLength = static_cast<size_t>(close.start - tag.after);
      p = close.after;
      continue;
    }
    // The post's text, for an item without a title: RSS's description, else its
    // content:encoded (both HTML); Atom's summary, else its content (as their type says).
    bool isText = atom ? (Named(tag, "summary", 7) && !haveSummary) ||
                             (Named(tag, "content", 7) && candidate.text == NULL)
                       : (Named(tag, "description", 11) && !haveDescription) ||
                             (Named(tag, "content:encoded", 15) && candidate.text == NULL);
    if (isText && !tag.selfClosing) {
      Tag close;
      if (!ElementContent(tag, &close)) break;
      candidate.text = tag.after;
      candidate.textLength = static_cast<size_t>(close.start - tag.after);
      candidate.textMarkup = atom ? DeclaredMarkup(tag, kMarkupText) : kMarkupHtml;
      haveSummary = haveSummary || Named(tag, "summary", 7);
      haveDescription = haveDescription || Named(tag, "description", 11);
      p = close.after;
      continue;
    }
    int rank = ItemDateRank(tag, atom);
    if (rank > dateRank && !tag.selfClosing) {
      Tag close;
      if (!ElementContent(tag, &close)) break;
      candidate.date = tag.after;
      candidate.dateLength = static_cast<size_t>(close.start - tag.after);
      dateRank = rank;
      p = close.after;
      continue;
    }
    if (atom && guid == NULL && Named(tag, "id", 2) && !tag.selfClosing) {
      Tag close;
      if (!ElementContent(tag, &close)) break;
      size_t length = static_cast<size_t>(close.start - tag.after);
      if (IsWebAddress(tag.after, length)) {
        guid = tag.after;
        guidLength = length;
      }
      p = close.after;
      continue;
    }
    if (!atom && guid == NULL && Named(tag, "guid", 4) && !tag.selfClosing) {
      Tag close;
      if (!ElementContent(tag, &close)) break;
      const char* permaLink;
      size_t permaLinkLength;
      size_t length = static_cast<size_t>(close.start - tag.after);
      if ((!TagAttribute(tag, "isPermaLink", &permaLink, &permaLinkLength) ||
           ValueIs(permaLink, permaLinkLength, "true")) &&
          IsWebAddress(tag.after, length)) {
        guid = tag.after;
        guidLength = length;
      }
      p = close.after;
      continue;
    }
    if (!haveLink && Named(tag, "link", 4)) {
      const char* href;
      size_t hrefLength;
      if (TagAttribute(tag, "href", &href, &hrefLength)) {
        const char* rel;
        size_t relLength;
        if (!TagAttribute(tag, "rel", &rel, &relLength) || ValueIs(rel, relLength, "alternate")) {
          haveLink = true;
          candidate.link = href;
          candidate.linkLength = hrefLength;
          TagAttribute(tag, "xml:base", &candidate.linkBase, &candidate.linkBaseLength);
        }
        // Whatever such a link holds is walked over like the rest of the item.
        continue;
      }
      if (atom || tag.selfClosing) continue;
      Tag close;
      if (!ElementContent(tag, &close)) break;
      if (!IsBlank(tag.after, static_cast<size_t>(close.start - tag.after))) {
        haveLink = true;
        candidate.link = tag.after;
        candidate.linkLength = static_cast<size_t>(close.start - tag.after);
        TagAttribute(tag, "xml:base", &candidate.linkBase, &candidate.linkBaseLength);
      }
      p = close.after;
    }
  }
  if (!haveLink && guid != NULL) {
    candidate.link = guid;
    candidate.linkLength = guidLength;
  }
  *item = candidate;
  *after = p;
  return complete;
}

bool ShowsSomething(FeedItem* item, char* scratch, size_t scratchSize, char* clean,
                    size_t cleanSize) {
  // A title is judged by the bytes its answer is made from, no more than scratch holds: a
  // title of megabytes of markup costs no more than one of a few kilobytes.
  size_t judged = scratchSize > 0 ? scratchSize - 1 : 0;
  clean[0] = '\0';
  if (item->titleLength > 0)
    CleanText(item->title, item->titleLength < judged ? item->titleLength : judged,
              item->titleMarkup, scratch, scratchSize, clean, cleanSize);
  if (clean[0] == '\0' && item->textLength > 0) {
    // No title to show: the first words of the post stand for it.
    item->title = item->text;
    item->titleLength = item->textLength;
    item->titleMarkup = item->textMarkup;
    item->titleFromText = true;
    CleanText(item->text, item->textLength < judged ? item->textLength : judged,
              item->textMarkup, scratch, scratchSize, clean, cleanSize);
  }
  return clean[0] != '\0';
}

void RootBase(const char* text, const char** base, size_t* length) {
  Tag tag;
  *base = NULL;
  *length = 0;
  if (NextTag(text, &tag) && !tag.closing) TagAttribute(tag, "xml:base", base, length);
}

bool HoldsElement(const char* text, const char* kind) {
  size_t kindLength = strlen(kind);
  Tag tag;
  for (const char* p = text; NextTag(p, &tag); p = tag.after)
    if (!tag.closing && !tag.selfClosing && Named(tag, kind, kindLength)) return true;
  return false;
}

void PictureCandidates(const char* text, const char** spans, size_t* lengths) {
  const char* logo = NULL;
  const char* icon = NULL;
  size_t logoLength = 0, iconLength = 0;
  // Once an element finds no closing tag after it, none of its name after it can: it is not
  // looked for again, so no text makes the walk quadratic.
  bool urlCloses = true, logoCloses = true, iconCloses = true;
  Tag tag, close;
  const char* p = text;
  while (NextTag(p, &tag)) {
    p = tag.after;
    if (tag.closing || tag.selfClosing) continue;
    if (Named(tag, "image", 5)) {
      // The url of this picture description, if it has one before its end.
      Tag inner;
      const char* q = tag.after;
      while (NextTag(q, &inner)) {
        q = inner.after;
        if (inner.closing && Named(inner, "image", 5)) break;
        if (!urlCloses || inner.closing || inner.selfClosing || !Named(inner, "url", 3)) continue;
        if (!ElementContent(inner, &close)) {
          urlCloses = false;
          continue;
        }
        if (!IsBlank(inner.after, static_cast<size_t>(close.start - inner.after))) {
          spans[3] = inner.after;
          lengths[3] = static_cast<size_t>(close.start - inner.after);
          break;
        }
        q = close.after;
      }
      if (spans[3] != NULL) break;
      p = q;
      continue;
    }
    bool isLogo = logo == NULL && logoCloses && Named(tag, "logo", 4);
    bool isIcon = icon == NULL && iconCloses && Named(tag, "icon", 4);
    if (!isLogo && !isIcon) continue;
    if (!ElementContent(tag, &close)) {
      if (isLogo) logoCloses = false;
      if (isIcon) iconCloses = false;
      continue;
    }
    size_t contentLength = static_cast<size_t>(close.start - tag.after);
    if (!IsBlank(tag.after, contentLength)) {
      if (isLogo) {
        logo = tag.after;
        logoLength = contentLength;
      } else {
        icon = tag.after;
        iconLength = contentLength;
      }
    }
    p = close.after;
  }
  spans[2] = logo;
  lengths[2] = logoLength;
  spans[1] = icon;
  lengths[1] = iconLength;
}

namespace {

// Takes the pictures of [from, to) of the scan's buffer into account.
void ScanPictures(ItemScan* scan, char* from, char* to) {
  if (scan->pictureRank == 3 || from >= to) return;
  char saved = *to;
  *to = '\0';
  const char* spans[4] = {};
  size_t lengths[4] = {};
  PictureCandidates(from, spans, lengths);
  *to = saved;
  // The first met of a rank stays; a higher rank displaces a lower one.
  for (int rank = 3; rank > scan->pictureRank; rank--) {
    if (spans[rank] == NULL || lengths[rank] >= kScanAddressCapacity) continue;
    memcpy(scan->picture, spans[rank], lengths[rank]);
    scan->picture[lengths[rank]] = '\0';
    scan->pictureRank = rank;
    break;
  }
}

// What a refill makes of the pictures in the bytes it drops.
enum class DroppedPictures {
  kPassed = 0,  // none to take: nothing is dropped, or the bytes are inside one item
  kTaken = 1    // looked at first, as the walk's pictures
};

// Drops the buffer's bytes before keep (their pictures as dropped says), moves the rest to the
// front and fills up from the source.
void Refill(ItemScan* scan, const char* keep, DroppedPictures dropped) {
  if (dropped == DroppedPictures::kTaken) ScanPictures(scan, scan->buffer, scan->buffer + (keep - scan->buffer));
  RefillPieceCarrying(&scan->source, scan->buffer, scan->capacity, &scan->filled,
                      static_cast<size_t>(keep - scan->buffer), &scan->ended, &scan->carry);
  scan->next = scan->buffer;
}

// The first occurrence at or after p, before end, of the tag opening or closing an element
// called name ("<name" or "</name" as prefix, then '>' or white space); NULL when none. memchr
// steps over the bytes, so no run of '<' makes the search quadratic.
const char* FindTagNamed(const char* p, const char* end, const char* prefix) {
  size_t length = strlen(prefix);
  for (const char* q = p; q < end; q++) {
    q = static_cast<const char*>(memchr(q, '<', static_cast<size_t>(end - q)));
    if (q == NULL || static_cast<size_t>(end - q) <= length) return NULL;
    if (memcmp(q, prefix, length) == 0 && (q[length] == '>' || IsSpace(q[length]))) return q;
  }
  return NULL;
}

// Where the bytes of the buffer before keep may go without parting a picture element: before
// the last <image>, <logo> or <icon> that does not close within the buffer (which ends at end),
// unless that is its first byte.
const char* PictureSafeKeep(const char* buffer, const char* keep, const char* end) {
  static const char* const kNames[] = {"<image", "<logo", "<icon"};
  static const char* const kCloses[] = {"</image", "</logo", "</icon"};
  const char* safe = keep;
  for (size_t i = 0; i < 3; i++) {
    const char* last = NULL;
    for (const char* q = FindTagNamed(buffer, keep, kNames[i]); q != NULL;
         q = FindTagNamed(q + 1, keep, kNames[i]))
      last = q;
    if (last != NULL && last > buffer && last < safe && FindTagNamed(last, end, kCloses[i]) == NULL)
      safe = last;
  }
  return safe;
}

// Just after the closing tag of kind at or after p, before end, or NULL.
const char* ClosingTagEnd(const char* p, const char* end, const char* kind) {
  char prefix[16] = "</";
  size_t length = strlen(kind);
  if (length + 3 > sizeof prefix) return NULL;
  memcpy(prefix + 2, kind, length + 1);
  for (const char* q = FindTagNamed(p, end, prefix); q != NULL; q = FindTagNamed(q + 1, end, prefix)) {
    const char* r = q + 2 + length;
    while (r < end && IsSpace(*r)) r++;
    if (r < end && *r == '>') return r + 1;
  }
  return NULL;
}

}  // namespace

void RefillPiece(ByteSource* source, char* buffer, size_t capacity, size_t* filled, size_t keep,
                 bool* ended) {
  size_t kept = *filled - keep;
  memmove(buffer, buffer + keep, kept);
  *filled = kept;
  // A buffer with no room but its terminator can read nothing: that ends it.
  if (capacity <= 1) *ended = true;
  while (!*ended && *filled < capacity - 1) {
    char* area = buffer + *filled;
    size_t got = source->read(source->context, area, capacity - 1 - *filled);
    if (got == 0) {
      *ended = true;
      break;
    }
    // A NUL byte ends the copy, as it ends the text of a copy read whole.
    size_t text = strnlen(area, got);
    *filled += text;
    if (text < got) *ended = true;
  }
  buffer[*filled] = '\0';
}

void RefillPieceCarrying(ByteSource* source, char* buffer, size_t capacity, size_t* filled,
                         size_t keep, bool* ended, int* carry) {
  if (*carry >= 0 && keep > 0) {
    size_t kept = *filled - keep;
    memmove(buffer, buffer + keep, kept);
    buffer[kept] = static_cast<char>(*carry);
    *filled = kept + 1;
    *carry = -1;
    keep = 0;
  }
  RefillPiece(source, buffer, capacity, filled, keep, ended);
}

bool PeekPiece(ByteSource* source, bool* ended, int* carry) {
  if (*ended || *carry >= 0) return *ended;
  char byte;
  if (source->read(source->context, &byte, 1) == 0 || byte == '\0')
    *ended = true;
  else
    *carry = static_cast<unsigned char>(byte);
  return *ended;
}

void ItemScanStart(ItemScan* scan, ByteSource source, char* buffer, size_t capacity,
                   size_t filled, const char* kind) {
  memset(scan, 0, sizeof *scan);
  scan->source = source;
  scan->buffer = buffer;
  scan->capacity = capacity;
  scan->carry = -1;
  // A NUL byte ends the copy, as it ends the text of a copy read whole.
  scan->filled = strnlen(buffer, filled);
  scan->ended = scan->filled < filled;
  scan->kind = kind;
  Refill(scan, buffer, DroppedPictures::kPassed);
  const char* base;
  size_t length;
  RootBase(buffer, &base, &length);
  if (base != NULL && length < kScanAddressCapacity) {
    memcpy(scan->feedBase, base, length);
    scan->feedBase[length] = '\0';
    scan->feedBaseLength = length;
  }
}

bool ItemScanNext(ItemScan* scan, FeedItem* item) {
  size_t kindLength = strlen(scan->kind);
  while (!scan->finished) {
    if (scan->skipping) {
      const char* end = ClosingTagEnd(scan->next, scan->buffer + scan->filled, scan->kind);
      if (end != NULL) {
        scan->skipping = false;
        scan->next = end;
        continue;
      }
      if (scan->ended) break;
      // A closing tag may straddle two pieces: the last bytes stay.
      size_t keep = kindLength + 3;
      Refill(scan, scan->buffer + (scan->filled > keep ? scan->filled - keep : 0),
             DroppedPictures::kPassed);
      continue;
    }
    Tag tag;
    const char* stuck = NULL;
    bool found = false;
    while (NextTag(scan->next, &tag, &stuck)) {
      scan->next = tag.after;
      if (tag.closing || tag.selfClosing || !Named(tag, scan->kind, kindLength)) continue;
      found = true;
      break;
    }
    if (!found) {
      if (scan->ended) break;
      // A construct the piece cuts is read again whole from the next; one longer than the
      // buffer is let go. A picture element the piece parts is kept whole for the pictures,
      // while the walk goes on where it stopped.
      const char* resume = stuck != NULL && stuck != scan->buffer ? stuck : scan->buffer + scan->filled;
      const char* keep = PictureSafeKeep(scan->buffer, resume, scan->buffer + scan->filled);
      size_t ahead = static_cast<size_t>(resume - keep);
      Refill(scan, keep, DroppedPictures::kTaken);
      scan->next = scan->buffer + ahead;
      continue;
    }
    scan->seen = true;
    const char* after;
    const char* base = scan->feedBaseLength ? scan->feedBase : NULL;
    if (ReadItemBody(tag, scan->kind, base, scan->feedBaseLength, CutTitle::kDropped, item,
                     &after)) {
      scan->next = after;
      return true;
    }
    if (scan->ended) break;  // cut short by the end of the copy: it counts for nothing
    if (tag.start != scan->buffer) {
      Refill(scan, tag.start, DroppedPictures::kTaken);
      continue;
    }
    // The buffer is full: a byte more tells an item that outgrows it from one the copy's end
    // cuts.
    if (PeekPiece(&scan->source, &scan->ended, &scan->carry)) break;
    // Longer than the buffer: what the buffer holds of it stands for it.
    ReadItemBody(tag, scan->kind, base, scan->feedBaseLength, CutTitle::kTaken, item, &after);
    scan->skipping = true;
    scan->next = tag.after;
    return true;
  }
  if (!scan->finished) ScanPictures(scan, scan->buffer, scan->buffer + scan->filled);
  scan->finished = true;
  return false;
}

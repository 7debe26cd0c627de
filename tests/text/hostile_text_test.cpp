// Clean text and the item walk over hostile bytes, linked directly: the time they take grows
// with the bytes alone, whatever the bytes (unclosed tags, floods of '<', references that never
// close, deep nesting), and clean text holds no control or bidirectional formatting character.
// Processor times are compared with an ordinary text of the same size measured in turn in the
// same run, so the speed or load of the machine cancels out.
#include <gtest/gtest.h>
#include <time.h>

#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/reference_feed.h"
#include "text/clean.h"
#include "text/items.h"

namespace {

std::string Repeat(const std::string& unit, size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

// The processor time the work took on this thread: time the machine gave to others while it ran
// does not count.
long long Nanos(const std::function<void()>& work) {
  struct timespec start, end;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  work();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  return (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
}

// At this size a scan that restarts at every '<' looks at some 10^9 bytes (most of a second);
// one that does not looks at a few times 10^5 (a fraction of a millisecond).
const size_t kHostileSize = 64 * 1024;
// A linear reader stays within a few times the ordinary text (about 20 times for the densest
// tags, a tag every three bytes, and a loaded machine has been seen to double or triple that);
// a quadratic one is a thousand times slower and more at this size, so the bound sits between
// with room for any machine's noise.
const double kMostRatio = 150;

// The least time of the hostile work over the least time of the ordinary one, each run in turn
// up to `rounds` times; it stops as soon as the ratio is below bound.
double LeastRatio(const std::function<void()>& hostile, const std::function<void()>& ordinary,
                  double bound = kMostRatio, int rounds = 9) {
  long long leastHostile = -1, leastOrdinary = -1;
  double ratio = 0;
  for (int i = 0; i < rounds; i++) {
    long long o = Nanos(ordinary), h = Nanos(hostile);
    if (leastOrdinary < 0 || o < leastOrdinary) leastOrdinary = o;
    if (leastHostile < 0 || h < leastHostile) leastHostile = h;
    ratio = static_cast<double>(leastHostile) / static_cast<double>(leastOrdinary > 0 ? leastOrdinary : 1);
    if (ratio < bound) break;
  }
  return ratio;
}

struct Shape {
  const char* name;
  std::string unit;      // repeated to kHostileSize
  TextMarkup markup;
  std::string before{};  // once, before the units
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"unclosed closing tags", "</ ", kMarkupGuess},
      {"a flood of '<'", "<", kMarkupGuess},
      {"unclosed start tags", "<a ", kMarkupGuess},
      {"unclosed quoted attributes", "<a x=\"", kMarkupGuess},
      {"one unclosed tag of quoted values", " x='' y=\"\"", kMarkupGuess, "<a"},
      {"one long tag of quoted values", " x='>' y=\">\"", kMarkupGuess, "<a"},
      {"unclosed declarations", "<!x ", kMarkupGuess},
      {"unclosed processing instructions", "<?x ", kMarkupGuess},
      {"CDATA openers without a close", "<![CDATA[ ", kMarkupGuess},
      {"comment openers without a close", "<!-- ", kMarkupGuess},
      {"escaped unclosed closing tags, read as HTML", "&lt;/ ", kMarkupHtml},
      {"escaped '<' flood, read as HTML", "&lt;", kMarkupHtml},
      {"chained escaped ampersands", "&amp;amp;amp;", kMarkupGuess},
      {"numeric references without ';'", "&#1", kMarkupGuess},
      {"hexadecimal references without digits", "&#x", kMarkupGuess},
      {"long numbers without ';'", "&#99999999999999999999 ", kMarkupGuess},
      {"named references without ';'", "&amp", kMarkupGuess},
      {"deep nesting", "<b>", kMarkupGuess},
      {"deep escaped nesting", "&lt;b&gt;", kMarkupGuess},
  };
  return shapes;
}

TEST(HostileText, CleaningTakesTimeInProportionToTheBytes) {
  // Areas as large as the text, so every byte of either text is decoded and written.
  std::vector<char> scratch(kHostileSize * 2), area(kHostileSize * 2);
  std::string ordinary = Repeat("word ", kHostileSize);
  auto clean = [&](const std::string& text, TextMarkup markup) {
    return [&, markup] {
      CleanText(text.data(), text.size(), markup, scratch.data(), scratch.size(), area.data(),
                area.size());
    };
  };
  for (const Shape& shape : Shapes()) {
    std::string hostile = shape.before + Repeat(shape.unit, kHostileSize);
    EXPECT_LT(LeastRatio(clean(hostile, shape.markup), clean(ordinary, shape.markup)), kMostRatio)
        << shape.name;
  }
}

// An ordinary feed of about the given size: items with a title, a link and an escaped-HTML
// description each.
std::string OrdinaryFeed(size_t size) {
  std::string feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Ordinary</title>";
  for (int i = 1; feed.size() < size; i++) {
    std::string n = std::to_string(i);
    feed += "<item><title>Story " + n + " &amp; more</title><link>http://ordinary.example/" + n +
            "</link><description>&lt;p&gt;Some words about story " + n +
            ", &lt;a href=\"x\"&gt;a link&lt;/a&gt; and more words.&lt;/p&gt;</description></item>";
  }
  return feed + "</channel></rss>";
}

TEST(HostileText, TheItemWalkTakesTimeInProportionToTheBytes) {
  char scratch[8192], clean[8192];
  std::string ordinary = OrdinaryFeed(kHostileSize);
  FeedItem item;
  // The ordinary feed walked to its end: a headline beyond its last item.
  auto walkOrdinary = [&] { FindFeedItem(ordinary.c_str(), 1 << 30, &item, scratch, sizeof scratch, clean, sizeof clean); };
  struct Place {
    const char* name;
    const char* before;
    const char* after;
  } places[] = {
      {"in the first title", "<rss><channel><item><title>", "</title><link>l</link></item></channel></rss>"},
      {"between the items", "<rss><channel><item><title>t</title></item>", "<item><title>u</title></item></channel></rss>"},
      {"inside an item", "<rss><channel><item><title>t</title>", "</item></channel></rss>"},
      {"in Atom entries", "<feed><entry><title type=\"html\">", "</title></entry></feed>"},
  };
  for (const Place& place : places) {
    for (const Shape& shape : Shapes()) {
      std::string hostile = place.before + shape.before + Repeat(shape.unit, kHostileSize) + place.after;
      auto walk = [&] { FindFeedItem(hostile.c_str(), 3, &item, scratch, sizeof scratch, clean, sizeof clean); };
      EXPECT_LT(LeastRatio(walk, walkOrdinary), kMostRatio) << shape.name << ", " << place.name;
    }
  }
  // Nested items and sources, each unclosed.
  for (const char* unit : {"<item>", "<item><title>t</title>", "<source>", "<entry>"}) {
    std::string hostile = "<rss><channel>" + Repeat(unit, kHostileSize);
    auto walk = [&] { FindFeedItem(hostile.c_str(), 3, &item, scratch, sizeof scratch, clean, sizeof clean); };
    EXPECT_LT(LeastRatio(walk, walkOrdinary), kMostRatio) << unit;
  }
}

// A ByteSource over a text held in memory.
struct MemorySource {
  const std::string* text;
  size_t at;
};

size_t ReadMemory(void* context, char* area, size_t size) {
  MemorySource* source = static_cast<MemorySource*>(context);
  size_t take = source->text->size() - source->at;
  if (take > size) take = size;
  memcpy(area, source->text->data() + source->at, take);
  source->at += take;
  return take;
}

// Every item of text, read through a piece of 4 KiB the way a copy is read from its file, each
// one judged as the index judges it.
void ScanAll(const std::string& text, const char* kind) {
  static char piece[4096];
  static char scratch[8192], clean[8192];
  static ItemScan scan;
  MemorySource memory = {&text, 0};
  ByteSource source = {ReadMemory, &memory};
  size_t filled = 0;
  bool ended = false;
  RefillPiece(&source, piece, sizeof piece, &filled, 0, &ended);
  ItemScanStart(&scan, source, piece, sizeof piece, filled, kind);
  FeedItem item;
  while (ItemScanNext(&scan, &item)) ShowsSomething(&item, scratch, sizeof scratch, clean, sizeof clean);
}

// The reading in pieces keeps what a piece cuts and reads it again with the next one: whatever
// the bytes, no byte is read again more than a few times, so the reading of a hostile copy many
// pieces long stays within a few times that of an ordinary one.
TEST(HostileText, ReadingInPiecesTakesTimeInProportionToTheBytes) {
  const size_t kCopy = 16 * kHostileSize;  // 256 pieces
  // Linear, the reading stays within 3 times the ordinary one (16 times with the sanitizers'
  // dearer string functions); one that read every earlier piece again at each would take some
  // 130 times, so the bound sits lower than the texts'.
  const double kMostPieceRatio = 50;
  std::string ordinary = OrdinaryFeed(kCopy);
  auto scanOrdinary = [&] { ScanAll(ordinary, "item"); };
  struct Place {
    const char* name;
    const char* before;
    const char* after;
  } places[] = {
      {"in the first title", "<rss><channel><item><title>", "</title><link>l</link></item></channel></rss>"},
      {"between the items", "<rss><channel><item><title>t</title></item>", "<item><title>u</title></item></channel></rss>"},
      {"inside an item", "<rss><channel><item><title>t</title>", "</item></channel></rss>"},
  };
  for (const Place& place : places) {
    for (const Shape& shape : Shapes()) {
      std::string hostile = place.before + shape.before + Repeat(shape.unit, kCopy) + place.after;
      auto scan = [&] { ScanAll(hostile, "item"); };
      EXPECT_LT(LeastRatio(scan, scanOrdinary, kMostPieceRatio), kMostPieceRatio)
          << shape.name << ", " << place.name;
    }
  }
  // Constructs just under a piece long, one after another: each is cut by a piece and kept.
  for (const char* unit : {"<a x='", "<!-- ", "<![CDATA[", "<?x "}) {
    std::string close = unit[1] == '!' ? (unit[2] == '-' ? "-->" : "]]>") : unit[1] == '?' ? "?>" : "'>";
    std::string hostile = "<rss><channel>";
    while (hostile.size() < kCopy) hostile += unit + std::string(4000, 'x') + close;
    hostile += "<item><title>t</title></item></channel></rss>";
    auto scan = [&] { ScanAll(hostile, "item"); };
    EXPECT_LT(LeastRatio(scan, scanOrdinary, kMostPieceRatio), kMostPieceRatio) << unit;
  }
}

TEST(HostileText, PictureSearchTakesTimeInProportionToTheBytes) {
  std::string ordinary = OrdinaryFeed(kHostileSize);
  const char* address;
  size_t length;
  auto findOrdinary = [&] { FindFeedPicture(ordinary.c_str(), &address, &length); };
  for (const char* unit : {"<image>", "<image><url>", "<logo>", "<icon>", "<url>", "</ ", "<a "}) {
    std::string hostile = "<rss><channel>" + Repeat(unit, kHostileSize);
    auto find = [&] { FindFeedPicture(hostile.c_str(), &address, &length); };
    EXPECT_LT(LeastRatio(find, findOrdinary), kMostRatio) << unit;
  }
}

std::string Clean(const std::string& raw, TextMarkup markup = kMarkupText, size_t size = 512) {
  char scratch[512];
  char area[512];
  CleanText(raw.data(), raw.size(), markup, scratch, sizeof scratch, area, size);
  return area;
}

// A terminal that prints an answer obeys escape sequences, and a bidirectional text shows what
// follows an override reversed: such characters become U+FFFD, from a reference or the bytes.
TEST(HostileText, CleanTextHoldsNoControlCharacters) {
  struct Case {
    const char* raw;
    TextMarkup markup;
    const char* clean;
  } cases[] = {
      {"a&#27;[2Jb&#7;c&#x1B;", kMarkupText, "a\ufffd[2Jb\ufffdc\ufffd"},
      {"a\x1b[2Jb\x07" "c\x7f" "d\x01\x0b\x0c", kMarkupText, "a\ufffd[2Jb\ufffdc\ufffdd\ufffd\ufffd\ufffd"},
      {"&#127;&#x7F;", kMarkupText, "\ufffd\ufffd"},
      // C1: what windows-1252 leaves undefined among 128..159, and C1 written as UTF-8.
      {"&#129;&#141;&#143;&#144;&#157;", kMarkupText, "\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"&#x80;&#133;&#150;", kMarkupText, "\u20ac\u2026\u2013"},
      {"\xc2\x80 \xc2\x85 \xc2\x9f \xc2\xa0", kMarkupText, "\ufffd \ufffd \ufffd \u00a0"},
      // Bidirectional embeddings, overrides and isolates; the marks stay.
      {"&#x202A;&#x202B;&#x202C;&#x202D;&#x202E;", kMarkupText, "\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"&#x2066;&#x2067;&#x2068;&#x2069;&#8294;", kMarkupText, "\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"moc.elpmaxe\u202e//:ptth", kMarkupText, "moc.elpmaxe\ufffd//:ptth"},
      {"\u2066x\u2069 \u200f\u200e\u2029", kMarkupText, "\ufffdx\ufffd \u200f\u200e\u2029"},
      // White space folds, whether a reference or a byte.
      {"a&#9;b&#10;c&#13;d\te\nf", kMarkupText, "a b c d e f"},
      // Through CDATA and through escaped HTML, decoded twice.
      {"<![CDATA[x\x1by]]>", kMarkupText, "x\ufffdy"},
      {"&lt;b&gt;x&amp;#27;y&lt;/b&gt;", kMarkupGuess, "x\ufffdy"},
      {"&amp;#x202E;", kMarkupHtml, "\ufffd"},
      // Pieces that markup parts cannot join into one (bytes as a copy in a character set the
      // converter does not know holds them); white space keeps them apart.
      {"a\xE2\x80&lt;b&gt;\xAEz", kMarkupHtml, "a\ufffdz"},
      {"a\xC2<b></b>\x85z", kMarkupText, "a\ufffdz"},
      {"a\xC2&lt;i&gt;&lt;/i&gt;\x9Bz", kMarkupGuess, "a\ufffdz"},
      {"a\xC2 \x85z", kMarkupText, "a\xC2 \x85z"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.raw, c.markup), c.clean) << c.raw;
  // A replacement is written whole or not at all.
  EXPECT_EQ(Clean("a&#27;&#27;", kMarkupText, 5), "a\ufffd");
  EXPECT_EQ(Clean("ab&#27;", kMarkupText, 5), "ab");
}

}  // namespace

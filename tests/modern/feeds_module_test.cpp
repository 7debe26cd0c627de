// Through the built module, with a copy of each fixture feed placed by hand: ModernFeeds=1
// answers every item's clean title and its own link, Atom entries and the feed's picture;
// ModernFeeds=0 answers exactly what the plain reader answers for the same bytes; and the
// modern headlines agree with a reference feed parser's on the fixtures and the bundled feeds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/reference_text.h"
#include "tests/support/test_support.h"

namespace {

const std::string kFeeds = RDFTICKER_MODERN_FEEDS;
const std::string kExamples = RDFTICKER_EXAMPLE_FEEDS;
const std::string kReferenceScript = RDFTICKER_FEEDPARSER_SCRIPT;
const size_t kPlainWindow = 10240;
const char kFeedAddress[] = "http://127.0.0.1:9/feed";  // the fixture feed's own address

std::string Settings(int modern, const std::string& extra = "") {
  return "[Ticker Options]\nNumStreams=1\nChangeEvery=5\nDownloadInterval=1000000\n"
         "ModernFeeds=" + std::to_string(modern) + "\n" + extra +
         "[Feed List]\nfeed1=Fixture|" + kFeedAddress + "\n";
}

// The module's answers for the feed bytes placed as feed 1's copy: GetHeadline for each step
// "H=n", GetImage for "I=". The picture path is answered as "picture:<suffix>" so tables stay
// independent of the folder.
std::vector<std::string> Answers(int modern, const std::string& bytes,
                                 const std::vector<std::string>& steps,
                                 const std::string& extra = "") {
  ModuleDir dir(Settings(modern, extra));
  mkdir(dir.cacheDir().c_str(), 0700);
  WriteFile(dir.cacheDir() + "/Fixture.rdf", bytes);
  DriverRun run;
  run.module = dir.module;
  run.env = {"TEMP=" + dir.temp, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"};
  run.steps = steps;
  run.nulTerminated = true;
  std::string said;
  int status = RunDriver(run, &said);
  EXPECT_EQ(status, 0) << said;
  std::vector<std::string> answers = SplitAnswers(said);
  std::string prefix = dir.cacheDir() + "/Fixture";
  for (std::string& a : answers)
    if (a.compare(0, prefix.size(), prefix) == 0) a = "picture:" + a.substr(prefix.size());
  return answers;
}

// What the plain reader answers for headline n of text: the reference search over the first
// 10,239 bytes, joined and decoded as GetHeadline does.
std::string PlainHeadline(const std::string& bytes, int n) {
  std::string text = bytes.substr(0, kPlainWindow - 1);
  text = text.substr(0, text.find('\0'));
  auto element = [&](const char* open, const char* close) {
    std::string content;
    int found = ReferenceFind(text, open, close, n, true, &content);
    if (found == 2) return std::string("Incompatible RDF Stream");
    if (found == 3) return std::string("ERROR(8): problem parsing.");
    return content;
  };
  std::string title = element("<title>", "</title>").substr(0, 255);
  if (title.empty()) return "";
  std::string link = element("<link>", "</link>").substr(0, 2083);
  return ReferenceDecode(title + "%l" + link).substr(0, 2339);
}

// The reference parser's headlines for a feed file, as tests/modern/feedparser_headlines.py
// prints them, or "unavailable" when the parser is not installed.
std::vector<std::string> ReferenceHeadlines(const std::string& path) {
  std::string command = "/usr/bin/python3 " + kReferenceScript + " '" + path + "' --base " +
                        kFeedAddress + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"unavailable"};
  std::string out;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  if (pclose(pipe) != 0) return {"unavailable: " + out};
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  if (lines.empty() || lines.back() != "--") return {"unavailable: " + out};
  lines.pop_back();
  return lines;
}

std::vector<std::string> HeadlineSteps(int count) {
  std::vector<std::string> steps;
  for (int n = 1; n <= count; n++) steps.push_back("H=" + std::to_string(n));
  return steps;
}

struct FixtureCase {
  const char* file;
  std::vector<std::string> headlines;  // modern answers for n = 1, 2, ...; then one empty
  const char* picture;                 // modern GetImage answer
};

const std::vector<FixtureCase>& Fixtures() {
  static const std::vector<FixtureCase> cases = {
      {"cdata.rss",
       {"Fish & Chips today%lhttp://blog.example/fish?a=1&b=2",
        "Plain words%lhttp://blog.example/plain"},
       "NO IMAGE FOUND"},
      {"references.rss",
       {"It\u2019s decimal%lhttp://ref.example/1", "It\u2019s hexadecimal%lhttp://ref.example/2",
        "1 < 2 && 3 > 2%lhttp://ref.example/3?a=1&b=2", "Tom & Jerry%lhttp://ref.example/4",
        "Dash \u2013 from windows-1252, \u00e9t\u00e9%lhttp://ref.example/5"},
       "NO IMAGE FOUND"},
      {"named.rss",
       {"Wait for it\u2026%lhttp://named.example/1",
        "Caf\u00e9 \u2014 \u20ac5%lhttp://named.example/2"},
       "NO IMAGE FOUND"},
      {"undefined.rss", {"Made &madeup; up%lhttp://undefined.example/1"}, "NO IMAGE FOUND"},
      {"markup.rss",
       {"An escaped word%lhttp://markup.example/1", "Folded over lines%lhttp://markup.example/2"},
       "NO IMAGE FOUND"},
      {"nolink.rss", {"Without a link%l", "With a link%lhttp://nolink.example/2"},
       "NO IMAGE FOUND"},
      // A permalink guid is the address of an item without a link; other guids are not.
      {"guid.rss",
       {"Only a guid%lhttp://wiki.example/page?id=1&rev=2",
        "A permalink said so%lhttps://wiki.example/page/2", "Not a permalink%l",
        "Not a web address%l", "Its link wins%lhttp://wiki.example/link/5"},
       "NO IMAGE FOUND"},
      {"notitle.rss",
       {"An item without a title%lhttp://notitle.example/1",
        "The first headline%lhttp://notitle.example/3"},
       "NO IMAGE FOUND"},
      // Posts without titles stand by their first words: a long one cut at a word's end within
      // the 255-byte title area; those with neither title nor text are skipped.
      {"microblog.rss",
       {"Good morning! Coffee first, then #code & tea.%lhttps://social.example/@ada/1001",
        "Spent the whole afternoon walking along the old canal towpath from the lock keeper's "
        "cottage to the viaduct, counting herons (seven!), and trying to remember the name of "
        "every narrowboat we passed: Marigold, Lazy Susan, Persistence, The Otter and one\u2026"
        "%lhttps://social.example/@ada/1002",
        "Line one line two%lhttps://social.example/@ada/1003",
        "A post with a title%lhttps://social.example/@ada/1006"},
       "picture:.png"},
      {"microblog.atom",
       {"A short note & nothing more%lhttps://notes.example/1",
        "Only content, two paragraphs%lhttps://notes.example/2",
        "Inline XHTML here%lhttps://notes.example/3"},
       "NO IMAGE FOUND"},
      // Relative links: against the feed's own address, or the xml:base of feed, entry and
      // link, each against the one outside it.
      {"relative.rss",
       {"From the root%lhttp://127.0.0.1:9/posts/one?a=1&b=2",
        "Beside the feed%lhttp://127.0.0.1:9/two.html",
        "Up and over%lhttp://127.0.0.1:9/archive/three", "Another host%lhttp://cdn.example/four",
        "Already absolute%lhttps://abs.example/five", "No link at all%l", "An empty link%l"},
       "NO IMAGE FOUND"},
      {"relative.atom",
       {"Against the feed's base%lhttps://site.example/blog/2024/one",
        "Against the entry's base%lhttps://site.example/other/two",
        "An absolute entry base%lhttps://elsewhere.example/x/y/three?q",
        "A fragment%lhttps://site.example/blog/#four"},
       "NO IMAGE FOUND"},
      // JSON Feed 1 and 1.1, read as the format defines them (titles are plain text),
      // title-less posts as in RSS; the picture the icon, else the favicon.
      {"jsonfeed1.json",
       {"First \"quoted\" post \u2014 caf\u00e9%lhttps://static.example/posts/one",
        "Folded over lines%lhttps://elsewhere.example/two",
        "Relative url and <b>tags</b> kept &amp; literal%lhttp://127.0.0.1:9/posts/three",
        "Beyond the basic plane \U0001F600 and a lone \ufffd surrogate%lhttps://static.example/4",
        "A number is no title%lhttps://static.example/6"},
       "picture:.png"},
      {"jsonfeed11.json",
       {"Plain text post, no title%lhttps://micro.example/2024/01/01/a.html",
        "An HTML post\u00a0& more Second paragraph%lhttps://micro.example/2024/01/02/b.html",
        "The summary stands in%lhttps://micro.example/2024/01/03/c.html",
        "Trying out the new microblog theme: bigger type, quieter colours, and the reply button "
        "where your thumb already is. Tell me what breaks. Trying out the new microblog theme: "
        "bigger type, quieter colours, and the reply button where your thumb already is.\u2026"
        "%lhttps://micro.example/2024/01/04/d.html",
        "A titled post%lhttps://micro.example/2024/01/05/e.html"},
       "picture:.png"},
      {"atom.xml",
       {"Release 1.0 & notes%lhttp://code.example/releases/1?x=1&y=2",
        "Plain <tag> kept%lhttp://code.example/releases/2"},
       "picture:.png"},
      {"rdf.rdf",
       {"First RDF item%lhttp://rdf.example/1", "Second RDF item%lhttp://rdf.example/2"},
       "picture:.gif"},
      {"windows-1252.rss",
       {"\u201cQuoted\u201d caf\u00e9 \u20ac 5%lhttp://cp.example/1"},
       "NO IMAGE FOUND"},
      // UTF-16 after its byte-order mark, a character beyond the basic plane included.
      {"utf16.rss",
       {"Sixteen bits: caf\u00e9 \u65e5\u672c \U0001F600%lhttp://wide.example/1",
        "Second & last%lhttp://wide.example/2"},
       "picture:.png"},
      // Declared Latin-1, with windows-1252's quotation marks: read as readers read it.
      // Nothing declared and no UTF-8: read as windows-1252.
      {"undeclared.rss",
       {"Pesquisa: simula\u00e7\u00f5es de 2\u00ba turno%lhttp://noticias.example/1",
        "\u201cAspas\u201d e \u20ac 10%lhttp://noticias.example/2"},
       "NO IMAGE FOUND"},
      {"latin1.rss", {"Na\u00efve \u201cquotes\u201d \u00a3 5%lhttp://latin.example/1"},
       "NO IMAGE FOUND"},
      // Written as PHP writes JSON: every '/' and every character beyond ASCII escaped, a
      // member name too.
      {"escaped.json",
       {"Caf\u00e9 \u2014 stra\u00dfe \U0001F600 news%lhttps://php.example/2026/01/caf%C3%A9/",
        "No title & some words second%lhttps://php.example/2026/01/two/",
        "Tab and \"quotes\" \\ back/slash%lhttps://elsewhere.example/a%20b",
        "Lone \ufffd surrogate%lhttp://127.0.0.1:9/relative/four",
        "Only text, line one line two%lhttps://php.example/six"},
       "picture:.png"},
      // Title-less posts whose text is HTML: shown as rendered; an embed alone renders to
      // nothing and is skipped; a lone content:encoded stands for the text.
      {"tumblr.rss",
       {"Sunset over the harbour, again\u00a0& again%lhttps://tumble.example/post/2",
        "Written in CDATA: two paragraphs & an a link%lhttps://tumble.example/post/3",
        "Only the content one two%lhttps://tumble.example/post/4",
        "Plain words: 1 < 2 and 3 > 2%lhttps://tumble.example/post/6",
        "A titled post%lhttps://tumble.example/post/7"},
       "NO IMAGE FOUND"},
      // Entries without a link: an id that is a web address is the entry's address.
      {"atomid.atom",
       {"The id is the address%lhttps://corp.example/blog/2026/one",
        "Over plain http, with white space%lhttp://corp.example/blog/2026/two",
        "An id that is no address%l", "Its link wins%lhttps://corp.example/blog/link/4",
        "The link after the id wins%lhttps://corp.example/blog/link/5", "A urn%l"},
       "NO IMAGE FOUND"},
      // Links opened as a browser opens them; one holding a control character is none.
      {"spaces.rss",
       {"A space in the fragment%lhttps://wiki.example/site/now.html#2026-02-16%20Mathematically%20elegant",
        "Spaces in path and query%lhttps://wiki.example/a%20page/?q=two%20words",
        "Characters no URL holds%lhttps://wiki.example/x%22y%3Cz%3E%60%7Ba%7D%7Cb%5Cc%5Ed",
        "Beyond ASCII%lhttps://wiki.example/caf%C3%A9/%E6%97%A5%E6%9C%AC?%C3%BC=1#%C3%9F",
        "Already encoded stays%lhttps://wiki.example/a%20b/%E6%97%A5?x=%25",
        "Relative, with a space%lhttp://127.0.0.1:9/pages/new%20page.html", "A DEL character%l",
        "A line break dropped%lhttps://wiki.example/two%20%20lines"},
       "NO IMAGE FOUND"},
      // UTF-8 stored twice is read once; C1 shows as windows-1252, but for the five positions
      // it leaves undefined.
      {"twice.rss",
       {"K\u00e4ltewelle erreicht Berlin%lhttp://twice.example/1",
        "Tickets from \u00a330%lhttp://twice.example/2",
        "TechDays\u00a02017 \u2013 the programme%lhttp://twice.example/3",
        "It\u2019s \u201cquoted\u201d \u20ac 5\u2026 more%lhttp://twice.example/4",
        "Undefined \ufffd and \ufffd stay unshown%lhttp://twice.example/5",
        "Mixed: caf\u00e9 \u00c3\u00a4 \u65e5\u672c stays%lhttp://twice.example/6",
        "Already right: caf\u00e9 \u00c3%lhttp://twice.example/7",
        "By reference: K\u00e4lte%lhttp://twice.example/8",
        "Ohne Titel: Gr\u00fc\u00dfe aus K\u00f6ln%lhttp://twice.example/9",
        "Twice over: it\u2019s \u201cquoted\u201d \u2026%lhttp://twice.example/10"},
       "NO IMAGE FOUND"},
  };
  return cases;
}

TEST(ModernFeeds, EachFixtureAnswersItsItemsAsCleanText) {
  for (const FixtureCase& c : Fixtures()) {
    std::string bytes = ReadFile(kFeeds + "/" + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    std::vector<std::string> steps = HeadlineSteps(static_cast<int>(c.headlines.size()) + 1);
    steps.push_back("I=");
    std::vector<std::string> expected = c.headlines;
    expected.push_back("");
    expected.push_back(c.picture);
    EXPECT_EQ(Answers(1, bytes, steps), expected) << c.file;
  }
}

TEST(ModernFeeds, SwitchedOffEveryFixtureAnswersAsThePlainReader) {
  for (const FixtureCase& c : Fixtures()) {
    std::string bytes = ReadFile(kFeeds + "/" + c.file);
    int count = static_cast<int>(c.headlines.size()) + 2;
    std::vector<std::string> expected;
    for (int n = 1; n <= count; n++) expected.push_back(PlainHeadline(bytes, n));
    EXPECT_EQ(Answers(0, bytes, HeadlineSteps(count)), expected) << c.file;
  }
}

TEST(ModernFeeds, ItemsBeyondTheFirstTenKilobytesAreRead) {
  std::string bytes = ReadFile(kFeeds + "/long.rss");
  ASSERT_GT(bytes.find("<title>Story 20</title>"), kPlainWindow);
  EXPECT_EQ(Answers(1, bytes, {"H=20", "H=25", "H=26"}),
            (std::vector<std::string>{"Story 20%lhttp://long.example/20",
                                      "Story 25%lhttp://long.example/25", ""}));
  // The plain reader stops at its window, as it always did.
  EXPECT_EQ(Answers(0, bytes, {"H=20"}), (std::vector<std::string>{PlainHeadline(bytes, 20)}));
}

// A blog feed of 1.5 MB with whole articles in each item: every item is read, those that start
// past the first mebibyte and one longer than the piece the module reads at a time (its title
// and link come before its article) included, as the reference parser reads them; FeedWindow
// caps the bytes read.
TEST(ModernFeeds, EveryItemOfALargeCopyIsRead) {
  std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>"
                      "<title>Long reads</title><link>http://big.example/</link>\n";
  std::vector<size_t> starts, ends;
  for (int i = 1; i <= 10; i++) {
    size_t article = i == 4 ? 300000 : 140000;  // item 4 outgrows a 256 KiB piece
    starts.push_back(bytes.size());
    bytes += "<item><title>Long read " + std::to_string(i) + " &amp; more</title><link>http://big.example/" +
             std::to_string(i) + "</link><description>Part " + std::to_string(i) +
             "</description><content:encoded><![CDATA[<p>" + std::string(article, 'w') +
             " <title>not this</title></p>]]></content:encoded></item>\n";
    ends.push_back(bytes.size());
  }
  bytes += "<image><url>http://big.example/logo.png</url></image></channel></rss>\n";
  ASSERT_GT(bytes.size(), 1500000u);
  ASSERT_GT(starts[7], 1048576u);
  std::vector<std::string> expected;
  for (int i = 1; i <= 10; i++)
    expected.push_back("Long read " + std::to_string(i) + " & more%lhttp://big.example/" +
                       std::to_string(i));
  TempDir dir;
  std::string file = dir.path + "/long.rss";
  WriteFile(file, bytes);
  std::vector<std::string> reference = ReferenceHeadlines(file);
  if (reference.empty() || reference[0].compare(0, 11, "unavailable") != 0) {
    EXPECT_EQ(reference, expected);
  }
  std::vector<std::string> steps = HeadlineSteps(11);
  steps.push_back("I=");
  expected.push_back("");
  expected.push_back("picture:.png");  // the channel's picture after the items
  EXPECT_EQ(Answers(1, bytes, steps), expected);
  // A smaller window set in the settings file reads fewer bytes: the items wholly inside.
  int inside = 0;
  while (ends[inside] <= 400000 - 1) inside++;
  EXPECT_EQ(Answers(1, bytes, {"H=" + std::to_string(inside), "H=" + std::to_string(inside + 1)},
                    "FeedWindow=400000\n"),
            (std::vector<std::string>{expected[inside - 1], ""}));
}

// A JSON Feed of 1.5 MB, one item longer than a piece among them, read to its last item and
// its icon after the items, as the JSON itself says.
TEST(ModernFeeds, EveryItemOfALargeJsonFeedIsRead) {
  std::string bytes = "{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"Big\", \"items\": [";
  std::vector<std::string> expected;
  for (int i = 1; i <= 10; i++) {
    size_t article = i == 3 ? 300000 : 140000;
    bytes += std::string(i > 1 ? "," : "") + "\n {\"id\": \"" + std::to_string(i) +
             "\", \"title\": \"Json \\u00e9 " + std::to_string(i) + "\", \"url\": \"/j/" +
             std::to_string(i) + "\", \"tags\": [\"a]\", {\"b\": \"}\"}], \"content_html\": \"<p>" +
             std::string(article, 'j') + "</p>\"}";
    expected.push_back("Json \u00e9 " + std::to_string(i) + "%lhttp://127.0.0.1:9/j/" +
                       std::to_string(i));
  }
  bytes += "],\n \"icon\": \"https://big.example/icon.png\"}\n";
  ASSERT_GT(bytes.size(), 1500000u);
  TempDir dir;
  std::string file = dir.path + "/big.json";
  WriteFile(file, bytes);
  std::vector<std::string> reference = ReferenceHeadlines(file);
  if (reference.empty() || reference[0].compare(0, 11, "unavailable") != 0) {
    EXPECT_EQ(reference, expected);
  }
  std::vector<std::string> steps = HeadlineSteps(11);
  steps.push_back("I=");
  expected.push_back("");
  expected.push_back("picture:.png");
  EXPECT_EQ(Answers(1, bytes, steps), expected);
}

// The index holds what its area holds (640 KiB: each item its clean title and link, their
// terminators and a four-byte offset, with room kept for the picture): in a copy that
// overflows it, the items past that are not shown, and the picture still is.
TEST(ModernFeeds, TheIndexHoldsWhatItsAreaHolds) {
  const size_t kIndexBytes = 655360, kPictureRoom = 2084;
  std::string bytes = "<rss><channel><image><url>http://wide.example/p.gif</url></image>";
  const std::string pad(180, 't'), path(1780, 'l');
  size_t held = 0, used = 0;
  for (int i = 1; i <= 500; i++) {
    std::string title = "T" + std::to_string(1000 + i) + pad;
    std::string link = "http://wide.example/" + std::to_string(1000 + i) + path;
    size_t need = title.size() + 1 + link.size() + 1 + 4;
    if (held == static_cast<size_t>(i - 1) && used + need + kPictureRoom <= kIndexBytes) {
      held++;
      used += need;
    }
    bytes += "<item><title>" + title + "</title><link>" + link + "</link></item>";
  }
  bytes += "</channel></rss>";
  ASSERT_LT(held, 500u);
  ASSERT_GT(held, 250u);
  std::string last = std::to_string(1000 + held);
  EXPECT_EQ(Answers(1, bytes, {"H=1", "H=" + std::to_string(held), "H=" + std::to_string(held + 1), "I="}),
            (std::vector<std::string>{
                "T1001" + pad + "%lhttp://wide.example/1001" + path,
                "T" + last + pad + "%lhttp://wide.example/" + last + path, "", "picture:.gif"}));
}

TEST(ModernFeeds, MessagesStandForTitleAndLink) {
  EXPECT_EQ(Answers(1, "<html><body>No feed here</body></html>", {"H=1", "I="}),
            (std::vector<std::string>{"Incompatible RDF Stream%lIncompatible RDF Stream",
                                      "NO IMAGE FOUND"}));
  // JSON that is no JSON Feed of a version read here.
  for (const char* json : {"{\"items\": [{\"title\": \"x\"}]}",
                           "{\"version\": \"https://jsonfeed.org/version/2\", \"items\": []}",
                           "[{\"version\": \"https://jsonfeed.org/version/1\"}]"})
    EXPECT_EQ(Answers(1, json, {"H=1", "I="}),
              (std::vector<std::string>{"Incompatible RDF Stream%lIncompatible RDF Stream",
                                        "NO IMAGE FOUND"}))
        << json;
  EXPECT_EQ(Answers(1, "", {"H=1"}), (std::vector<std::string>{
                                         "ERROR(2): Cache read error.%lERROR(2): Cache read error."}));
  EXPECT_EQ(Answers(1, "<rss><item><title>A</title></item></rss>", {"H=0", "H=-1", "H=x"}),
            (std::vector<std::string>{"", "", ""}));
}


// The module's title area holds 255 bytes; the reference's titles are cut the same way, at the
// end of a character, without the space a cut may leave.
std::string CutTitle(const std::string& headline) {
  size_t separator = headline.find("%l");
  if (separator == std::string::npos || separator <= 255) return headline;
  size_t cut = 255;
  while (cut > 0 && (static_cast<unsigned char>(headline[cut]) & 0xC0) == 0x80) cut--;
  while (cut > 0 && headline[cut - 1] == ' ') cut--;
  return headline.substr(0, cut) + headline.substr(separator);
}

// Where the module knowingly reads a feed otherwise than the reference parser.
struct KnownDifference {
  const char* file;
  size_t index;
  const char* module;
  const char* why;
};
const KnownDifference kKnownDifferences[] = {
    // The parser strips white space before it maps references 128..159 to windows-1252, and
    // U+0085 counts as white space there, so a trailing &#133; is lost instead of read as an
    // ellipsis, as HTML and the plain reader's entity table both read it.
    {"harbour.rss", 3,
     "Crab festival: tickets $3 at the quay\u2026%lhttp://127.0.0.1:8642/harbour/crab-festival.html",
     "trailing &#133;"},
    // The parser takes any permalink guid for the link; only a web address is one a host can
    // open.
    {"guid.rss", 3, "Not a web address%l", "guid not http"},
    {"atomid.atom", 2, "An id that is no address%l", "id not http"},
    {"atomid.atom", 5, "A urn%l", "id not http"},
};

TEST(ModernFeeds, HeadlinesAgreeWithTheReferenceParser) {
  std::vector<std::string> files;
  for (const FixtureCase& c : Fixtures()) files.push_back(kFeeds + "/" + c.file);
  files.push_back(kFeeds + "/long.rss");
  for (const char* name : {"harbour.rss", "observatory.rdf", "allotment.rss"})
    files.push_back(kExamples + "/" + name);
  for (const std::string& file : files) {
    std::vector<std::string> reference = ReferenceHeadlines(file);
    if (!reference.empty() && reference[0].compare(0, 11, "unavailable") == 0)
      GTEST_SKIP() << "python3-feedparser is not installed (scripts/deps.sh python3-feedparser): "
                   << reference[0];
    for (std::string& headline : reference) headline = CutTitle(headline);
    for (const KnownDifference& d : kKnownDifferences)
      if (file.size() >= strlen(d.file) && file.compare(file.size() - strlen(d.file), std::string::npos, d.file) == 0 &&
          d.index < reference.size())
        reference[d.index] = d.module;
    std::vector<std::string> steps = HeadlineSteps(static_cast<int>(reference.size()) + 1);
    reference.push_back("");
    EXPECT_EQ(Answers(1, ReadFile(file), steps), reference) << file;
  }
}

}  // namespace

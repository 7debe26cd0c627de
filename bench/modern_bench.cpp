// rdfticker-modern-bench: the modern reading (ModernFeeds=1) on a 1 MiB copy as feeds are
// published today, whole articles in every item: finding item n's title and link and cleaning
// them, against libxml2 and expat doing the same job on the same bytes, for n = 1 and n = 30;
// and warm GetHeadline calls through the module with ModernFeeds=1, whose allocations a
// counting malloc counts.
//   rdfticker-modern-bench [benchmark options]      the figures and their table
//   rdfticker-modern-bench --warm N [--headline K]  N warm calls, then the allocations made
//   rdfticker-modern-bench --warm-index N           the same for headline 1000 of an 8 MiB copy
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <ctime>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/counting_malloc.h"
#include "bench/rival_parsers.h"
#include "tests/support/reference_feed.h"
#include "text/clean.h"
#include "text/items.h"

namespace {

const size_t kCopyBytes = 1048575;  // what a 1 MiB FeedWindow holds

// Item n's title and link in the feed below.
std::string Title(int n) { return "Modern item " + std::to_string(n) + " \u2014 today\u2019s news"; }
std::string Link(int n) { return "http://modern.example/articles/" + std::to_string(n) + "?from=rss"; }

// A feed of just under `bytes` (1 MiB by default): items with an escaped-HTML description and a
// CDATA article, as blog engines publish them, every title with references.
std::string ModernFeed(int* items, size_t bytes = kCopyBytes) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel><title>Modern</title>"
      "<link>http://modern.example/</link><image><url>http://modern.example/logo.png</url>"
      "<title>Modern</title><link>http://modern.example/</link></image>\n";
  std::string paragraph =
      "<p>A paragraph of the article with <a href=\"http://modern.example/x\">a link</a>, "
      "<em>emphasis</em> and an <img src=\"http://modern.example/i.png\" alt=\"picture\"/> "
      "picture, as whole articles come in feeds.</p>\n";
  std::string escaped;
  for (char c : paragraph) {
    if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else if (c == '&') escaped += "&amp;";
    else if (c == '"') escaped += "&quot;";
    else escaped += c;
  }
  const std::string close = "</channel></rss>\n";
  int n = 0;
  for (;;) {
    std::string item = "<item><title>Modern item " + std::to_string(n + 1) +
                       " &#8212; today&#x2019;s news</title><link>" + Link(n + 1) +
                       "</link><description>";
    for (int i = 0; i < 40; i++) item += escaped;
    item += "</description><content:encoded><![CDATA[";
    for (int i = 0; i < 60; i++) item += paragraph;
    item += "]]></content:encoded><guid>" + Link(n + 1) + "</guid></item>\n";
    if (feed.size() + item.size() + close.size() > bytes) break;
    feed += item;
    n++;
  }
  *items = n;
  return feed + close;
}

std::string g_feed;
int g_items = 0;

struct Found {
  char title[256];
  char link[2084];
};

// The module's job: find item n, clean its title and link.
int ModuleNthItem(const std::string& text, int n, Found* out) {
  static char scratch[8192], clean[8192];
  FeedItem item;
  if (FindFeedItem(text.c_str(), n, &item, scratch, sizeof scratch, clean, sizeof clean) !=
      ItemFound::kFound)
    return 1;
  CleanText(item.title, item.titleLength, item.titleMarkup, scratch, sizeof scratch, out->title,
            sizeof out->title);
  CleanText(item.link, item.linkLength, kMarkupText, scratch, sizeof scratch, out->link,
            sizeof out->link);
  return 0;
}

void ModernModuleBench(benchmark::State& state, int n) {
  Found out;
  for (auto _ : state) {
    ModuleNthItem(g_feed, n, &out);
    benchmark::DoNotOptimize(out.title[0]);
  }
}

void ModernLibxmlBench(benchmark::State& state, int n) {
  ItemTexts out;
  for (auto _ : state) {
    LibxmlNthItem(g_feed.data(), g_feed.size(), n, &out);
    benchmark::DoNotOptimize(out.title[0]);
  }
}

void ModernExpatBench(benchmark::State& state, int n) {
  ItemTexts out;
  for (auto _ : state) {
    ExpatNthItem(g_feed.data(), g_feed.size(), n, &out);
    benchmark::DoNotOptimize(out.title[0]);
  }
}

// The built module with feed as its fresh copy and ModernFeeds=1 in its settings.
int ModernModuleSetUp(BenchModule* m) {
  if (BenchModuleSetUp(m, g_feed)) return 1;
  // The settings were read at load: switch the reading on and load the module again.
  dlclose(m->handle);
  m->handle = nullptr;
  FILE* file = fopen(m->settings.c_str(), "rb");
  std::string text;
  char chunk[4096];
  size_t got;
  while (file && (got = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  if (file) fclose(file);
  size_t at = text.find("[Ticker Options]\n");
  if (at == std::string::npos) return 1;
  text.insert(at + 17, "ModernFeeds=1\n");
  if (WriteWholeFile(m->settings, text)) return 1;
  // The module trusts a settings file unchanged only once its times lie a few seconds back
  // (the change time cannot be set): wait as BenchModuleSetUp waits.
  struct timespec settle = {4, 0};
  nanosleep(&settle, nullptr);
  m->handle = dlopen(m->module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m->handle == nullptr) return 1;
  m->GetHeadline = reinterpret_cast<const char* (*)(const char*)>(dlsym(m->handle, "GetHeadline"));
  m->GetTitle = reinterpret_cast<const char* (*)(const char*)>(dlsym(m->handle, "GetTitle"));
  m->GetImage = reinterpret_cast<const char* (*)(const char*)>(dlsym(m->handle, "GetImage"));
  return m->GetHeadline ? 0 : 1;
}

BenchModule g_module;
bool g_moduleReady = false;

void ModernGetHeadlineBench(benchmark::State& state, std::string parameter) {
  if (!g_moduleReady) {
    state.SkipWithError("the module could not be set up");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(g_module.GetHeadline(parameter.c_str()));
}

// Hostile copies of 8 MiB, each beside ordinary copies of the same size, every call reading its
// copy anew into the index (two feeds of the copy take turns, ChangeEvery=0): a reader that is
// linear in its bytes reads any of them within a few times the ordinary copy of short news
// items, a tag every few dozen bytes.
const size_t kHostileBytes = 8 * 1024 * 1024 - 1;  // what the largest FeedWindow holds
const double kHostileGoal = 3;  // times the ordinary copy's reading

struct HostileCopy {
  std::string name;   // the benchmark's and the feed's name
  std::string what;   // the table row's words
  std::string bytes;
  int headline;       // the headline asked for
  BenchModule module;
};

std::vector<HostileCopy*> g_hostile;

// A copy of the hostile size whose first item's title is `title`, then `unit` as often as fits,
// then `tail` (all raw), declared in charset; a second, ordinary item follows.
std::string HostileFeed(const std::string& charset, const std::string& title, const std::string& unit,
                        const std::string& tail = "") {
  std::string feed = "<?xml version=\"1.0\" encoding=\"" + charset + "\"?>\n<rss version=\"2.0\"><channel>"
                     "<title>Hostile</title><item><title>" + title;
  std::string close = tail + "</title><link>http://hostile.example/1</link></item><item><title>Second"
                      "</title><link>http://hostile.example/2</link></item></channel></rss>\n";
  feed.reserve(kHostileBytes);
  while (!unit.empty() && feed.size() + unit.size() + close.size() <= kHostileBytes) feed += unit;
  return feed + close;
}

std::string IndexSettings(const std::string& a, const std::string& b);

void AddHostile(const std::string& name, const std::string& what, std::string bytes, int headline) {
  HostileCopy* copy = new HostileCopy{name, what, std::move(bytes), headline, BenchModule()};
  std::string a = "Hostile " + name + " A", b = "Hostile " + name + " B";
  if (BenchModuleInstall(&copy->module, copy->bytes, IndexSettings(a, b), {a, b})) exit(1);
  g_hostile.push_back(copy);
}

// An ordinary copy of the hostile size made of short news items, as wire services publish them:
// a tag every few dozen bytes, so a walk to the last headline looks at every one of them.
std::string ShortItemsFeed(int* items) {
  std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                     "<title>Wire</title><link>http://wire.example/</link>\n";
  const std::string close = "</channel></rss>\n";
  int n = 0;
  for (;;) {
    std::string number = std::to_string(n + 1);
    std::string item = "<item><title>Wire story " + number + " &#8212; the council&#x2019;s vote</title>"
                       "<link>http://wire.example/" + number + "</link><description>&lt;p&gt;The "
                       "council voted on &lt;a href=\"http://wire.example/plan\"&gt;the plan&lt;/a&gt;"
                       ".&lt;/p&gt;</description><category>Local</category><category>Politics"
                       "</category><pubDate>Mon, 21 Dec 2026 07:00:00 GMT</pubDate><guid>"
                       "http://wire.example/" + number + "</guid></item>\n";
    if (feed.size() + item.size() + close.size() > kHostileBytes) break;
    feed += item;
    n++;
  }
  *items = n;
  return feed + close;
}

// Installs the ordinary copy and the hostile ones, loads them and reads each copy in once.
// Returns 0, or 1 with a message.
int HostileSetUp() {
  int items = 0;
  std::string wire = ShortItemsFeed(&items);
  AddHostile("ordinary", "ordinary copy of " + std::to_string(items) + " short items", wire, items);
  std::string articles = ModernFeed(&items, kHostileBytes);
  AddHostile("ordinary-articles", "ordinary copy of " + std::to_string(items) +
             " items with whole articles", articles, items);
  std::string closers;
  for (int i = 0; i < 3000; i++) closers += "</ ";
  AddHostile("closers-3000", "first title `</ ` × 3,000, then filler", HostileFeed("UTF-8", closers, "filler "), 1);
  AddHostile("closers", "first title `</ ` throughout", HostileFeed("UTF-8", "", "</ "), 1);
  AddHostile("closers-unknown", "the same, a character set the converter does not know",
             HostileFeed("x-no-such-charset", "", "</ "), 1);
  AddHostile("starts", "first title `<a ` (unclosed start tags) throughout", HostileFeed("UTF-8", "", "<a "), 1);
  AddHostile("flood", "first title a flood of `<`", HostileFeed("UTF-8", "", "<", " "), 1);
  AddHostile("quotes", "first title `<a x=\"` (unclosed quotes) throughout", HostileFeed("UTF-8", "", "<a x=\""), 1);
  AddHostile("values", "first title one start tag of quoted values `x=''` throughout, never closed",
             HostileFeed("UTF-8", "<a", " x=''"), 1);
  AddHostile("amp", "first title `&amp;amp;amp;` throughout", HostileFeed("UTF-8", "", "&amp;amp;amp;"), 1);
  AddHostile("numeric", "first title `&#1` (no `;`) throughout", HostileFeed("UTF-8", "", "&#1"), 1);
  AddHostile("escaped", "first title `&lt;/ ` (escaped, read as HTML) throughout", HostileFeed("UTF-8", "", "&lt;/ "), 1);
  {
    std::string open, shut;
    int depth = 0;
    for (; open.size() + shut.size() + 7 < kHostileBytes - 400; depth++) {
      open += "<b>";
      shut += "</b>";
    }
    AddHostile("nesting", "first title `<b>` nested " + std::to_string(depth) + " deep",
               HostileFeed("UTF-8", open, "", shut), 1);
  }
  {
    std::string feed = "<?xml version=\"1.0\"?><rss><channel>";
    while (feed.size() < kHostileBytes - 200) feed += "<item><source>";
    AddHostile("items", "`<item><source>` nested, never closed", feed + "</channel></rss>", 1);
  }
  std::vector<BenchModule*> modules;
  for (HostileCopy* copy : g_hostile) modules.push_back(&copy->module);
  if (BenchModulesLoad(modules)) return 1;
  for (HostileCopy* copy : g_hostile) {
    const char* answer = copy->module.GetHeadline(std::to_string(copy->headline).c_str());
    if (strncmp(answer, "ERROR", 5) == 0 || strncmp(answer, "Incompatible", 12) == 0) {
      fprintf(stderr, "rdfticker-modern-bench: %s: %.80s\n", copy->name.c_str(), answer);
      return 1;
    }
  }
  return 0;
}

void HostileBench(benchmark::State& state, HostileCopy* copy) {
  std::string parameter = std::to_string(copy->headline);
  for (auto _ : state) benchmark::DoNotOptimize(copy->module.GetHeadline(parameter.c_str()));
}

// The index: warm headlines 1 and 1,000 of a large copy and of a JSON Feed through the module,
// beside rivals that parse the same bytes once per download and then look the headline up; and
// the module's own reading of each copy into its index, timed as calls that move between two
// feeds with that copy (ChangeEvery=0: every call loads and reads the other one).
struct IndexCase {
  std::string name;   // the benchmark's and the feeds' names
  std::string what;   // the table row's words
  std::string bytes;
  bool json;
  BenchModule warm;       // one feed: its copy read once, then warm calls
  BenchModule alternate;  // two feeds of the same copy, read anew at every call
};

std::vector<IndexCase*> g_index;

// A JSON Feed of just under bytes: microblog-sized items with a title, a url and an HTML text.
std::string JsonFeedText(int* items, size_t bytes) {
  std::string feed = "{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"Notes\", "
                     "\"home_page_url\": \"https://notes.example/\", \"icon\": "
                     "\"https://notes.example/icon.png\", \"items\": [\n";
  const std::string close = "]}\n";
  int n = 0;
  for (;;) {
    std::string number = std::to_string(n + 1);
    std::string item = std::string(n ? ",\n" : "") + "{\"id\": \"" + number +
                       "\", \"url\": \"https://notes.example/" + number + "\", \"title\": \"Note " +
                       number + " \\u2014 the council\\u2019s vote\", \"content_html\": \"<p>The council "
                       "voted on <a href=\\\"https://notes.example/plan\\\">the plan</a>.</p>\", "
                       "\"date_published\": \"2026-12-21T07:00:00Z\", \"tags\": [\"local\", \"politics\"]}";
    if (feed.size() + item.size() + close.size() > bytes) break;
    feed += item;
    n++;
  }
  *items = n;
  return feed + close;
}

std::string IndexSettings(const std::string& a, const std::string& b) {
  return "[Ticker Options]\nNumStreams=" + std::string(b.empty() ? "1" : "2") +
         "\nChangeEvery=" + (b.empty() ? "5" : "0") +
         "\nDownloadInterval=525600\nModernFeeds=1\nFeedWindow=8388608\n\n[Feed List]\nfeed1=" + a +
         "|http://127.0.0.1:9/a.rdf\n" + (b.empty() ? "" : "feed2=" + b + "|http://127.0.0.1:9/b.rdf\n");
}

int IndexSetUp() {
  int items = 0;
  std::string wire = ShortItemsFeed(&items);
  g_index.push_back(new IndexCase{"xml", std::to_string(wire.size()) + "-byte RSS copy of " +
                                             std::to_string(items) + " short items",
                                  wire, false, BenchModule(), BenchModule()});
  std::string json = JsonFeedText(&items, 2 * 1024 * 1024 - 1);
  g_index.push_back(new IndexCase{"json", std::to_string(json.size()) + "-byte JSON Feed of " +
                                              std::to_string(items) + " items",
                                  json, true, BenchModule(), BenchModule()});
  std::vector<BenchModule*> modules;
  for (IndexCase* c : g_index) {
    std::string one = "Index " + c->name, a = "Index " + c->name + " A", b = "Index " + c->name + " B";
    if (BenchModuleInstall(&c->warm, c->bytes, IndexSettings(one, ""), {one}) ||
        BenchModuleInstall(&c->alternate, c->bytes, IndexSettings(a, b), {a, b}))
      return 1;
    modules.push_back(&c->warm);
    modules.push_back(&c->alternate);
  }
  if (BenchModulesLoad(modules)) return 1;
  for (IndexCase* c : g_index) {
    const char* answer = c->warm.GetHeadline("1000");
    std::string wanted = c->json ? "Note 1000 \u2014 the council\u2019s vote%lhttps://notes.example/1000"
                                 : "Wire story 1000 \u2014 the council\u2019s vote%lhttp://wire.example/1000";
    if (wanted != answer) {
      fprintf(stderr, "rdfticker-modern-bench: index %s: headline 1000 is %.120s\n", c->name.c_str(), answer);
      return 1;
    }
    ItemTexts theirs;
    int parsed = c->json ? RapidjsonParseFeed(c->bytes.data(), c->bytes.size())
                         : ExpatParseFeed(c->bytes.data(), c->bytes.size());
    if (parsed < 1000 || (c->json ? RapidjsonParsedItem(1000, &theirs) : ExpatParsedItem(1000, &theirs))) {
      fprintf(stderr, "rdfticker-modern-bench: index %s: the rival reads no item 1000\n", c->name.c_str());
      return 1;
    }
  }
  return 0;
}

void IndexWarmBench(benchmark::State& state, IndexCase* c, std::string parameter) {
  for (auto _ : state) benchmark::DoNotOptimize(c->warm.GetHeadline(parameter.c_str()));
}

void IndexLoadBench(benchmark::State& state, IndexCase* c) {
  for (auto _ : state) benchmark::DoNotOptimize(c->alternate.GetHeadline("1"));
}

void IndexRivalParseBench(benchmark::State& state, IndexCase* c, int rival) {
  for (auto _ : state) {
    int parsed = c->json ? RapidjsonParseFeed(c->bytes.data(), c->bytes.size())
                 : rival == 0 ? LibxmlParseFeed(c->bytes.data(), c->bytes.size())
                              : ExpatParseFeed(c->bytes.data(), c->bytes.size());
    benchmark::DoNotOptimize(parsed);
  }
}

void IndexRivalLookupBench(benchmark::State& state, IndexCase* c, int rival, int n) {
  ItemTexts out;
  if (c->json) RapidjsonParseFeed(c->bytes.data(), c->bytes.size());
  else if (rival == 0) LibxmlParseFeed(c->bytes.data(), c->bytes.size());
  else ExpatParseFeed(c->bytes.data(), c->bytes.size());
  for (auto _ : state) {
    int found = c->json ? RapidjsonParsedItem(n, &out)
                : rival == 0 ? LibxmlParsedItem(n, &out) : ExpatParsedItem(n, &out);
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(out.title[0]);
  }
}

// The comparison the other way round: RapidJSON reading the copy's file, as the module's
// reading does, instead of copying bytes already in memory; and the file's read alone.
void IndexRivalFileBench(benchmark::State& state, IndexCase* c) {
  for (auto _ : state) benchmark::DoNotOptimize(RapidjsonReadFeed(c->warm.cacheFile.c_str()));
}

void IndexFileBench(benchmark::State& state, IndexCase* c) {
  std::vector<char> text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadFilePieces(c->warm.cacheFile.c_str(), &text, 262144));
    benchmark::DoNotOptimize(text.data());
  }
}

// The rivals of a case: libxml2 and expat for RSS, RapidJSON for a JSON Feed.
std::vector<std::pair<int, std::string>> IndexRivals(const IndexCase* c) {
  if (c->json) return {{0, "RapidJSON"}};
  return {{0, "libxml2"}, {1, "expat"}};
}

void RegisterIndex() {
  for (IndexCase* c : g_index) {
    for (int n : {1, 1000}) {
      std::string number = std::to_string(n);
      benchmark::RegisterBenchmark(("Index/" + c->name + "/warm/" + number).c_str(), IndexWarmBench, c,
                                   number);
      for (const auto& rival : IndexRivals(c))
        benchmark::RegisterBenchmark(("Index/" + c->name + "/" + rival.second + "/lookup/" + number).c_str(),
                                     IndexRivalLookupBench, c, rival.first, n);
    }
    benchmark::RegisterBenchmark(("Index/" + c->name + "/read").c_str(), IndexLoadBench, c)->MinTime(0.5);
    for (const auto& rival : IndexRivals(c))
      benchmark::RegisterBenchmark(("Index/" + c->name + "/" + rival.second + "/parse").c_str(),
                                   IndexRivalParseBench, c, rival.first)
          ->MinTime(0.5);
    if (!c->json) continue;
    benchmark::RegisterBenchmark(("Index/" + c->name + "/RapidJSON/file").c_str(), IndexRivalFileBench, c)
        ->MinTime(0.5);
    benchmark::RegisterBenchmark(("Index/" + c->name + "/file").c_str(), IndexFileBench, c)->MinTime(0.5);
  }
}

void PrintIndexTable(std::map<std::string, double>& medians) {
  printf("\n| the index (`FeedWindow` 8 MiB) | median | beside | goal |\n|---|---|---|---|\n");
  for (IndexCase* c : g_index) {
    std::string base = "Index/" + c->name + "/";
    double one = medians[base + "warm/1"], thousand = medians[base + "warm/1000"];
    printf("| warm `GetHeadline` 1, %s | %.1f µs | | |\n", c->what.c_str(), one);
    printf("| warm `GetHeadline` 1000, the same | %.1f µs | %.2f× headline 1 | ≤ 1.5×: %s |\n", thousand,
           one > 0 ? thousand / one : 0.0, one > 0 && thousand / one <= 1.5 ? "met" : "missed");
    for (const auto& rival : IndexRivals(c))
      printf("| the same from %s parsed once: item 1 / item 1000 | %.2f / %.2f µs | | |\n",
             rival.second.c_str(), medians[base + rival.second + "/lookup/1"],
             medians[base + rival.second + "/lookup/1000"]);
    printf("| reading the copy into the index (a call that loads it) | %.0f µs | | |\n",
           medians[base + "read"]);
    double read = medians[base + "read"];
    for (const auto& rival : IndexRivals(c)) {
      double parse = medians[base + rival.second + "/parse"];
      // A JSON Feed is read into the index in no more time than RapidJSON takes to parse it.
      const char* goal = !c->json ? "" : read > 0 && read <= parse ? "the module's reading ≤ 1×: met"
                                                                 : "the module's reading ≤ 1×: missed";
      printf("| %s parsing the same bytes | %.0f µs | %.2f× the module's reading | %s |\n",
             rival.second.c_str(), parse, read > 0 ? parse / read : 0.0, goal);
    }
    if (!c->json) continue;
    double file = medians[base + "RapidJSON/file"];
    printf("| RapidJSON reading the copy's file and parsing it | %.0f µs | %.2f× the module's reading | |\n",
           file, read > 0 ? file / read : 0.0);
    printf("| the copy's file alone, read in 256 KiB pieces | %.0f µs | | |\n", medians[base + "file"]);
  }
}

// Collects medians by name for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      if (aggregate) name = name.substr(0, name.rfind('_'));
      size_t option = name.find("/min_time:");
      if (option != std::string::npos) name = name.substr(0, option);
      medians[name] = run.GetAdjustedRealTime() * 1e-3;  // ns to µs
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

int WarmCalls(long calls, const std::string& headline) {
  if (ModernModuleSetUp(&g_module)) return 1;
  int n = atoi(headline.c_str());
  std::string wanted = Title(n) + "%l" + Link(n);
  const char* answer = nullptr;
  for (int i = 0; i < 3; i++) answer = g_module.GetHeadline(headline.c_str());
  if (strcmp(answer, wanted.c_str()) != 0) {
    fprintf(stderr, "rdfticker-modern-bench: unexpected answer: %s\n", answer);
    BenchModuleTearDown(&g_module);
    return 1;
  }
  void* (*volatile allocate)(size_t) = malloc;
  g_counting = true;
  free(allocate(16));
  g_counting = false;
  if (g_allocations.exchange(0) != 1) {
    fprintf(stderr, "rdfticker-modern-bench: the counting allocator is not in use\n");
    BenchModuleTearDown(&g_module);
    return 1;
  }
  g_counting = true;
  for (long i = 0; i < calls; i++) answer = g_module.GetHeadline(headline.c_str());
  g_counting = false;
  long allocations = g_allocations.load();
  printf("%ld allocations in %ld warm modern GetHeadline(%s) calls\n", allocations, calls,
         headline.c_str());
  // The answer lives in the module: it is looked at before the module goes.
  bool right = strcmp(answer, wanted.c_str()) == 0;
  BenchModuleTearDown(&g_module);
  return allocations == 0 && right ? 0 : 1;
}

// calls warm GetHeadline(1000) calls on the large RSS copy's index, then the allocations made.
int WarmIndexCalls(long calls) {
  int items = 0;
  std::string wire = ShortItemsFeed(&items);
  BenchModule m;
  if (BenchModuleInstall(&m, wire, IndexSettings("Index warm", ""), {"Index warm"}) ||
      BenchModulesLoad({&m}))
    return 1;
  const std::string wanted = "Wire story 1000 \u2014 the council\u2019s vote%lhttp://wire.example/1000";
  const char* answer = m.GetHeadline("1000");
  g_counting = true;
  for (long i = 0; i < calls; i++) answer = m.GetHeadline("1000");
  g_counting = false;
  long allocations = g_allocations.exchange(0);
  printf("%ld allocations in %ld warm modern GetHeadline(1000) calls on a %zu-byte copy\n",
         allocations, calls, wire.size());
  bool right = wanted == answer;
  BenchModuleTearDown(&m);
  return allocations == 0 && right ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  g_feed = ModernFeed(&g_items);
  if (g_items < 30) {
    fprintf(stderr, "rdfticker-modern-bench: the feed holds only %d items\n", g_items);
    return 1;
  }
  // The module must find what the parsers find, or the race means nothing.
  for (int n : {1, 30}) {
    Found mine;
    ItemTexts theirs;
    if (ModuleNthItem(g_feed, n, &mine) || ExpatNthItem(g_feed.data(), g_feed.size(), n, &theirs) ||
        Title(n) != mine.title || Link(n) != mine.link || Title(n) != theirs.title) {
      fprintf(stderr, "rdfticker-modern-bench: item %d is not read alike\n", n);
      return 1;
    }
  }
  if (argc >= 3 && strcmp(argv[1], "--warm-index") == 0) return WarmIndexCalls(atol(argv[2]));
  if (argc >= 3 && strcmp(argv[1], "--warm") == 0) {
    std::string headline = argc >= 5 && strcmp(argv[3], "--headline") == 0 ? argv[4] : "30";
    return WarmCalls(atol(argv[2]), headline);
  }

  g_moduleReady = ModernModuleSetUp(&g_module) == 0;
  for (int n : {1, 30}) {
    std::string suffix = "/" + std::to_string(n);
    benchmark::RegisterBenchmark(("ModernModule" + suffix).c_str(), ModernModuleBench, n);
    benchmark::RegisterBenchmark(("ModernLibxml" + suffix).c_str(), ModernLibxmlBench, n);
    benchmark::RegisterBenchmark(("ModernExpat" + suffix).c_str(), ModernExpatBench, n);
    benchmark::RegisterBenchmark(("ModernGetHeadline" + suffix).c_str(), ModernGetHeadlineBench,
                                 std::to_string(n));
  }
  if (HostileSetUp() || IndexSetUp()) return 1;
  RegisterIndex();
  for (HostileCopy* copy : g_hostile)
    benchmark::RegisterBenchmark(("Hostile/" + copy->name).c_str(), HostileBench, copy)->MinTime(0.2);
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_moduleReady) BenchModuleTearDown(&g_module);
  for (HostileCopy* copy : g_hostile) BenchModuleTearDown(&copy->module);
  for (IndexCase* c : g_index) {
    BenchModuleTearDown(&c->warm);
    BenchModuleTearDown(&c->alternate);
  }
  PrintIndexTable(reporter.medians);

  printf("\n| measure (%zu-byte copy, %d items) | median | ratio | goal |\n|---|---|---|---|\n",
         g_feed.size(), g_items);
  int status = 0;
  for (int n : {1, 30}) {
    std::string suffix = "/" + std::to_string(n);
    double module = reporter.medians["ModernModule" + suffix];
    if (reporter.medians.count("ModernGetHeadline" + suffix))
      printf("| modern `GetHeadline` headline %d, through the module | %.1f µs | | |\n", n,
             reporter.medians["ModernGetHeadline" + suffix]);
    printf("| title and link of item %d: the whole-text walk `FindFeedItem` and `CleanText` | %.1f µs | 1× | |\n",
           n, module);
    for (const char* rival : {"Libxml", "Expat"}) {
      double time = reporter.medians[std::string("Modern") + rival + suffix];
      bool met = module > 0 && time / module >= 10;
      if (!met) status = 1;
      printf("| title and link of item %d: %s | %.1f µs | %.0f× | ≥ 10×: %s |\n", n,
             strcmp(rival, "Libxml") == 0 ? "libxml2, parse and XPath" : "expat, streamed to the item",
             time, module > 0 ? time / module : 0.0, met ? "met" : "missed");
    }
  }
  double ordinary = reporter.medians["Hostile/ordinary"];
  printf("\n| modern `GetHeadline` that reads a %zu-byte copy anew (`FeedWindow` 8 MiB) | median | "
         "ratio to the ordinary copy of short items | goal |\n|---|---|---|---|\n", kHostileBytes);
  for (HostileCopy* copy : g_hostile) {
    if (!reporter.medians.count("Hostile/" + copy->name)) continue;
    double time = reporter.medians["Hostile/" + copy->name];
    double ratio = ordinary > 0 ? time / ordinary : 0;
    bool ordinaryRow = copy->name.compare(0, 8, "ordinary") == 0;
    bool met = ratio <= kHostileGoal;
    if (!ordinaryRow && !met) status = 1;
    printf("| %s | %.0f µs | %.2f× | %s |\n", copy->what.c_str(), time,
           ratio, ordinaryRow ? "" : met ? "≤ 3×: met" : "≤ 3×: missed");
  }
  return status;
}

// The benchmarks' fixtures: the generated feeds, settings files and headline, and the installed
// modules.
#include "bench/bench_fixtures.h"

#include <dlfcn.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Generates the feeds, settings files and headline the benchmarks read, and installs and loads
// copies of the module to read them. Feed builders assemble numbered items and report how many fit
// a byte limit. BenchModuleInstall puts a module copy and its settings in a fresh directory, but
// the feeds in the one cache directory BenchTemp provides. BenchModulesLoad comes after all the
// installs, because it waits for their settings files to age before it opens the modules.
// BenchModuleTearDown undoes one install; a shared directory made here goes at exit.
const size_t kWindow = 10239;  // the bytes of a cached copy that the module sees
const size_t kLargeFeed = 1048575;  // the bytes a 1 MiB window holds

// The profile adapter trusts a settings file unchanged only once its times lie this far back.
const int kSettleSeconds = 4;

std::string Item(int n) {
  char text[512];
  snprintf(text, sizeof text,
           "<item>\n<title>%s</title>\n<link>%s</link>\n"
           "<description>Residents &amp; traders met on Tuesday about item %d; the &quot;harbour "
           "plan&quot; passed by 7 votes to 2.</description>\n</item>\n",
           BenchTitle(n).c_str(), BenchLink(n).c_str(), n);
  return text;
}

// Item n of the real-world-like feed: what a blog engine writes for one post.
std::string RealWorldItem(int n) {
  std::string paragraph =
      "<p>The harbour board met on Tuesday evening to weigh the plan for the north quay. "
      "Residents &amp; traders asked about noise, parking and the ferry timetable; the "
      "chair answered each point in turn.</p>\n";
  std::string article;
  // One paragraph is 201 bytes, so the article takes 1,407 and the ten items of RealWorldFeed run
  // well past the window.
  for (int i = 0; i < 7; i++) article += paragraph;
  char head[1024];
  // n is also the day of December and the minute, so it must stay within 1 to 31; RealWorldFeed
  // passes 1 to 10.
  snprintf(head, sizeof head,
           "<item>\n\t\t<title>%s</title>\n\t\t<link>%s</link>\n"
           "\t\t<comments>%s#comments</comments>\n"
           "\t\t<dc:creator><![CDATA[Harbour Desk]]></dc:creator>\n"
           "\t\t<pubDate>Mon, %02d Dec 2024 08:%02d:00 +0000</pubDate>\n"
           "\t\t<category><![CDATA[Council]]></category>\n"
           "\t\t<category><![CDATA[Harbour]]></category>\n"
           "\t\t<category><![CDATA[Transport]]></category>\n"
           "\t\t<guid isPermaLink=\"false\">http://127.0.0.1/?p=%d</guid>\n",
           RealWorldTitle(n).c_str(), RealWorldLink(n).c_str(), RealWorldLink(n).c_str(), n,
           n, 4000 + n);
  // The literal is wrapped in a string because head and a bare literal are both pointers, which +
  // cannot join.
  return head +
         std::string("\t\t<description><![CDATA[The harbour board met on Tuesday evening to "
                     "weigh the plan for the north quay. Residents and traders asked about "
                     "noise, parking and the ferry timetable &#8230;]]></description>\n"
                     "\t\t<content:encoded><![CDATA[") +
         article + "]]></content:encoded>\n\t\t<wfw:commentRss>" + RealWorldLink(n) +
         "feed/</wfw:commentRss>\n\t\t<slash:comments>3</slash:comments>\n\t</item>\n\t";
}

std::string LargeItem(int n) {
  std::string text = Item(n);
  // A description of some 2 KB, as full-text feeds carry.
  std::string more;
  for (int i = 0; i < 16; i++) more += "The quay plan passed; the ferry keeps its times. ";
  // Inserted before the closing tag, the filler extends the description Item wrote: 16 sentences
  // of 49 bytes are 784, three times that 2,352, plus the space.
  text.insert(text.find("</description>"), " " + more + more + more);
  return text;
}

}  // namespace

std::string RealWorldTitle(int n) {
  char text[128];
  snprintf(text, sizeof text, "Harbour board backs north quay plan, part %d", n);
  return text;
}

std::string RealWorldLink(int n) {
  char text[128];
  snprintf(text, sizeof text, "http://127.0.0.1/2024/12/%02d/harbour-board-north-quay-%d/", n, n);
  return text;
}

std::string RealWorldFeed(int* itemsInWindow) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"\n"
      "\txmlns:content=\"http://purl.org/rss/1.0/modules/content/\"\n"
      "\txmlns:wfw=\"http://wellformedweb.org/CommentAPI/\"\n"
      "\txmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "\txmlns:atom=\"http://www.w3.org/2005/Atom\"\n"
      "\txmlns:sy=\"http://purl.org/rss/1.0/modules/syndication/\"\n"
      "\txmlns:slash=\"http://purl.org/rss/1.0/modules/slash/\"\n\t>\n\n<channel>\n"
      "\t<title>Harbour Town Herald</title>\n"
      "\t<atom:link href=\"http://127.0.0.1/feed/\" rel=\"self\" type=\"application/rss+xml\" />\n"
      "\t<link>http://127.0.0.1/</link>\n\t<description>News from the harbour town</description>\n"
      "\t<lastBuildDate>Mon, 09 Dec 2024 08:30:00 +0000</lastBuildDate>\n"
      "\t<language>en-GB</language>\n\t<sy:updatePeriod>\n\thourly\t</sy:updatePeriod>\n"
      "\t<sy:updateFrequency>\n\t1\t</sy:updateFrequency>\n"
      "\t<generator>https://wordpress.org/?v=6.4.2</generator>\n\n"
      "<image>\n\t<url>http://127.0.0.1/logo-32x32.png</url>\n\t<title>Harbour Town Herald</title>\n"
      "\t<link>http://127.0.0.1/</link>\n\t<width>32</width>\n\t<height>32</height>\n</image> \n\t";
  int whole = 0;
  for (int n = 1; n <= 10; n++) {
    feed += RealWorldItem(n);
    // The feed only grows, so the last n stored here counts the items that lie wholly inside the
    // window.
    if (feed.size() <= kWindow) whole = n;
  }
  *itemsInWindow = whole;
  // The closing tags are not counted above: they follow all ten items and so lie beyond the
  // window.
  return feed + "</channel>\n</rss>\n";
}

std::string LargeFeed(int* items) {
  int ignored;
  std::string feed = BenchFeed(&ignored);
  // Keeps only the head of the small feed, up to its first item. BenchFeed has to hold at least
  // one item, or find gives npos and resize throws.
  feed.resize(feed.find("<item>"));
  const std::string tail = "</channel>\n</rss>\n";
  // Each candidate is measured together with the tail before it is appended, so the finished feed,
  // closing tags included, never exceeds kLargeFeed.
  int n = 0;
  while (feed.size() + LargeItem(n + 1).size() + tail.size() <= kLargeFeed) feed += LargeItem(++n);
  *items = n;
  return feed + tail;
}

// Item takes its title from here, so a caller passing the same n gets exactly the text that stands
// in the feed.
std::string BenchTitle(int n) {
  char text[96];
  snprintf(text, sizeof text, "Headline %d: council approves the new harbour plan", n);
  return text;
}

std::string BenchLink(int n) {
  char text[96];
  // Padding gives item 7 the page 0007.html and keeps all links the same length up to item 9999.
  snprintf(text, sizeof text, "http://127.0.0.1/news/2024/%04d.html", n);
  return text;
}

std::string BenchFeed(int* items) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<rss version=\"2.0\">\n<channel>\n"
      "<title>Bench Wire</title>\n<link>http://127.0.0.1/</link>\n"
      "<description>News from the harbour town</description>\n"
      "<image>\n<url>http://127.0.0.1/logo.png</url>\n<title>Bench Wire</title>\n"
      "<link>http://127.0.0.1/</link>\n</image>\n";
  const std::string tail = "</channel>\n</rss>\n";
  std::string feed = head;
  // Counting the tail in the limit leaves this feed complete inside the window, unlike
  // RealWorldFeed, whose end is cut off.
  int n = 0;
  while (feed.size() + Item(n + 1).size() + tail.size() <= kWindow) feed += Item(++n);
  *items = n;
  return feed + tail;
}

std::string DenseHeadline() {
  // Every row of the table occurs, most of them written with an escaped ampersand as well, and
  // the runs of dollar signs collapse one sign at a time.
  const std::string unit =
      "&amp;amp;&#038;&#032;&#033;&quot;&#034;&#035;&#36;&#036;$$$$$$$$&#037;&#133;&#039;"
      "&apos;&amp;#040;&#041;&#042;&amp;#043;&#044;&#045;&#046;&amp;quot;";
  std::string text;
  while (text.size() < 2339) text += unit;
  // Sixteen units of 148 bytes make 2,368; the cut to 2,339 ends the text inside a reference.
  text.resize(2339);
  return text;
}

std::string SmallSettings(const std::string& name, const std::string& extraOptions) {
  // extraOptions falls in the options section; the newline after it ends its last line if that has
  // none.
  return "[Ticker Options]\nNumStreams=1\nChangeEvery=5\nDownloadInterval=525600\n" +
         extraOptions + "\n[Feed List]\nfeed1=" + name + "|http://127.0.0.1:9/feed.rdf\n";
}

std::string ExampleSettings(std::vector<std::string>* names, const std::string& extraOptions) {
  std::ifstream in(RDFTICKER_SOURCE_DIR "/examples/rdfticker.ini", std::ios::binary);
  std::string settings, line;
  // A file that cannot be opened yields no line: the result is then empty and names gains nothing.
  while (std::getline(in, line)) {
    if (line.rfind("DownloadInterval=", 0) == 0) line = "DownloadInterval=525600";
    // Written before the section line, the options join the section above it. Unlike in
    // SmallSettings no newline is added, so extraOptions must end with its own.
    if (line == "[Feed List]") settings += extraOptions;
    size_t bar = line.find('|');
    if (line.rfind("feed", 0) == 0 && bar != std::string::npos) {
      // The name lies between '=' and '|': in "feed1=News|http" they stand at 5 and 10, so 4 bytes
      // are taken from 6.
      names->push_back(line.substr(line.find('=') + 1, bar - line.find('=') - 1));
      // The name was pushed first, so the numbering starts at feed1.rdf when names came in empty.
      line = line.substr(0, bar + 1) + "http://127.0.0.1:9/feed" + std::to_string(names->size()) + ".rdf";
    }
    settings += line + "\n";
  }
  return settings;
}

std::string ManyFeedsSettings(const std::string& name, bool entryLast,
                              const std::string& extraOptions) {
  std::string settings = "[Ticker Options]\nNumStreams=1\nChangeEvery=5\nDownloadInterval=525600\n" +
                         extraOptions + "\n[Feed List]\n";
  std::string first = "feed1=" + name + "|http://127.0.0.1:9/feed1.rdf\n";
  if (!entryLast) settings += first;
  // Together with feed1 this makes 1,000 entries. entryLast only moves feed1 behind the others, so
  // both files have the same size and differ in how far a walk goes to reach it.
  for (int k = 2; k <= 1000; k++) {
    settings += "feed" + std::to_string(k) + "=Harbour Feed " + std::to_string(k) +
                "|http://127.0.0.1:9/feed" + std::to_string(k) + ".rdf\n";
  }
  if (entryLast) settings += first;
  return settings;
}

int WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after close, which flushes the buffer, so a write that fails only then is reported too.
  return out ? 0 : 1;
}

void RemoveTree(const std::string& path) {
  // FTW_DEPTH visits the contents before their directory, which remove could not delete while
  // filled; FTW_PHYS removes symbolic links themselves instead of following them. A failed remove
  // ends the walk.
  nftw(path.c_str(),
       [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

namespace {

// Set only for a directory BenchTemp made itself; one given through the environment leaves it
// empty, so RemoveTemp does not delete that one.
std::string g_temp;

void RemoveTemp() {
  if (!g_temp.empty()) RemoveTree(g_temp);
}

}  // namespace

const std::string& BenchTemp() {
  const char* kept = getenv("RDFTICKER_BENCH_TEMP");
  if (g_temp.empty() && kept != nullptr && kept[0] != '\0') {
    // Static, so the first value seen is kept and the returned reference stays valid for later
    // calls.
    static std::string given = kept;
    // The directory may be there from an earlier run; mkdir then fails and leaves its contents
    // alone.
    mkdir(given.c_str(), 0700);
    mkdir((given + "/Tesselor.RDF.Ticker").c_str(), 0700);
    setenv("TEMP", given.c_str(), 1);
    return given;
  }
  if (g_temp.empty()) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/rdfticker-bench-temp-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      perror("mkdtemp");
      exit(1);
    }
    g_temp = pattern;
    atexit(RemoveTemp);
    setenv("TEMP", g_temp.c_str(), 1);
    mkdir((g_temp + "/Tesselor.RDF.Ticker").c_str(), 0700);
  }
  return g_temp;
}

int BenchModuleInstall(BenchModule* m, const std::string& feed, const std::string& settings,
                       const std::vector<std::string>& names) {
  char pattern[] = "/tmp/rdfticker-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  // Stored before any step that can fail, so BenchModuleTearDown can remove the directory of a
  // half-finished install.
  m->root = pattern;
  m->module = m->root + "/rdfticker.so";
  m->settings = m->root + "/rdfticker.ini";
  // Shared by all installs: two that use the same feed name share one cached copy, and the later
  // install overwrites it.
  std::string cacheDir = BenchTemp() + "/Tesselor.RDF.Ticker";
  m->cacheFile = cacheDir + "/" + (names.empty() ? std::string() : names[0]) + ".rdf";
  // Every install gets its own copy of the library, since dlopen returns the one already loaded
  // when asked for the same file again; separate copies keep separate static data.
  std::ifstream in(RDFTICKER_MODULE_PATH, std::ios::binary);
  std::stringstream module;
  module << in.rdbuf();
  // The tests stop at the first failure, and an empty names list counts as one, so nothing is
  // written for it.
  bool failed = !in || names.empty() || WriteWholeFile(m->settings, settings) ||
                WriteWholeFile(m->module, module.str());
  // The channel's picture is in the cache too: every feed here names a .png one.
  for (const std::string& name : names)
    failed = failed || WriteWholeFile(cacheDir + "/" + name + ".rdf", feed) ||
             WriteWholeFile(cacheDir + "/" + name + ".png", "\x89PNG\r\n\x1a\n");
  if (failed) {
    fprintf(stderr, "rdfticker-bench: cannot install the module in %s\n", m->root.c_str());
    return 1;
  }
  return 0;
}

int BenchModulesLoad(const std::vector<BenchModule*>& modules) {
  struct timespec settle = {kSettleSeconds, 0};
  // One wait serves the whole list, which is why modules are loaded together rather than each
  // after its own install.
  nanosleep(&settle, nullptr);
  for (BenchModule* m : modules) {
    // RTLD_NOW resolves the symbols here instead of during the first measured calls; RTLD_LOCAL
    // keeps one copy's exports from serving another.
    m->handle = dlopen(m->module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->handle == nullptr) {
      fprintf(stderr, "rdfticker-bench: %s\n", dlerror());
      return 1;
    }
    m->GetTitle = reinterpret_cast<const char* (*)(const char*)>(dlsym(m->handle, "GetTitle"));
    m->GetHeadline =
        reinterpret_cast<const char* (*)(const char*)>(dlsym(m->handle, "GetHeadline"));
    m->GetImage = reinterpret_cast<const char* (*)(const char*)>(dlsym(m->handle, "GetImage"));
    if (!m->GetTitle || !m->GetHeadline || !m->GetImage) {
      fprintf(stderr, "rdfticker-bench: the module lacks its exports\n");
      return 1;
    }
  }
  return 0;
}

int BenchModuleSetUp(BenchModule* m, const std::string& feed) {
  if (BenchModuleInstall(m, feed, SmallSettings("Bench Wire"), {"Bench Wire"})) return 1;
  return BenchModulesLoad({m});
}

void BenchModuleTearDown(BenchModule* m) {
  // Closed before its file is removed. Clearing handle and root makes a second call do nothing;
  // the cached feeds stay in the shared directory.
  if (m->handle) dlclose(m->handle);
  m->handle = nullptr;
  if (!m->root.empty()) RemoveTree(m->root);
  m->root.clear();
}

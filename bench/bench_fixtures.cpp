// The benchmarks' fixtures: the generated feed and headline, and the installed module.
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

namespace {

const size_t kWindow = 10239;  // the bytes of a cached copy that the module sees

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

}  // namespace

std::string BenchTitle(int n) {
  char text[96];
  snprintf(text, sizeof text, "Headline %d: council approves the new harbour plan", n);
  return text;
}

std::string BenchLink(int n) {
  char text[96];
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
  text.resize(2339);
  return text;
}

int WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? 0 : 1;
}

void RemoveTree(const std::string& path) {
  nftw(path.c_str(),
       [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

int BenchModuleSetUp(BenchModule* m, const std::string& feed) {
  char pattern[] = "/tmp/rdfticker-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  m->root = pattern;
  m->module = m->root + "/rdfticker.so";
  m->settings = m->root + "/rdfticker.ini";
  m->temp = m->root + "/temp";
  std::string cacheDir = m->temp + "/Tesselor.RDF.Ticker";
  m->cacheFile = cacheDir + "/Bench Wire.rdf";

  std::ifstream in(RDFTICKER_MODULE_PATH, std::ios::binary);
  std::stringstream module;
  module << in.rdbuf();
  // Port 9 on loopback: nothing is fetched while the copy is fresh, and nothing would answer.
  const std::string settings =
      "[Ticker Options]\nNumStreams=1\nChangeEvery=5\nDownloadInterval=525600\n\n"
      "[Feed List]\nfeed1=Bench Wire|http://127.0.0.1:9/feed.rdf\n";
  if (!in || WriteWholeFile(m->settings, settings) || WriteWholeFile(m->module, module.str()) ||
      mkdir(m->temp.c_str(), 0700) || mkdir(cacheDir.c_str(), 0700) ||
      WriteWholeFile(m->cacheFile, feed)) {
    fprintf(stderr, "rdfticker-bench: cannot install the module in %s\n", m->root.c_str());
    return 1;
  }
  setenv("TEMP", m->temp.c_str(), 1);
  struct timespec settle = {kSettleSeconds, 0};
  nanosleep(&settle, nullptr);

  m->handle = dlopen(m->module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m->handle == nullptr) {
    fprintf(stderr, "rdfticker-bench: %s\n", dlerror());
    return 1;
  }
  m->GetTitle = reinterpret_cast<const char* (*)(const char*)>(dlsym(m->handle, "GetTitle"));
  m->GetHeadline = reinterpret_cast<const char* (*)(const char*)>(dlsym(m->handle, "GetHeadline"));
  m->GetImage = reinterpret_cast<const char* (*)(const char*)>(dlsym(m->handle, "GetImage"));
  if (!m->GetTitle || !m->GetHeadline || !m->GetImage) {
    fprintf(stderr, "rdfticker-bench: the module lacks its exports\n");
    return 1;
  }
  return 0;
}

void BenchModuleTearDown(BenchModule* m) {
  if (m->handle) dlclose(m->handle);
  m->handle = nullptr;
  if (!m->root.empty()) RemoveTree(m->root);
}

// The host's reading and editing of settings files on arbitrary bytes, held against the
// module's own grammar: the text comes back byte for byte, every probed key reads as the module
// reads it, and feeds the host adds read back through the module's grammar as they were given.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/settings_file.h"
#include "base/ini.h"

namespace {

std::unique_ptr<IniReader> g_reader(new IniReader());

// The value of key in section as the module reads it, or "DEF"; *cut when it filled the area.
std::string ModuleValue(const std::string& text, const char* section, const char* key) {
  char area[4096];
  IniReadBytes(g_reader.get(), text.data(), text.size(), 0);
  return IniFindValue(g_reader.get(), section, key, area, sizeof area) ? area : "DEF";
}

// One line of text, as the host's callers hand names and addresses over.
std::string OneLineOf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == '\0') c = ' ';
    out += c;
  }
  size_t first = out.find_first_not_of(' ');
  size_t last = out.find_last_not_of(' ');
  return first == std::string::npos ? "" : out.substr(first, last - first + 1);
}

const char* const kSections[] = {"Ticker Options", "Feed List", "feed list", "Other"};
const char* const kKeys[] = {"NumStreams", "feed1", "feed2", "FEED3", "DownloadInterval", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  // The settings file, then after a NUL the feeds to add: "name\x01address" a line.
  size_t nul = input.find('\0');
  std::string text = input.substr(0, nul);
  std::string feedsText = nul == std::string::npos ? "" : input.substr(nul + 1);

  SettingsFile file = ParseSettings(text);
  FUZZ_CHECK(SettingsText(file) == text, "the text does not come back as it was");
  for (const char* section : kSections) {
    for (const char* key : kKeys) {
      std::string value;
      std::string host = SettingsValue(file, section, key, &value) ? value : "DEF";
      std::string module = ModuleValue(text, section, key);
      // The module cuts long lines; the host does not.
      if (host.size() < 1000 && module.size() < 1000)
        FUZZ_CHECK(host == module, "the host reads a key otherwise than the module");
    }
  }

  std::vector<FeedEntry> feeds;
  size_t at = 0;
  while (at < feedsText.size() && feeds.size() < 20) {
    size_t end = feedsText.find('\n', at);
    if (end == std::string::npos) end = feedsText.size();
    std::string line = feedsText.substr(at, end - at);
    size_t split = line.find('\x01');
    FeedEntry feed;
    feed.name = OneLineOf(line.substr(0, split));
    for (char& c : feed.name)
      if (c == '|') c = '/';
    feed.address = split == std::string::npos ? "" : OneLineOf(line.substr(split + 1));
    feeds.push_back(feed);
    at = end + 1;
  }
  int before = SettingsInteger(file, kTickerOptions, "NumStreams", 0);
  std::vector<FeedEntry> added = AddFeeds(&file, feeds);
  std::string after = SettingsText(file);
  if (added.empty()) {
    FUZZ_CHECK(after == text, "nothing added, yet the text changed");
    return 0;
  }
  if (before < 0 || before > 1000 || text.size() > 16384) return 0;  // lists the module reads far
  std::string count = ModuleValue(after, "Ticker Options", "NumStreams");
  FUZZ_CHECK(count == std::to_string(before + static_cast<int>(added.size())),
             "NumStreams does not count the added feeds");
  for (size_t i = 0; i < added.size(); i++) {
    std::string key = "feed" + std::to_string(before + static_cast<int>(i) + 1);
    std::string value = ModuleValue(after, "Feed List", key.c_str());
    if (value.size() < 1000 && value != FeedValue(added[i]))
      fprintf(stderr, "%s reads \"%s\", added as \"%s\"\n", key.c_str(), value.c_str(),
              FeedValue(added[i]).c_str());
    if (value.size() < 1000)
      FUZZ_CHECK(value == FeedValue(added[i]), "an added feed reads back otherwise");
  }
  return 0;
}

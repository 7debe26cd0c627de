// The host's reading and editing of settings files on arbitrary bytes, held against the
// module's own grammar: the text comes back byte for byte, every probed key reads as the module
// reads it, and feeds the host adds read back through the module's grammar as they were
// written, clean and fetchable, after the highest feed there was, with every other line kept
// and the file within what the module reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/settings_file.h"
#include "base/ini.h"

namespace {

std::unique_ptr<IniReader> g_reader(new IniReader());

// The value of key in section as the module reads it, or "DEF".
std::string ModuleValue(const std::string& text, const char* section, const char* key) {
  char area[4096];
  IniReadBytes(g_reader.get(), text.data(), text.size(), 0);
  return IniFindValue(g_reader.get(), section, key, area, sizeof area) ? area : "DEF";
}

const char* const kSections[] = {"Ticker Options", "Feed List", "feed list", "Other"};
const char* const kKeys[] = {"NumStreams", "feed1", "feed2", "FEED3", "DownloadInterval", ""};

// True when the lines of before are those of after in order, after holding more: the line
// NumStreams may differ, and a last line may have gained its line end.
bool KeepsLines(const std::string& before, const std::string& after) {
  SettingsFile a = ParseSettings(before), b = ParseSettings(after);
  size_t j = 0;
  for (const std::string& line : a.lines) {
    while (j < b.lines.size() && b.lines[j] != line && b.lines[j] != line + "\r" &&
           b.lines[j].find("NumStreams") == std::string::npos)
      j++;
    if (j == b.lines.size()) return false;
    j++;
  }
  return true;
}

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

  // Names and addresses as they come: NUL, controls and all.
  std::vector<FeedEntry> feeds;
  size_t at = 0;
  while (at < feedsText.size() && feeds.size() < 20) {
    size_t end = feedsText.find('\n', at);
    if (end == std::string::npos) end = feedsText.size();
    std::string line = feedsText.substr(at, end - at);
    size_t split = line.find('\x01');
    FeedEntry feed;
    feed.name = line.substr(0, split);
    feed.address = split == std::string::npos ? "" : line.substr(split + 1);
    feeds.push_back(feed);
    at = end + 1;
  }
  AddedFeeds result = AddFeeds(&file, feeds);
  std::string after = SettingsText(file);
  if (result.added.empty()) {
    FUZZ_CHECK(after == text, "nothing added, yet the text changed");
    return 0;
  }
  FUZZ_CHECK(result.refused.empty(), "refused, yet feeds were added");
  FUZZ_CHECK(after.size() <= kSettingsFileLimit, "the file grew beyond what the module reads");
  FUZZ_CHECK(KeepsLines(text, after), "a line of the file was replaced or lost");
  if (text.size() > 16384) return 0;  // lines the module reads cut
  for (size_t i = 0; i < result.added.size(); i++) {
    const FeedEntry& added = result.added[i];
    std::string why;
    FUZZ_CHECK(IsFeedAddress(added.address, &why), "an address no feed has was added");
    for (unsigned char c : added.name)
      FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != '|', "a name holds a control byte or a bar");
    FUZZ_CHECK(CleanFeedName(added.name) == added.name, "a name is not clean");
    std::string key = "feed" + std::to_string(result.firstNumber + static_cast<long long>(i));
    std::string value = ModuleValue(after, "Feed List", key.c_str());
    if (value.size() < 1000 && value != FeedValue(added))
      fprintf(stderr, "%s reads \"%s\", added as \"%s\"\n", key.c_str(), value.c_str(),
              FeedValue(added).c_str());
    if (value.size() < 1000)
      FUZZ_CHECK(value == FeedValue(added), "an added feed reads back otherwise");
  }
  // The rotation reaches the last feed added.
  std::string count = ModuleValue(after, "Ticker Options", "NumStreams");
  long long last = result.firstNumber + static_cast<long long>(result.added.size()) - 1;
  if (count.size() < 1000)
    FUZZ_CHECK(strtoll(count.c_str(), nullptr, 10) >= last, "NumStreams does not reach the added feeds");
  return 0;
}

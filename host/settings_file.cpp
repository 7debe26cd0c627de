// The host's reading and editing of a settings file, line by line, with the module's rules.
#include "host/settings_file.h"

#include <climits>
#include <cstring>
#include <vector>

#include "plugin/status_report.h"

const char kTickerOptions[] = "Ticker Options";
const char kFeedList[] = "Feed List";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && IsBlank(text[start])) start++;
  while (end > start && IsBlank(text[end - 1])) end--;
  return text.substr(start, end - start);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

enum LineKind { kOther, kSection, kKey };

// One line taken apart: a section header's name, or a key and its value.
struct Parsed {
  LineKind kind = kOther;
  std::string name;
  std::string value;
};

Parsed ParseLine(const std::string& line) {
  Parsed parsed;
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == ';') return parsed;
  if (trimmed[0] == '[') {
    size_t close = trimmed.find(']');
    parsed.kind = kSection;
    parsed.name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return parsed;
  }
  size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return parsed;
  parsed.kind = kKey;
  parsed.name = Trim(trimmed.substr(0, equals));
  std::string value = Trim(trimmed.substr(equals + 1));
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  parsed.value = value;
  return parsed;
}

// The range [first, end) of the first section named section's lines after its header; first
// is npos when there is no such section.
void FindSection(const SettingsFile& file, const std::string& section, size_t* first, size_t* end) {
  *first = std::string::npos;
  *end = file.lines.size();
  for (size_t i = 0; i < file.lines.size(); i++) {
    Parsed parsed = ParseLine(file.lines[i]);
    if (parsed.kind != kSection) continue;
    if (*first != std::string::npos) {
      *end = i;
      return;
    }
    if (SameName(parsed.name, section)) *first = i + 1;
  }
}

}  // namespace

SettingsFile ParseSettings(const std::string& text) {
  SettingsFile file;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      file.lines.push_back(text.substr(start));
      file.finalNewline = false;
      break;
    }
    file.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return file;
}

std::string SettingsText(const SettingsFile& file) {
  std::string text;
  for (size_t i = 0; i < file.lines.size(); i++) {
    text += file.lines[i];
    if (i + 1 < file.lines.size() || file.finalNewline) text += '\n';
  }
  return text;
}

bool SettingsValue(const SettingsFile& file, const std::string& section, const std::string& key,
                   std::string* value) {
  size_t first, end;
  FindSection(file, section, &first, &end);
  if (first == std::string::npos) return false;
  for (size_t i = first; i < end; i++) {
    Parsed parsed = ParseLine(file.lines[i]);
    if (parsed.kind == kKey && SameName(parsed.name, key)) {
      *value = parsed.value;
      return !parsed.value.empty();
    }
  }
  return false;
}

int SettingsInteger(const SettingsFile& file, const std::string& section, const std::string& key,
                    int fallback) {
  std::string text;
  if (!SettingsValue(file, section, key, &text)) return fallback;
  size_t i = 0;
  bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') i++;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

void SetSettingsValue(SettingsFile* file, const std::string& section, const std::string& key,
                      const std::string& value) {
  std::string line = key + "=" + value;
  size_t first, end;
  FindSection(*file, section, &first, &end);
  if (first == std::string::npos) {
    if (!file->lines.empty() && !Trim(file->lines.back()).empty()) file->lines.push_back("");
    file->lines.push_back("[" + section + "]");
    file->lines.push_back(line);
    file->finalNewline = true;
    return;
  }
  size_t lastKey = first - 1;  // the header when the section has no key yet
  for (size_t i = first; i < end; i++) {
    Parsed parsed = ParseLine(file->lines[i]);
    if (parsed.kind != kKey) continue;
    if (SameName(parsed.name, key)) {
      // A line ending in "\r\n" keeps its ending.
      bool cr = !file->lines[i].empty() && file->lines[i].back() == '\r';
      file->lines[i] = line + (cr ? "\r" : "");
      return;
    }
    lastKey = i;
  }
  file->lines.insert(file->lines.begin() + static_cast<long>(lastKey + 1), line);
  if (lastKey + 2 == file->lines.size()) file->finalNewline = true;
}

std::vector<std::string> SectionLines(const SettingsFile& file, const std::string& section,
                                      const std::vector<std::string>& drop) {
  std::vector<std::string> lines;
  size_t first, end;
  FindSection(file, section, &first, &end);
  if (first == std::string::npos) return lines;
  for (size_t i = first; i < end; i++) {
    Parsed parsed = ParseLine(file.lines[i]);
    bool dropped = false;
    for (const std::string& name : drop) dropped = dropped || (parsed.kind == kKey && SameName(parsed.name, name));
    if (!dropped) lines.push_back(file.lines[i]);
  }
  return lines;
}

std::vector<FeedEntry> SettingsFeeds(const SettingsFile& file) {
  std::vector<FeedEntry> feeds;
  int count = SettingsInteger(file, kTickerOptions, "NumStreams", 0);
  for (int k = 1; k <= count && k <= 100000; k++) {
    std::string value;
    FeedEntry feed;
    if (!SettingsValue(file, kFeedList, "feed" + std::to_string(k), &value)) value = "ERROR";
    size_t bar = value.find('|');
    feed.name = value.substr(0, bar);
    if (bar != std::string::npos) feed.address = value.substr(bar + 1);
    feeds.push_back(feed);
  }
  return feeds;
}

std::string FeedValue(const FeedEntry& feed) { return feed.name + "|" + feed.address; }

std::vector<FeedEntry> AddFeeds(SettingsFile* file, const std::vector<FeedEntry>& feeds) {
  const size_t kNameLimit = 200;
  std::vector<FeedEntry> listed = SettingsFeeds(*file);
  std::vector<FeedEntry> added;

  for (FeedEntry feed : feeds) {
    // The module drops blanks around a value and its parts keep none of their own.
    feed.name = Trim(feed.name);
    feed.address = Trim(feed.address);
    bool known = false;
    for (const FeedEntry& present : listed) known = known || present.address == feed.address;
    if (known || feed.address.empty()) continue;
    if (feed.name.size() > kNameLimit) {
      size_t cut = kNameLimit;
      while (cut > 0 && (static_cast<unsigned char>(feed.name[cut]) & 0xC0) == 0x80) cut--;
      feed.name = Trim(feed.name.substr(0, cut));  // the module drops blanks at the end
    }
    if (feed.name.empty()) feed.name = feed.address;
    std::string base = feed.name;
    for (int n = 2;; n++) {
      bool taken = false;
      for (const FeedEntry& present : listed) taken = taken || SameName(present.name, feed.name);
      if (!taken) break;
      feed.name = base + " (" + std::to_string(n) + ")";
    }
    if (added.empty()) {
      // A file without options gets them first, before the list, as the example orders them.
      size_t first, end;
      FindSection(*file, kTickerOptions, &first, &end);
      if (first == std::string::npos) SetSettingsValue(file, kTickerOptions, "NumStreams", "0");
    }
    listed.push_back(feed);
    added.push_back(feed);
    // A value that starts and ends with one quote loses that pair when read: given one more.
    std::string value = FeedValue(feed);
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value[0] + value + value[0];
    SetSettingsValue(file, kFeedList, "feed" + std::to_string(listed.size()), value);
  }
  if (!added.empty())
    SetSettingsValue(file, kTickerOptions, "NumStreams", std::to_string(listed.size()));
  return added;
}

namespace {

#ifdef _WIN32
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
#else
bool IsSeparator(char c) { return c == '/'; }
#endif

}  // namespace

std::string SettingsPathOf(const std::string& modulePath) {
  // The module's own rule, from the header of the report it gives of itself.
  std::vector<char> area(modulePath.size() + 5);
  if (SettingsPathFor(modulePath.c_str(), IsSeparator, area.data(), area.size()) != 0) return "";
  return area.data();
}

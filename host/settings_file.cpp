// The host's reading and editing of a settings file, line by line, with the module's rules.
#include "host/settings_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/utf8.h"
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

// The line ending of the lines the host adds: the one the file's first line ends in.
std::string LineEnding(const SettingsFile& file) {
  return !file.lines.empty() && !file.lines[0].empty() && file.lines[0].back() == '\r' &&
                 (file.lines.size() > 1 || file.finalNewline)
             ? "\r"
             : "";
}

// Inserts lines (each with its '\r' when the file's lines have one) before line at; a last
// line that lacked its line end gets one first, so the new lines are lines of their own.
void InsertLines(SettingsFile* file, size_t at, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  if (at == file->lines.size()) {
    if (!file->finalNewline && !file->lines.empty()) file->lines.back() += LineEnding(*file);
    file->finalNewline = true;
  }
  file->lines.insert(file->lines.begin() + static_cast<long>(at), lines.begin(), lines.end());
}

void AppendLine(SettingsFile* file, const std::string& line) {
  InsertLines(file, file->lines.size(), {line});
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
  std::string ending = LineEnding(*file);
  std::string line = key + "=" + value;
  size_t first, end;
  FindSection(*file, section, &first, &end);
  if (first == std::string::npos) {
    if (!file->lines.empty() && !Trim(file->lines.back()).empty()) AppendLine(file, ending);
    AppendLine(file, "[" + section + "]" + ending);
    AppendLine(file, line + ending);
    return;
  }
  size_t lastKey = first - 1;  // the header when the section has no key yet
  for (size_t i = first; i < end; i++) {
    Parsed parsed = ParseLine(file->lines[i]);
    if (parsed.kind != kKey) continue;
    if (SameName(parsed.name, key)) {
      // The line keeps its own ending.
      bool cr = !file->lines[i].empty() && file->lines[i].back() == '\r';
      file->lines[i] = line + (cr ? "\r" : "");
      return;
    }
    lastKey = i;
  }
  InsertLines(file, lastKey + 1, {line + ending});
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

namespace {

// A feedN key's number as the module forms the key ("feed%d", any letter case); 0 for any
// other key, one with a leading zero or a sign included, which the module never looks up.
long long FeedNumber(const std::string& key) {
  if (key.size() < 5 || key.size() > 14 || !SameName(key.substr(0, 4), "feed") || key[4] == '0')
    return 0;
  long long n = 0;
  for (size_t i = 4; i < key.size(); i++) {
    if (key[i] < '0' || key[i] > '9') return 0;
    n = n * 10 + (key[i] - '0');
  }
  return n <= kFeedNumberLimit ? n : 0;
}

// The feed list's entries as the module finds them: the first line of each feedN key in the
// first "Feed List" section, and where that section's keys end.
struct ListedFeeds {
  std::unordered_map<long long, std::string> values;  // by feed number
  long long highest = 0;   // the highest feed number present
  bool section = false;    // the section exists
  size_t afterLastKey = 0; // the line a new key goes before
};

ListedFeeds ListFeeds(const SettingsFile& file) {
  ListedFeeds listed;
  size_t first, end;
  FindSection(file, kFeedList, &first, &end);
  if (first == std::string::npos) return listed;
  listed.section = true;
  listed.afterLastKey = first;
  for (size_t i = first; i < end; i++) {
    Parsed parsed = ParseLine(file.lines[i]);
    if (parsed.kind != kKey) continue;
    listed.afterLastKey = i + 1;
    long long n = FeedNumber(parsed.name);
    if (n == 0 || listed.values.count(n) != 0) continue;
    listed.values[n] = parsed.value;
    if (n > listed.highest) listed.highest = n;
  }
  return listed;
}

// An entry as the module takes it apart: its value a C string, so a NUL ends it.
FeedEntry EntryOf(const std::string& whole) {
  std::string value = whole.substr(0, whole.find('\0'));
  FeedEntry feed;
  size_t bar = value.find('|');
  feed.name = value.substr(0, bar);
  if (bar != std::string::npos) feed.address = value.substr(bar + 1);
  return feed;
}

// A name as the cache compares names: ASCII letters in one case.
std::string Folded(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One character of text at at, decoded from UTF-8: its length and *code. A byte that starts
// no valid sequence (overlong, a surrogate, beyond U+10FFFF, cut) is one character, its code
// the byte's value, as Latin-1 reads it.
size_t DecodeCharacter(const std::string& text, size_t at, unsigned* code) {
  uint32_t value = 0;
  size_t length =
      Utf8Decode(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at, &value);
  *code = length != 0 ? value : static_cast<unsigned char>(text[at]);
  return length != 0 ? length : 1;
}

void AppendCharacter(std::string* out, unsigned code) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Characters a name never holds: controls, those XML 1.0 forbids or discourages, and those
// that turn the direction of the text around it.
bool IsDropped(unsigned code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code & 0xFFFE) == 0xFFFE ||
         (code >= 0xFDD0 && code <= 0xFDEF) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

bool IsBreak(unsigned code) {
  return code == '\t' || code == '\n' || code == '\r' || code == '\v' || code == '\f' ||
         code == 0x85 || code == 0x2028 || code == 0x2029;
}

}  // namespace

std::string CleanText(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    unsigned code;
    at += DecodeCharacter(text, at, &code);
    if (IsBreak(code) || code == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (!IsDropped(code))
      AppendCharacter(&out, code);
  }
  return Trim(out);
}

std::string CleanFeedName(const std::string& text) {
  std::string out = CleanText(text);
  for (char& c : out)
    if (c == '|') c = '/';
  return out;
}

bool IsFeedAddress(const std::string& address, std::string* why) {
  size_t rest = SameName(address.substr(0, 7), "http://") ? 7 : SameName(address.substr(0, 8), "https://") ? 8 : 0;
  if (rest == 0) {
    *why = "not an http or https address";
    return false;
  }
  if (address.size() == rest) {
    *why = "an address without a host";
    return false;
  }
  if (address.size() > kFeedAddressLimit) {
    *why = "longer than the " + std::to_string(kFeedAddressLimit) + " bytes of an address the module fetches";
    return false;
  }
  for (unsigned char c : address) {
    if (c <= ' ' || c >= 0x7F) {
      *why = "an address holding white space, a control or a character beyond ASCII";
      return false;
    }
  }
  return true;
}

std::vector<FeedEntry> SettingsFeeds(const SettingsFile& file) {
  std::vector<FeedEntry> feeds;
  int count = SettingsInteger(file, kTickerOptions, "NumStreams", 0);
  ListedFeeds listed = ListFeeds(file);
  for (int k = 1; k <= count && k <= kListedFeedsLimit; k++) {
    auto found = listed.values.find(k);
    feeds.push_back(EntryOf(found != listed.values.end() && !found->second.empty() ? found->second
                                                                                 : "ERROR"));
  }
  return feeds;
}

std::string FeedValue(const FeedEntry& feed) { return feed.name + "|" + feed.address; }

AddedFeeds AddFeeds(SettingsFile* file, const std::vector<FeedEntry>& feeds) {
  AddedFeeds result;
  ListedFeeds listed = ListFeeds(*file);
  std::unordered_set<std::string> addresses, names;
  std::unordered_map<std::string, long long> nextSuffix;  // by folded name: the next " (n)" to try
  for (const auto& entry : listed.values) {
    FeedEntry present = EntryOf(entry.second);
    addresses.insert(present.address);
    names.insert(Folded(present.name));
  }
  std::string ending = LineEnding(*file);
  std::vector<std::string> lines;
  for (const FeedEntry& offered : feeds) {
    FeedEntry feed;
    feed.address = Trim(offered.address);
    std::string why;
    if (!IsFeedAddress(feed.address, &why)) {
      result.skipped.push_back({offered, why});
      continue;
    }
    if (addresses.count(feed.address) != 0) {
      result.listed++;
      continue;
    }
    feed.name = CleanFeedName(offered.name);
    if (feed.name.empty()) feed.name = CleanFeedName(feed.address);  // a '|' in it ends no name
    if (feed.name.size() > kFeedNameLimit) {
      size_t cut = kFeedNameLimit;
      while (cut > 0 && (static_cast<unsigned char>(feed.name[cut]) & 0xC0) == 0x80) cut--;
      feed.name = Trim(feed.name.substr(0, cut));  // the module drops blanks at the end
    }
    std::string base = Folded(feed.name);
    if (names.count(base) != 0) {
      // The suffixes tried already for this name are not tried again.
      long long& n = nextSuffix.emplace(base, 2).first->second;
      while (names.count(base + " (" + std::to_string(n) + ")") != 0) n++;
      feed.name += " (" + std::to_string(n) + ")";
      n++;
    }
    long long number = listed.highest + static_cast<long long>(result.added.size()) + 1;
    if (number > kFeedNumberLimit) {
      result.refused = "feed numbers end at feed" + std::to_string(kFeedNumberLimit) +
                       ", the highest the module reads";
      break;
    }
    // A value that starts and ends with one quote loses that pair when read: given one more.
    std::string value = FeedValue(feed);
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value[0] + value + value[0];
    lines.push_back("feed" + std::to_string(number) + "=" + value + ending);
    addresses.insert(feed.address);
    names.insert(Folded(feed.name));
    result.added.push_back(feed);
  }
  if (result.added.empty() || !result.refused.empty()) {
    result.added.clear();
    return result;
  }

  result.firstNumber = listed.highest + 1;
  SettingsFile edited = *file;
  // A file without options gets them first, before the list, as the example orders them.
  size_t first, end;
  FindSection(edited, kTickerOptions, &first, &end);
  if (first == std::string::npos) SetSettingsValue(&edited, kTickerOptions, "NumStreams", "0");
  ListedFeeds place = ListFeeds(edited);
  if (!place.section) {
    if (!edited.lines.empty() && !Trim(edited.lines.back()).empty()) AppendLine(&edited, ending);
    AppendLine(&edited, "[" + std::string(kFeedList) + "]" + ending);
    place.afterLastKey = edited.lines.size();
  }
  InsertLines(&edited, place.afterLastKey, lines);

  long long highest = listed.highest + static_cast<long long>(result.added.size());
  int before = SettingsInteger(edited, kTickerOptions, "NumStreams", 0);
  if (before < highest) {
    for (const auto& entry : listed.values)
      if (entry.first > before) result.resumed.push_back(static_cast<int>(entry.first));
    std::sort(result.resumed.begin(), result.resumed.end());
    SetSettingsValue(&edited, kTickerOptions, "NumStreams", std::to_string(highest));
  }
  size_t size = SettingsText(edited).size();
  if (size > kSettingsFileLimit) {
    result.refused = "the settings file would be " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(kSettingsFileLimit) + " the module reads";
    result.added.clear();
    return result;
  }
  *file = edited;
  return result;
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

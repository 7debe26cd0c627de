// The settings file as the host edits it: its lines kept as written, read with the module's
// rules (section and key names compare without regard to ASCII case, white space around names
// and values is ignored, one pair of matching quotes around a value is removed, the first
// section of a name and the first key in it count), so the host sees the feeds the module sees
// and an edit changes only the lines it means to.
#pragma once

#include <string>
#include <vector>

// The section names of the module's settings.
extern const char kTickerOptions[];  // "Ticker Options"
extern const char kFeedList[];       // "Feed List"

// A settings file's text, line by line.
struct SettingsFile {
  std::vector<std::string> lines;  // without their '\n'; a '\r' before it is kept
  bool finalNewline = true;        // the text ended in '\n' (or was empty)
};

// One feed as the list holds it.
struct FeedEntry {
  std::string name;     // the display name: the value up to its first '|'
  std::string address;  // the rest of the value
};

// Splits text into lines.
SettingsFile ParseSettings(const std::string& text);

// The file's text again: byte for byte the parsed text while nothing was changed.
std::string SettingsText(const SettingsFile& file);

// The value of key in the first section named section; false when the key is absent or empty
// there (the module then reads its default).
bool SettingsValue(const SettingsFile& file, const std::string& section, const std::string& key,
                   std::string* value);

// The integer value of key as the module reads it (leading digits, an optional sign), or
// fallback when the key is absent or starts with no number.
int SettingsInteger(const SettingsFile& file, const std::string& section, const std::string& key,
                    int fallback);

// Sets key in the first section named section: its first line rewritten as key=value, or a
// line added after the section's last key, or the section added at the end with the line.
void SetSettingsValue(SettingsFile* file, const std::string& section, const std::string& key,
                      const std::string& value);

// The lines of the first section named section, without its header; keys named in drop
// (any letter case) left out.
std::vector<std::string> SectionLines(const SettingsFile& file, const std::string& section,
                                      const std::vector<std::string>& drop);

// The feeds 1..NumStreams; an entry that is absent reads as the module reads it: the name
// "ERROR" and no address.
std::vector<FeedEntry> SettingsFeeds(const SettingsFile& file);

// Adds each of feeds whose address neither the list nor an earlier one of feeds holds as the
// next feedN of "Feed List" (a name the list already uses gets " (2)", " (3)", ... so each feed
// keeps a cached copy of its own; a name is cut to 200 bytes, within its 259 the module reads;
// an empty one is the address)
// and sets NumStreams to the new count. Every other line stays as it is. Returns the feeds added.
std::vector<FeedEntry> AddFeeds(SettingsFile* file, const std::vector<FeedEntry>& feeds);

// A feed entry's value: name, '|', address.
std::string FeedValue(const FeedEntry& feed);

// The settings file the module at modulePath reads: the three characters after the last full
// stop of its file name made "ini" (".ini" added when it has none, the extension made "ini"
// when shorter), as the module forms the name (plugin/status_report.h holds the rule).
std::string SettingsPathOf(const std::string& modulePath);

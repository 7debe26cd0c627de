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

// The feeds 1..NumStreams (at most kListedFeedsLimit); an entry that is absent reads as the
// module reads it: the name "ERROR" and no address.
std::vector<FeedEntry> SettingsFeeds(const SettingsFile& file);
const int kListedFeedsLimit = 100000;

// What the module reads of a settings file, so that the host never writes what it cannot:
const size_t kSettingsFileLimit = 1024 * 1024;  // a larger file reads as absent
const size_t kFeedAddressLimit = 2083;  // a longer address is never fetched
const size_t kFeedValueLimit = 2338;    // a longer entry may have been cut: its address is dropped
const size_t kFeedNameLimit = 200;      // the host's cut, well within the 259 bytes a name is read
const long long kFeedNumberLimit = 2147483647;  // feedN beyond the module's integers is never read

// text as the settings file and an XML document can both hold it: valid UTF-8 (a byte that
// is no UTF-8 read as Latin-1), without C0 and C1 controls, DEL, the characters XML 1.0
// forbids or discourages (U+FFFE, U+FFFF and the like) and the bidirectional controls; line
// and paragraph separators and tabs become spaces, a run of spaces one, and the ends are
// trimmed. CleanText(CleanText(x)) is CleanText(x).
std::string CleanText(const std::string& text);

// CleanText with '|', which would end a name in a feed entry, made '/'.
std::string CleanFeedName(const std::string& text);

// True when address can be a feed's: http or https (the scheme in any letter case), something
// after "://", printable ASCII alone (no white space, control or other character a cut, a
// comment or a section could hide in) and at most kFeedAddressLimit bytes. *why says why not.
bool IsFeedAddress(const std::string& address, std::string* why);

// A feed that was not added, and why.
struct SkippedFeed {
  FeedEntry feed;   // as it was offered
  std::string why;  // "not an http or https address", ...
};

// What AddFeeds did.
struct AddedFeeds {
  std::vector<FeedEntry> added;       // the feeds added, as written
  std::vector<SkippedFeed> skipped;   // offered but not fit for the list
  size_t listed = 0;                  // offered but listed already
  std::vector<int> resumed;           // feedN lines kept beyond the old NumStreams that are in
                                      // the rotation now
  long long firstNumber = 0;          // the feedN of the first feed added
  std::string refused;                // not empty: the result would pass the module's limits
                                      // (named here) and the file was left as it was
};

// Adds each of feeds whose address neither the list (any feedN line, one beyond NumStreams
// included) nor an earlier one of feeds holds, as feedN lines after the section's last key,
// numbered on from the highest feedN present; names and addresses are checked and cleaned
// first (CleanFeedName, IsFeedAddress), an empty name is the address (cleaned and cut as a
// name is), and a name the list already uses gets " (2)", " (3)", ... so each feed keeps a
// cached copy of its own. No line of the file is replaced but NumStreams, which rises to the
// highest feed number when it is lower (the new lines keep the file's line ending). When the
// file would grow beyond kSettingsFileLimit or the feed numbers beyond kFeedNumberLimit,
// nothing changes and refused names the limit. One pass over the file, whatever the number of
// feeds.
AddedFeeds AddFeeds(SettingsFile* file, const std::vector<FeedEntry>& feeds);

// A feed entry's value: name, '|', address.
std::string FeedValue(const FeedEntry& feed);

// The settings file the module at modulePath reads: the three characters after the last full
// stop of its file name made "ini" (".ini" added when it has none, the extension made "ini"
// when shorter), as the module forms the name (plugin/status_report.h holds the rule).
std::string SettingsPathOf(const std::string& modulePath);

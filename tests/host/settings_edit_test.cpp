// The host's settings editor, linked directly: what an import or --add writes, held against the
// module's own grammar (base/ini.h) and its capacities, for the files users keep by hand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ini.h"
#include "cache/cache.h"
#include "host/settings_file.h"
#include "plugin/feed_list.h"

namespace {

// The host's limits are the module's own.
static_assert(kFeedAddressLimit == kAddressCapacity - 1, "the longest address the module fetches");
static_assert(kFeedValueLimit == kFeedEntryCapacity - 2, "the longest entry the module trusts");
static_assert(kFeedNameLimit + 16 < kNameReadCapacity, "a name and its suffix within what is read");
static_assert(kFeedValueLimit + 32 < kIniLineCapacity, "an added line is never cut");

// The value of key in section as the module reads text, or "<absent>".
std::string ModuleValue(const std::string& text, const char* section, const char* key) {
  static IniReader reader;
  char area[kFeedEntryCapacity];
  IniReadBytes(&reader, text.data(), text.size(), 0);
  return IniFindValue(&reader, section, key, area, sizeof area) ? area : "<absent>";
}

FeedEntry Feed(const std::string& name, const std::string& address) {
  FeedEntry feed;
  feed.name = name;
  feed.address = address;
  return feed;
}

std::string Edited(const std::string& before, const std::vector<FeedEntry>& feeds,
                   AddedFeeds* result = nullptr) {
  SettingsFile file = ParseSettings(before);
  AddedFeeds added = AddFeeds(&file, feeds);
  if (result != nullptr) *result = added;
  return SettingsText(file);
}

// Where new feeds go and what becomes of NumStreams: never over a line of the user's, after
// the highest feedN there is, the line ending the file uses.
TEST(SettingsEdit, NewFeedsFollowTheHighestFeedAndKeepEveryLine) {
  const FeedEntry kNew = Feed("New", "http://127.0.0.1/new.rss");
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::vector<int> resumed;
  };
  const Case cases[] = {
      {"a paused feed beyond NumStreams stays, and the new one follows it",
       "[Ticker Options]\nNumStreams=1\n[Feed List]\nfeed1=A|http://a/\nfeed2=Paused|http://p/\n",
       "[Ticker Options]\nNumStreams=3\n[Feed List]\nfeed1=A|http://a/\nfeed2=Paused|http://p/\n"
       "feed3=New|http://127.0.0.1/new.rss\n",
       {2}},
      {"a negative NumStreams replaces no feed",
       "[Ticker Options]\nNumStreams=-1\n[Feed List]\nfeed1=Mine|http://m/\n",
       "[Ticker Options]\nNumStreams=2\n[Feed List]\nfeed1=Mine|http://m/\n"
       "feed2=New|http://127.0.0.1/new.rss\n",
       {1}},
      {"a NumStreams beyond the list already covers the new feed: left as it is",
       "[Ticker Options]\nNumStreams=200000\n[Feed List]\nfeed1=Mine|http://m/\n",
       "[Ticker Options]\nNumStreams=200000\n[Feed List]\nfeed1=Mine|http://m/\n"
       "feed2=New|http://127.0.0.1/new.rss\n",
       {}},
      {"a NumStreams past the integers the module reads is kept too",
       "[Ticker Options]\nNumStreams=99999999999\n[Feed List]\nfeed1=Mine|http://m/\n",
       "[Ticker Options]\nNumStreams=99999999999\n[Feed List]\nfeed1=Mine|http://m/\n"
       "feed2=New|http://127.0.0.1/new.rss\n",
       {}},
      {"keys the module never looks up do not count, nor later sections of the name",
       "[Ticker Options]\nNumStreams=1\n[Feed List]\nfeed1=A|http://a/\nfeed07=Z|http://z/\n"
       "FEED3=Upper|http://u/\n; comment\n\n[Other]\nx=1\n[feed list]\nfeed9=B|http://b/\n",
       "[Ticker Options]\nNumStreams=4\n[Feed List]\nfeed1=A|http://a/\nfeed07=Z|http://z/\n"
       "FEED3=Upper|http://u/\nfeed4=New|http://127.0.0.1/new.rss\n; comment\n\n[Other]\nx=1\n"
       "[feed list]\nfeed9=B|http://b/\n",
       {3}},
      {"CRLF: the added lines end as the file's do",
       "[Ticker Options]\r\nNumStreams=1\r\n\r\n[Feed List]\r\nfeed1=A|http://a/\r\n",
       "[Ticker Options]\r\nNumStreams=2\r\n\r\n[Feed List]\r\nfeed1=A|http://a/\r\n"
       "feed2=New|http://127.0.0.1/new.rss\r\n",
       {}},
      {"CRLF without a last line end, and without a list",
       "[Ticker Options]\r\nNumStreams=0",
       "[Ticker Options]\r\nNumStreams=1\r\n\r\n[Feed List]\r\nfeed1=New|http://127.0.0.1/new.rss\r\n",
       {}},
      {"CRLF: a NumStreams line added to the options ends so too",
       "[Ticker Options]\r\nChangeEvery=5\r\n[Feed List]\r\n",
       "[Ticker Options]\r\nChangeEvery=5\r\nNumStreams=1\r\n[Feed List]\r\n"
       "feed1=New|http://127.0.0.1/new.rss\r\n",
       {}},
      {"no options and no list", "", "[Ticker Options]\nNumStreams=1\n\n[Feed List]\n"
       "feed1=New|http://127.0.0.1/new.rss\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddedFeeds result;
    std::string after = Edited(c.before, {kNew}, &result);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(result.resumed, c.resumed);
    EXPECT_TRUE(result.refused.empty()) << result.refused;
  }
}

// Names and addresses that would break the line, the module's reading of it or an XML export:
// names cleaned, addresses the module cannot fetch skipped with their reason.
TEST(SettingsEdit, HostileNamesAreCleanedAndUnfetchableAddressesSkipped) {
  struct Case {
    const char* name;
    FeedEntry offered;
    std::string entry;  // what the module reads as the entry; "" for skipped
    std::string why;    // part of the reason when skipped
  };
  const std::string a = "http://127.0.0.1/a";
  const Case cases[] = {
      {"NUL and controls", Feed(std::string("T\0NUL\x01\x1b[31m", 12), a + "1"),
       "TNUL[31m|" + a + "1", ""},
      {"U+FFFE, U+FFFF, DEL and C1 in both forms; Latin-1 made UTF-8",
       Feed("x\xEF\xBF\xBEy\xEF\xBF\xBF\x7F\xC2\x9B\x9B\xE9z", a + "2"), "xy\xC3\xA9z", ""},
      {"bidirectional overrides and separators", Feed("\xE2\x80\xAEgnp.exe\xE2\x80\xA8two\tthree", a + "3"),
       "gnp.exe two three|" + a + "3", ""},
      {"a bar ends no name", Feed("pipe|name", a + "4"), "pipe/name|" + a + "4", ""},
      {"a comment and a section as names are plain text", Feed(";comment", a + "5"),
       ";comment|" + a + "5", ""},
      {"", Feed("[Ticker Options]", a + "6"), "[Ticker Options]|" + a + "6", ""},
      {"quotes kept as written", Feed("\"quoted", a + "7\""), "\"quoted|" + a + "7\"", ""},
      {"a name of nothing but controls: the address", Feed("\x01\x02", a + "8"), a + "8|" + a + "8", ""},
      {"no name, and a bar in the address", Feed("", a + "9|x"), a + "9/x|" + a + "9|x", ""},
      {"file:", Feed("F", "file:///etc/passwd"), "", "not an http or https"},
      {"javascript:", Feed("J", "javascript:alert(1)"), "", "not an http or https"},
      {"a comment as the address", Feed("C", ";comment"), "", "not an http or https"},
      {"a section as the address", Feed("S", "[Ticker Options]"), "", "not an http or https"},
      {"no host", Feed("H", "https://"), "", "without a host"},
      {"white space", Feed("W", "http://127.0.0.1/a b"), "", "white space"},
      {"NUL in the address", Feed("N", std::string("http://127.0.0.1/\0x", 19)), "", "control"},
      {"longer than the module fetches", Feed("L", "http://h/" + std::string(2075, 'x')), "", "2083"},
  };
  std::vector<FeedEntry> offered;
  for (const Case& c : cases) offered.push_back(c.offered);
  // The longest address the module fetches is taken.
  offered.push_back(Feed("Longest", "http://h/" + std::string(2074, 'x')));
  AddedFeeds result;
  std::string after = Edited("[Ticker Options]\nNumStreams=0\n", offered, &result);
  size_t added = 0, skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.entry.empty()) {
      ASSERT_LT(skipped, result.skipped.size());
      EXPECT_EQ(result.skipped[skipped].feed.address, c.offered.address);
      EXPECT_NE(result.skipped[skipped].why.find(c.why), std::string::npos) << result.skipped[skipped].why;
      skipped++;
      continue;
    }
    std::string key = "feed" + std::to_string(++added);
    std::string read = ModuleValue(after, "Feed List", key.c_str());
    if (c.entry.find('|') == std::string::npos)
      EXPECT_EQ(read.substr(0, read.find('|')), c.entry) << read;  // the name alone
    else
      EXPECT_EQ(read, c.entry);
  }
  EXPECT_EQ(result.skipped.size(), skipped);
  EXPECT_EQ(result.added.size(), added + 1);
  EXPECT_EQ(ModuleValue(after, "Feed List", ("feed" + std::to_string(added + 1)).c_str()),
            "Longest|http://h/" + std::string(2074, 'x'));
  for (unsigned char c : after) EXPECT_TRUE(c >= 0x20 || c == '\n') << static_cast<int>(c);
}

// Addresses are matched against every feed line, a paused one included; names that are taken
// get the next free " (n)", found without trying those tried before.
TEST(SettingsEdit, ListedAddressesAreSkippedAndTakenNamesNumbered) {
  AddedFeeds result;
  std::string after = Edited(
      "[Ticker Options]\nNumStreams=1\n[Feed List]\nfeed1=Same|http://a/\nfeed2=same (3)|http://p/\n",
      {Feed("X", "http://p/"), Feed("Same", "http://b/"), Feed("SAME", "http://c/"),
       Feed("Same", "http://d/"), Feed("Other", "http://b/"), Feed("same (2)", "http://e/")},
      &result);
  EXPECT_EQ(result.listed, 2u);
  EXPECT_EQ(after,
            "[Ticker Options]\nNumStreams=6\n[Feed List]\nfeed1=Same|http://a/\nfeed2=same (3)|http://p/\n"
            "feed3=Same (2)|http://b/\nfeed4=SAME (4)|http://c/\nfeed5=Same (5)|http://d/\n"
            "feed6=same (2) (2)|http://e/\n");
}

// Entries written by hand read as the module reads them: a NUL ends the value, quotes around
// it go, a second bar belongs to the address; a feed beyond NumStreams is not listed.
TEST(SettingsEdit, HandWrittenEntriesReadAsTheModuleReadsThem) {
  const std::string text = std::string("[Ticker Options]\nNumStreams=4\n[Feed List]\n"
                                       "feed1=T\0NUL|http://hidden/\n"
                                       "feed2=\"Quoted|http://q/\"\n"
                                       "feed3=News|first|second\n"
                                       "feed5=Beyond|http://b/\n", 141);
  std::vector<FeedEntry> feeds = SettingsFeeds(ParseSettings(text));
  ASSERT_EQ(feeds.size(), 4u);
  for (int k = 1; k <= 3; k++) {
    SCOPED_TRACE(k);
    std::string key = "feed" + std::to_string(k);
    std::string read = ModuleValue(text, "Feed List", key.c_str());
    size_t bar = read.find('|');
    EXPECT_EQ(feeds[static_cast<size_t>(k - 1)].name, read.substr(0, bar));
    EXPECT_EQ(feeds[static_cast<size_t>(k - 1)].address, bar == std::string::npos ? "" : read.substr(bar + 1));
  }
  EXPECT_EQ(feeds[0].name, "T");
  EXPECT_EQ(feeds[0].address, "");
  EXPECT_EQ(feeds[3].name, "ERROR");  // feed4 is absent
}

// The file never grows beyond what the module reads: a list that would pass the limit by a
// byte is refused whole, one that meets it exactly is written.
TEST(SettingsEdit, AFileBeyondTheModulesLimitIsRefusedWhole) {
  const std::string head = "[Ticker Options]\nNumStreams=1\n[Feed List]\nfeed1=A|http://a/\n; ";
  const std::string line = "feed2=B|http://b/\n";
  std::string exact = head + std::string(kSettingsFileLimit - head.size() - 1 - line.size(), 'x') + "\n";
  AddedFeeds result;
  std::string after = Edited(exact, {Feed("B", "http://b/")}, &result);
  EXPECT_TRUE(result.refused.empty()) << result.refused;
  EXPECT_EQ(after.size(), kSettingsFileLimit);

  std::string over = head + "x" + exact.substr(head.size());
  after = Edited(over, {Feed("B", "http://b/")}, &result);
  EXPECT_EQ(after, over);
  EXPECT_TRUE(result.added.empty());
  EXPECT_NE(result.refused.find("1048577 bytes, more than the 1048576 the module reads"),
            std::string::npos) << result.refused;

  // The highest feed number the module reads is the last there can be.
  std::string last = "[Feed List]\nfeed2147483647=Z|http://z/\n";
  after = Edited(last, {Feed("B", "http://b/")}, &result);
  EXPECT_EQ(after, last);
  EXPECT_NE(result.refused.find("feed2147483647"), std::string::npos) << result.refused;
}

}  // namespace

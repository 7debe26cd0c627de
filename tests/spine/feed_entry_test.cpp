// Feed entries as the lookups read them: name before the first bar, address after it, read
// afresh from the settings file at every data call.
#include <gtest/gtest.h>

#include <string>

#include "fetch/fetch.h"
#include "plugin/exports.h"
#include "plugin/feed_copy.h"
#include "tests/spine/hand_ticker.h"
#include "tests/support/test_support.h"

namespace {

// The address of feed k as the current data call reads its entry.
const char* AddressOf(TickerState* ts, int k) {
  return FeedAddress(&ts->feedList, ts->settings.settingsPath, ts->fetcher.callSerial, k);
}

struct EntryCase {
  const char* label;
  std::string settings;
  std::string name;
  std::string address;
};

const std::string kLongName(300, 'n');

TEST(FeedEntry, NameAndAddressOfEachForm) {
  const EntryCase cases[] = {
      {"plain", "[Feed List]\nfeed1=News|http://127.0.0.1/rss\n", "News", "http://127.0.0.1/rss"},
      {"two bars", "[Feed List]\nfeed1=News|first|second\n", "News", "first|second"},
      {"no bar", "[Feed List]\nfeed1=JustAName\n", "JustAName", ""},
      {"empty name", "[Feed List]\nfeed1=|http://127.0.0.1/\n", "", "http://127.0.0.1/"},
      {"absent key", "[Feed List]\nfeed2=Two|x\n", "ERROR", ""},
      {"no feed section", "[Ticker Options]\nNumStreams=1\n", "ERROR", ""},
      // A name lookup sees 259 characters, so the bar beyond them is not seen; the address
      // lookup sees the whole entry.
      {"name past 259", "[Feed List]\nfeed1=" + kLongName + "|http://127.0.0.1/\n",
       std::string(259, 'n'), "http://127.0.0.1/"},
      // An address that does not fit is not handed on at all: cut, it would be another one.
      {"address of 2083", "[Feed List]\nfeed1=A|" + std::string(2083, 'a') + "\n", "A",
       std::string(2083, 'a')},
      {"address of 2084", "[Feed List]\nfeed1=A|" + std::string(2084, 'a') + "\n", "A", ""},
      {"address of 3000", "[Feed List]\nfeed1=A|" + std::string(3000, 'a') + "\n", "A", ""},
  };
  for (const EntryCase& c : cases) {
    TempDir dir;
    WriteFile(dir / "rdfticker.ini", c.settings);
    HandTicker ticker(dir / "rdfticker.ini", 1, 5);
    EXPECT_EQ(std::string(CurrentFeedName(ticker.ts, 1)), c.name) << c.label;
    EXPECT_EQ(std::string(AddressOf(ticker.ts, 1)), c.address) << c.label;
  }
}

// The options are fixed at load but the entries are not: a renamed feed shows at the next call.
TEST(FeedEntry, EditedEntryTakesEffectAtTheNextCall) {
  TempDir dir;
  WriteFile(dir / "rdfticker.ini", "[Feed List]\nfeed1=Before|http://127.0.0.1/\n");
  HandTicker ticker(dir / "rdfticker.ini", 1, 5);
  EXPECT_STREQ(GetTitle(nullptr), "Before");
  WriteFile(dir / "rdfticker.ini", "[Feed List]\nfeed1=After|http://127.0.0.1/\n");
  EXPECT_STREQ(GetTitle(nullptr), "After");
}

// A settings file rewritten during a call: both lookups of that call see one version of the
// entry, the next call the new one.
TEST(FeedEntry, OneCallSeesOneVersionOfTheEntry) {
  TempDir dir;
  WriteFile(dir / "rdfticker.ini", "[Feed List]\nfeed1=Old|http://127.0.0.1/old\n");
  HandTicker ticker(dir / "rdfticker.ini", 1, 5);
  BeginDataCall(&ticker.ts->fetcher);
  EXPECT_STREQ(CurrentFeedName(ticker.ts, 1), "Old");
  WriteFile(dir / "rdfticker.ini", "[Feed List]\nfeed1=New|http://127.0.0.1/new\n");
  EXPECT_STREQ(AddressOf(ticker.ts, 1), "http://127.0.0.1/old");
  BeginDataCall(&ticker.ts->fetcher);
  EXPECT_STREQ(CurrentFeedName(ticker.ts, 1), "New");
  EXPECT_STREQ(AddressOf(ticker.ts, 1), "http://127.0.0.1/new");
}

}  // namespace

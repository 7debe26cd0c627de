// Feed entries as the lookups read them: name before the first bar, address after it, read
// afresh from the settings file at every data call, and once within one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "plugin/exports.h"
#include "plugin/feed_list.h"
#include "tests/spine/hand_ticker.h"
#include "tests/support/http_server.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_support.h"

namespace {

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
    std::string settings = dir / "rdfticker.ini";
    for (EntryReading reading : {EntryReading::kEveryLookup, EntryReading::kOncePerCall}) {
      FeedLookup feeds;
      FeedLookupBegin(&feeds, settings.c_str(), reading);
      EXPECT_EQ(std::string(FeedName(&feeds, 1)), c.name) << c.label;
      EXPECT_EQ(std::string(FeedAddress(&feeds, 1)), c.address) << c.label;
    }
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

// A settings file rewritten between two lookups: one call's lookups see one version of the
// entry (for each feed in turn), a look from outside any call sees the file as it is now.
TEST(FeedEntry, OneCallSeesOneVersionOfTheEntry) {
  TempDir dir;
  std::string settings = dir / "rdfticker.ini";
  WriteFile(settings, "[Feed List]\nfeed1=Old|http://127.0.0.1/old\nfeed2=Two|http://127.0.0.1/2\n");
  FeedLookup call;
  FeedLookupBegin(&call, settings.c_str(), EntryReading::kOncePerCall);
  FeedLookup outside;
  FeedLookupBegin(&outside, settings.c_str(), EntryReading::kEveryLookup);
  EXPECT_STREQ(FeedName(&call, 1), "Old");
  EXPECT_STREQ(FeedName(&outside, 1), "Old");
  WriteFile(settings, "[Feed List]\nfeed1=New|http://127.0.0.1/new\nfeed2=Three|http://127.0.0.1/3\n");
  EXPECT_STREQ(FeedAddress(&call, 1), "http://127.0.0.1/old");
  EXPECT_STREQ(FeedAddress(&outside, 1), "http://127.0.0.1/new");
  // Another feed's entry is read as it stands now.
  EXPECT_STREQ(FeedName(&call, 2), "Three");
  FeedLookup next;
  FeedLookupBegin(&next, settings.c_str(), EntryReading::kOncePerCall);
  EXPECT_STREQ(FeedName(&next, 1), "New");
  EXPECT_STREQ(FeedAddress(&next, 1), "http://127.0.0.1/new");
}

// The same through the data calls: the settings file is rewritten while GetHeadline downloads
// feed 1, renaming it and moving it elsewhere. The call reads the copy it downloaded under the
// name it read before; the next call downloads from the new address under the new name.
TEST(FeedEntry, ADataCallKeepsTheEntryItReadWhileTheFileIsRewritten) {
  TempDir dir;
  HttpServer server;
  ASSERT_NE(server.port(), 0);
  ASSERT_EQ(PlatformStartup(), 0);
  std::string settings = dir / "rdfticker.ini";
  std::string cache = dir / "Tesselor.RDF.Ticker";
  WriteFile(settings, "[Feed List]\nfeed1=Old|" + server.Url("/old.rdf") + "\n");
  HttpReply old;
  old.body = "<rss><item><title>From old</title><link>http://o/1</link></item></rss>";
  old.beforeAnswer = [&] {
    WriteFile(settings, "[Feed List]\nfeed1=New|" + server.Url("/new.rdf") + "\n");
  };
  server.Serve("/old.rdf", old);
  server.ServeBytes("/new.rdf",
                    "<rss><item><title>From new</title><link>http://n/1</link></item></rss>");
  setenv("TEMP", dir.path.c_str(), 1);
  TestClockSet(RealFileTimeNow());
  {
    HandTicker ticker(settings, 1, 5);
    ticker.ts->fetcher.probeAddress[0] = '\0';  // the connected state alone: no probe
    EXPECT_STREQ(GetHeadline("1"), "From old%lhttp://o/1");
    struct stat seen;
    EXPECT_EQ(stat((cache + "/Old.rdf").c_str(), &seen), 0);
    EXPECT_STREQ(GetHeadline("1"), "From new%lhttp://n/1");
    EXPECT_EQ(stat((cache + "/New.rdf").c_str(), &seen), 0);
    EXPECT_EQ(server.Requests("/old.rdf"), 1);
    EXPECT_EQ(server.Requests("/new.rdf"), 1);
  }
  unsetenv("TEMP");
  PlatformShutdown();
}

}  // namespace

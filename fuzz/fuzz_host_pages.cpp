// The host's readers of what --add downloads and of OPML, on arbitrary bytes: a page is told
// and searched without fault, each feed it names is an http or https address (the others
// skipped with a reason), and the OPML the host writes for the feeds of a document is
// well-formed and reads back as those feeds.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/feed_discovery.h"
#include "host/opml.h"
#include "host/render.h"
#include "host/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string title;
  ClassifyPage(input, &title);
  PageTitle(input);
  const std::string base = "https://example.org/a/b/page.html?q=1";
  std::vector<FeedLink> skipped;
  for (const FeedLink& link : FeedLinks(input, base, &skipped)) {
    std::string why;
    FUZZ_CHECK(IsFeedAddress(link.address, &why), "a page gave an address no feed has");
  }
  for (const FeedLink& link : skipped) {
    std::string why;
    FUZZ_CHECK(!IsFeedAddress(link.address, &why) && !link.why.empty(), "a feed was skipped");
  }
  std::string reference = input.substr(0, input.find('\n'));
  std::string resolved = ResolveAddress(base, reference);
  FUZZ_CHECK(!resolved.empty(), "an address resolved to nothing");

  std::vector<FeedEntry> feeds, again;
  std::string why;
  if (!ParseOpml(input, &feeds, &why)) {
    FUZZ_CHECK(feeds.empty(), "a refused document gave feeds");
    return 0;
  }
  // The host's export is XML it reads back: every feed whose address survives the export's
  // cleaning, with the name and address it was written with.
  std::vector<FeedEntry> expected;
  for (const FeedEntry& feed : feeds) {
    FUZZ_CHECK(CleanFeedName(feed.name) == feed.name && !feed.name.empty(), "a name is not clean");
    FeedEntry kept = feed;
    kept.address = OneLine(CleanText(feed.address));
    if (!kept.address.empty()) expected.push_back(kept);
  }
  std::string written = OpmlDocument(feeds);
  FUZZ_CHECK(ParseOpml(written, &again, &why), "the host's own OPML does not parse");
  FUZZ_CHECK(again.size() == expected.size(), "the host's own OPML lost feeds");
  for (size_t i = 0; i < expected.size() && i < again.size(); i++) {
    FUZZ_CHECK(again[i].address == expected[i].address, "an address does not read back");
    FUZZ_CHECK(again[i].name == expected[i].name, "a name does not read back");
  }
  return 0;
}

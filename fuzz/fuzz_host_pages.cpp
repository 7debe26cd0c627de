// The host's readers of what --add downloads and of OPML, on arbitrary bytes: a page is told
// and searched without fault, each feed it names is an absolute address, and the OPML the host
// writes for the feeds of a document reads back as those feeds.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/feed_discovery.h"
#include "host/opml.h"
#include "host/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string title;
  ClassifyPage(input, &title);
  PageTitle(input);
  const std::string base = "https://example.org/a/b/page.html?q=1";
  for (const FeedLink& link : FeedLinks(input, base)) {
    bool scheme = link.address.find(':') != std::string::npos &&
                  link.address.find(':') < link.address.find_first_of("/?#");
    FUZZ_CHECK(scheme, "a feed's address is not absolute");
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
  std::string written = OpmlDocument(feeds);
  FUZZ_CHECK(ParseOpml(written, &again, &why), "the host's own OPML does not parse");
  FUZZ_CHECK(again.size() == feeds.size(), "the host's own OPML lost feeds");
  for (size_t i = 0; i < feeds.size(); i++) {
    // What the writer makes visible (C1 controls) comes back as U+FFFD.
    FUZZ_CHECK(again[i].address == OneLine(VisibleText(feeds[i].address)),
               "an address does not read back");
    FUZZ_CHECK(again[i].name == OneLine(VisibleText(feeds[i].name)), "a name does not read back");
  }
  return 0;
}

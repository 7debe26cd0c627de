// GetHeadline end to end: the built module in the driver fetches a feed from the loopback server
// and answers headlines in the "title%llink" form.
#include <gtest/gtest.h>

#include "tests/fetch/fetch_test_util.h"

namespace {

struct HeadlineCase {
  const char* name;
  std::string feed;
  std::vector<std::pair<std::string, std::string>> asked;  // parameter, expected answer
};

// The driver's steps that ask the headlines of asked in turn.
std::vector<std::string> Steps(const std::vector<std::pair<std::string, std::string>>& asked) {
  std::vector<std::string> steps;
  for (const auto& q : asked) steps.push_back("H=" + q.first);
  return steps;
}

TEST(Headlines, AnswersForFeedsAndParameters) {
  const std::string longTitle(300, 'T');
  const std::string longLink = "http://l/" + std::string(2100, 'L');
  const HeadlineCase cases[] = {
      {"three items",
       Feed({{"One", "http://a/1"}, {"Two", "http://a/2"}, {"Three", "http://a/3"}}),
       {{"1", "One%lhttp://a/1"},
        {"2", "Two%lhttp://a/2"},
        {"3", "Three%lhttp://a/3"},
        {"4", ""},
        {" 2", "Two%lhttp://a/2"},
        {"2abc", "Two%lhttp://a/2"}}},
      {"title without a link", Feed({{"One", "http://a/1"}, {"Two", "-"}}), {{"2", "Two%l"}}},
      {"empty title", Feed({{"", "http://a/1"}}), {{"1", ""}}},
      {"entities decoded after the join",
       Feed({{"50&#037;low &amp;amp; Q&amp;A", "http://a/?x=1&amp;y=2"}}),
       {{"1", "50%low & Q&A%lhttp://a/?x=1&y=2"}}},
      {"no items", "<rss><channel><title>Nothing</title></channel></rss>",
       {{"1", "Incompatible RDF Stream%lIncompatible RDF Stream"}}},
      // 255 title characters and 2,083 link characters are kept; the joined answer holds 2,339.
      {"long title and link cut", Feed({{longTitle, longLink}}),
       {{"1", (std::string(255, 'T') + "%l" + longLink.substr(0, 2083)).substr(0, 2339)}}},
  };
  for (const HeadlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    server.ServeBytes("/feed.rdf", c.feed);
    ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}}));
    std::string expected;
    for (const auto& q : c.asked) expected += q.second + "\n";
    std::string said = InModule(dir, Steps(c.asked));
    EXPECT_EQ(said, expected);
    // The first lookup fetched the feed; every later one found it fresh.
    EXPECT_EQ(server.Requests("/feed.rdf"), 1);
    EXPECT_EQ(ReadFile(dir.cacheDir() + "/World.rdf"), c.feed);
  }
}

// The internet library costs more to load than a whole run that answers from a fresh copy, so
// it is loaded at the first download and not with the module.
TEST(Headlines, TheInternetLibraryIsLoadedAtTheFirstDownloadOnly) {
  HttpServer server;
  server.ServeBytes("/feed.rdf", Feed({{"One", "http://a/1"}}));
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}}));
  const std::vector<std::string> steps = {"loaded=libcurl.so.4", "H=1", "loaded=libcurl.so.4"};
  EXPECT_EQ(InModule(dir, steps), "not loaded\nOne%lhttp://a/1\nloaded\n");
  // The copy is fresh now: the next load answers from it without the library.
  EXPECT_EQ(InModule(dir, steps), "not loaded\nOne%lhttp://a/1\nnot loaded\n");
  EXPECT_EQ(server.Requests("/feed.rdf"), 1);
}

}  // namespace

// Through the built module: a cached copy placed by hand, fresh for a long DownloadInterval, is
// answered without any download, under the cleaned file name, while GetTitle keeps the name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(CacheThroughModule, AnswersFromAPlacedCopy) {
  ModuleDir dir(
      "[Ticker Options]\nNumStreams=1\nChangeEvery=5\nDownloadInterval=1000000\n"
      "[Feed List]\nfeed1=World/News|http://127.0.0.1:9/feed.rdf\n");
  ASSERT_EQ(mkdir(dir.cacheDir().c_str(), 0700), 0);
  WriteFile(dir.cacheDir() + "/World%2FNews.rdf",
            "<rdf:RDF><channel><title>Channel</title><link>http://x.org/</link>"
            "<image><url>http://127.0.0.1:9/logo.gif</url></image></channel>"
            "<item><title>Tom &amp;amp; Jerry &#037;live</title>"
            "<link>http://x.org/a?b=1&amp;c=2</link></item>"
            "<item><title>Second</title><link>http://x.org/2</link></item></rdf:RDF>");
  WriteFile(dir.cacheDir() + "/World%2FNews.gif", "GIF89a");
  std::string said = InModule(dir, {"T=", "H=1", "H=2", "H=3", "I="});
  EXPECT_EQ(said,
            "World/News\n"
            "Tom & Jerry %live%lhttp://x.org/a?b=1&c=2\n"
            "Second%lhttp://x.org/2\n"
            "\n" +
                dir.cacheDir() + "/World%2FNews.gif\n");
  // Nothing was fetched: the placed copies are as they were, and no copy under the raw name.
  EXPECT_EQ(ReadFile(dir.cacheDir() + "/World%2FNews.gif"), "GIF89a");
  EXPECT_FALSE(FileExists(dir.temp + "/Tesselor.RDF.Ticker/World"));
}

}  // namespace

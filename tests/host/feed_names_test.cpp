// The names --add finds for a feed, as they go into the settings file: a page's title and its
// links' titles with HTML's references read as browsers read them, a feed's own title read as
// the module reads it, and what no name may hold cleaned away after the decoding.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/feed_discovery.h"
#include "host/settings_file.h"
#include "tests/support/test_support.h"

namespace {

struct NameCase {
  const char* written;  // as the page or the feed writes it
  const char* named;    // the name --add gives the feed
};

// A page's <title> and a <link>'s title attribute: every named reference HTML knows, numeric
// ones by HTML's rules, each decoded once; the names HTML reads without ';' are read so where
// browsers read them in an attribute, and nothing else is taken for a reference.
TEST(FeedNames, PageAndLinkTitlesDecodeReferencesAsBrowsersDo) {
  const NameCase cases[] = {
      {"OSM Weekly &raquo; Feed", "OSM Weekly \xC2\xBB Feed"},
      {"Caf&eacute; Blog &#8211; notes", "Caf\xC3\xA9 Blog \xE2\x80\x93 notes"},
      {"dash &#x2013; &#X2013; &#8211;", "dash \xE2\x80\x93 \xE2\x80\x93 \xE2\x80\x93"},
      {"A&nbsp;B", "A\xC2\xA0" "B"},
      {"&amp;amp; once", "&amp; once"},
      {"&lt;b&gt; &AMP; &quot;q&quot;", "<b> & \"q\""},
      {"two code points &NotEqualTilde; &fjlig;", "two code points \xE2\x89\x82\xCC\xB8 fj"},
      {"&bogus; &; & alone &#; &#x;", "&bogus; &; & alone &#; &#x;"},
      // Without ';': a legacy name before anything but a letter, a digit or '=', and any
      // numeric reference, as browsers read them; other names stand.
      {"Caf&eacute Blog", "Caf\xC3\xA9 Blog"},
      {"&copy", "\xC2\xA9"},
      {"&eacutex &copy=2 &copy2024", "&eacutex &copy=2 &copy2024"},
      {"&hellip and &raquo no", "&hellip and \xC2\xBB no"},
      {"&#8211 x &#x2013y", "\xE2\x80\x93 x \xE2\x80\x93y"},
      // What no name holds, written as a reference, is cleaned as when written as it is.
      {"a&#1;b&#x7F;c&#x9D;d", "abcd"},
      {"&#x202E;evil&#x2066; &#8207;x", "evil x"},
      {"line&#10;break&#x2028;here", "line break here"},
      // HTML's own reading of the odd numbers: windows-1252 for 128..159, U+FFFD for none.
      {"&#128; &#x85; &#150;", "\xE2\x82\xAC \xE2\x80\xA6 \xE2\x80\x93"},
      {"&#0; &#xD800; &#99999999999;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.written);
    std::string page = std::string("<html><head><title>") + c.written +
                       "</title><link rel=\"alternate\" type=\"application/rss+xml\" title=\"" +
                       c.written + "\" href=\"f.rss\"></head></html>";
    EXPECT_EQ(CleanFeedName(PageTitle(page)), c.named);
    std::vector<FeedLink> links = FeedLinks(page, "http://127.0.0.1/");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(CleanFeedName(links[0].title), c.named);
  }
}

// A reference in an address is decoded as in any attribute, and a query's "&copy=" stays as
// written, as browsers leave it.
TEST(FeedNames, LinkAddressesDecodeOnlyWhatBrowsersDecode) {
  std::string page =
      "<link rel=alternate type=application/rss+xml href=\"/f.rss?a=1&amp;b=2&copy=3&lang=en\">";
  std::vector<FeedLink> links = FeedLinks(page, "http://127.0.0.1/");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].address, "http://127.0.0.1/f.rss?a=1&b=2&copy=3&lang=en");
}

// A feed's own title: XML's decoding, with HTML's names that the feed uses undeclared (as many
// do) read for their characters; an RSS title, and an Atom title of type html, hold escaped
// HTML, whose references are decoded once more, as the module reads such a title.
TEST(FeedNames, FeedTitlesReadAsTheModuleReadsThem) {
  TempDir dir;
  std::string secret = dir / "secret.txt";
  WriteFile(secret, "SECRET");
  struct FeedCase {
    const char* name;
    std::string body;
    const char* named;
  };
  auto rss = [](const std::string& title) {
    return "<rss version=\"2.0\"><channel><title>" + title + "</title><item><title>i</title>"
           "</item></channel></rss>";
  };
  const FeedCase cases[] = {
      {"an HTML name XML does not know", rss("OSM Weekly &raquo; Feed"), "OSM Weekly \xC2\xBB Feed"},
      {"names and numbers", rss("Caf&eacute; Blog &#8211; notes"), "Caf\xC3\xA9 Blog \xE2\x80\x93 notes"},
      {"escaped HTML", rss("OSM Weekly &amp;raquo; &amp;#8211; Feed"),
       "OSM Weekly \xC2\xBB \xE2\x80\x93 Feed"},
      {"escaped HTML, an ampersand", rss("A &amp;amp; B &amp; C"), "A & B & C"},
      {"an unknown name stands", rss("&bogus; news"), "&bogus; news"},
      {"a control or bidirectional control is cleaned", rss("a&amp;#1;b &#x202E;c &amp;#x2067;d"), "ab c d"},
      {"RDF", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><channel>"
              "<title>R&eacute;sum&eacute;</title></channel></rdf:RDF>",
       "R\xC3\xA9sum\xC3\xA9"},
      {"Atom text: as written", "<feed><title type=\"text\">A &amp;amp; B &eacute;</title></feed>",
       "A &amp; B \xC3\xA9"},
      {"Atom html: decoded once more", "<feed><title type=\"html\">A &amp;amp; B</title></feed>",
       "A & B"},
      {"a DOCTYPE naming a DTD elsewhere",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
       "\"http://127.0.0.1:9/rss-0.91.dtd\">\n" + rss("Caf&eacute;"),
       "Caf\xC3\xA9"},
      // An entity the feed declares as a file's content is never read from the file.
      {"an external entity", "<!DOCTYPE rss [<!ENTITY x SYSTEM \"file://" + secret + "\">]>" +
                                 rss("&x;News"),
       "News"},
      {"an entity the feed declares", "<!DOCTYPE rss [<!ENTITY me \"Mine\">]>" + rss("&me; &raquo;"),
       "Mine \xC2\xBB"},
  };
  for (const FeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string title;
    EXPECT_EQ(ClassifyPage(c.body, &title), kPageFeed);
    EXPECT_EQ(CleanFeedName(title), c.named);
  }
}

}  // namespace

// Reference resolution against RFC 3986's own examples (section 5.4), and the cases a feed's
// links bring: an empty link, a base without a scheme, a target too long for its area.
#include <gtest/gtest.h>

#include <string>

#include "text/resolve.h"

namespace {

std::string Resolve(const char* base, const char* reference, size_t size = 256) {
  char area[256];
  ResolveAddress(base, reference, area, size);
  return area;
}

TEST(ResolveAddress, TheStandardsExamples) {
  const char* base = "http://a/b/c/d;p?q";
  struct Case {
    const char* reference;
    const char* target;
  } cases[] = {
      // Normal examples (5.4.1).
      {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"}, {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
      {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"},
      {"../../", "http://a/"}, {"../../g", "http://a/g"},
      // Abnormal examples (5.4.2).
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
      {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."}, {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"}, {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict reading
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(base, c.reference), c.target) << c.reference;
}

TEST(ResolveAddress, FeedLinks) {
  struct Case {
    const char* base;
    const char* reference;
    const char* target;
  } cases[] = {
      {"https://blog.example/feed.xml", "/posts/x", "https://blog.example/posts/x"},
      {"https://blog.example", "posts/x", "https://blog.example/posts/x"},  // no path: "/"
      {"https://blog.example/a/feed", "", ""},  // no link stays no link
      {"https://blog.example/a/feed", "https://other.example/y", "https://other.example/y"},
      {"", "/posts/x", "/posts/x"},  // no base to resolve against
      {"feeds/x.xml", "y", "y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Resolve(c.base, c.reference), c.target) << c.base << " + " << c.reference;
}

TEST(ResolveAddress, ATargetThatDoesNotFitIsSaid) {
  char area[24];
  EXPECT_EQ(ResolveAddress("http://a.example/b/c/d", "e", area, sizeof area), 0);
  EXPECT_STREQ(area, "http://a.example/b/c/e");
  EXPECT_EQ(ResolveAddress("http://a.example/b/c/d", "efgh", area, sizeof area), 1);
  EXPECT_STREQ(area, "efgh");
  EXPECT_EQ(ResolveAddress("http://a.example/b/c/d", "this reference is too long", area,
                           sizeof area), 1);
  EXPECT_STREQ(area, "");
  EXPECT_TRUE(HasScheme("mailto:x@y"));
  EXPECT_FALSE(HasScheme("/a:b"));
  EXPECT_FALSE(HasScheme("1a:b"));
}

// Links as a browser opens them: what an address may not hold percent-encoded, UTF-8 bytes;
// a control character makes it none; an area too small cuts before an escape, never inside.
TEST(EncodeAddress, EncodesWhatAnAddressMayNotHold) {
  struct Case {
    const char* text;
    int result;
    const char* encoded;
  } cases[] = {
      {"https://wiki.example/now.html#2026 Mathematically elegant", 0,
       "https://wiki.example/now.html#2026%20Mathematically%20elegant"},
      {"http://a/\"<>`{}|\\^", 0, "http://a/%22%3C%3E%60%7B%7D%7C%5C%5E"},
      {"http://a/caf\u00e9?\u65e5=\U0001F600", 0,
       "http://a/caf%C3%A9?%E6%97%A5=%F0%9F%98%80"},
      {"http://a/%20%zz?q=1&r=[2]#x#y", 0, "http://a/%20%zz?q=1&r=[2]#x#y"},  // all allowed
      {"", 0, ""},
      {"http://a/\x1b[2J", 2, ""},
      {"http://a/\x7f", 2, ""},
      {"http://a/\tb", 2, ""},
      {"http://a/\xc2\x85", 2, ""},
      {"http://a/\xc2\xa0", 0, "http://a/%C2%A0"},  // no-break space is no control
  };
  for (const Case& c : cases) {
    char area[256];
    EXPECT_EQ(EncodeAddress(c.text, area, sizeof area), c.result) << c.text;
    EXPECT_STREQ(area, c.encoded) << c.text;
  }
  char small[6];
  EXPECT_EQ(EncodeAddress("ab cd", small, sizeof small), 1);
  EXPECT_STREQ(small, "ab%20");
  EXPECT_EQ(EncodeAddress("abcd e", small, sizeof small), 1);
  EXPECT_STREQ(small, "abcd");  // "%20" does not fit after it
}

}  // namespace

// Reference resolution against RFC 3986's own examples (section 5.4), and the cases a feed's
// links bring: an empty link, a base without a scheme, a target too long for its area.
#include <gtest/gtest.h>

#include <string>

#include "text/resolve.h"

namespace {

// The target comes back as a std::string because area ends with the call. size may be lowered but
// must not pass the 256 bytes of area. The result code is dropped here, so these callers judge by
// the text alone.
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

// A base without a scheme leaves the reference as it stands: "y" against "feeds/x.xml" stays "y"
// and does not become "feeds/y".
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
  // The target is 22 characters, 23 bytes with its NUL, so it fits the 24.
  EXPECT_EQ(ResolveAddress("http://a.example/b/c/d", "e", area, sizeof area), 0);
  EXPECT_STREQ(area, "http://a.example/b/c/e");
  // Three characters more make 26 bytes with the NUL: the result is 1 and the unresolved reference
  // is left in area.
  EXPECT_EQ(ResolveAddress("http://a.example/b/c/d", "efgh", area, sizeof area), 1);
  EXPECT_STREQ(area, "efgh");
  // The reference alone has 26 characters, so not even it fits, and area ends up empty instead of
  // holding a cut address.
  EXPECT_EQ(ResolveAddress("http://a.example/b/c/d", "this reference is too long", area,
                           sizeof area), 1);
  EXPECT_STREQ(area, "");
  EXPECT_TRUE(HasScheme("mailto:x@y"));
  // A slash before the colon makes it a path, and a scheme must begin with a letter, which rules
  // out "1a".
  EXPECT_FALSE(HasScheme("/a:b"));
  EXPECT_FALSE(HasScheme("1a:b"));
}

}  // namespace

// The host's guards at their own level: which links reach the opener, and (below) the checked
// walk down to the user's places and the loading of a module copy through its handle.
#include <gtest/gtest.h>

#include <string>

#include "host/open_link.h"

namespace {

// Every Unicode white space, line and paragraph separator, invisible separator and
// bidirectional control keeps a link from the opener, wherever it stands; so do bytes that are
// no UTF-8. Letters of other scripts and percent-escapes pass.
TEST(OpenableLink, RefusesWhiteSpaceSeparatorsAndBidiControlsOfEveryKind) {
  struct Case {
    const char* name;
    std::string link;
    bool openable;
  };
  const Case cases[] = {
      {"plain", "https://example.org/a?b=c#d", true},
      {"escaped space", "https://example.org/a%20b", true},
      {"other scripts", "https://example.org/\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80", true},
      {"no-break space U+00A0", "https://example.org/a\xc2\xa0" "b", false},
      {"line separator U+2028", "https://example.org/a\xe2\x80\xa8" "b", false},
      {"paragraph separator U+2029", "https://example.org/a\xe2\x80\xa9", false},
      {"ideographic space U+3000", "https://example.org/\xe3\x80\x80", false},
      {"next line U+0085", "https://example.org/a\xc2\x85", false},
      {"ogham space U+1680", "https://example.org/\xe1\x9a\x80", false},
      {"en quad U+2000", "https://example.org/\xe2\x80\x80", false},
      {"hair space U+200A", "https://example.org/\xe2\x80\x8a", false},
      {"zero-width space U+200B", "https://example.org/\xe2\x80\x8b", false},
      {"narrow no-break space U+202F", "https://example.org/\xe2\x80\xaf", false},
      {"medium mathematical space U+205F", "https://example.org/\xe2\x81\x9f", false},
      {"byte-order mark U+FEFF", "https://example.org/\xef\xbb\xbf", false},
      {"right-to-left mark U+200F", "https://example.org/\xe2\x80\x8f", false},
      {"right-to-left override U+202E", "https://example.org/\xe2\x80\xae" "fdp.exe", false},
      {"first strong isolate U+2068", "https://example.org/\xe2\x81\xa8", false},
      {"Arabic letter mark U+061C", "https://example.org/\xd8\x9c", false},
      {"C1 control U+009B", "https://example.org/\xc2\x9b", false},
      {"tab", "https://example.org/a\tb", false},
      {"DEL", "https://example.org/\x7f", false},
      {"Latin-1 no-break space byte", "https://example.org/a\xa0" "b", false},
      {"overlong slash", "https://example.org/\xc0\xaf", false},
      {"encoded surrogate", "https://example.org/\xed\xa0\x80", false},
      {"cut sequence at the end", "https://example.org/\xe2\x80", false},
      {"beyond U+10FFFF", "https://example.org/\xf4\x90\x80\x80", false},
      {"not a web scheme", "file:///etc/passwd", false},
      {"scheme alone", "http://", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsOpenableLink(c.link), c.openable);
  }
}

}  // namespace

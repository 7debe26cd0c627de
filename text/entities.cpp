// Entity decoding by repeated whole-text replacement. Every replacement is shorter than its
// pattern, so the text shrinks in place and no working copy is needed.
#include "text/entities.h"

#include <cstring>

namespace {

struct EntityRow {
  const char* pattern;
  const char* replacement;
};

const EntityRow kEntityTable[] = {
    {"&amp;", "&"},  {"&#038;", "&"}, {"&#032;", " "}, {"&#033;", "!"},    {"&quot;", "\""},
    {"&#034;", "\""}, {"&#035;", "#"}, {"&#36;", "$"},  {"&#036;", "$"},   {"$$", "$"},
    {"&#037;", "%"}, {"&#133;", "..."}, {"&#039;", "'"}, {"&apos;", "'"},  {"&#040;", "("},
    {"&#041;", ")"}, {"&#042;", "*"}, {"&#043;", "+"}, {"&#044;", ","},    {"&#045;", "-"},
    {"&#046;", "."},
};

}  // namespace

char* ReplaceAll(char* text, const char* pattern, const char* replacement) {
  size_t patternLength = strlen(pattern);
  size_t replacementLength = strlen(replacement);
  // Each replacement must shrink the text, or the search could find its own result for ever.
  if (patternLength == 0 || replacementLength >= patternLength) return text;
  size_t length = strlen(text);
  char* from = text;
  char* found;
  while ((found = strstr(from, pattern)) != NULL) {
    char* after = found + patternLength;
    memcpy(found, replacement, replacementLength);
    memmove(found + replacementLength, after, length - static_cast<size_t>(after - text) + 1);
    length -= patternLength - replacementLength;
    // Nothing before `found` matched, so a new occurrence can only begin within the last
    // patternLength - 1 bytes before it: searching from there equals restarting at the start.
    size_t back = patternLength - 1;
    from = static_cast<size_t>(found - text) > back ? found - back : text;
  }
  return text;
}

char* DecodeEntities(char* text) {
  for (const EntityRow& row : kEntityTable) ReplaceAll(text, row.pattern, row.replacement);
  return text;
}

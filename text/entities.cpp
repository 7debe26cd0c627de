// Entity decoding by repeated whole-text replacement. Every replacement is shorter than its
// pattern, so the text shrinks in place and no working copy is needed.
#include "text/entities.h"

#include <cstring>

#include "text/search.h"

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
  char* found = strstr(text, pattern);
  if (found == NULL) return text;
  // text[0, done) is the result so far and holds no occurrence; text[next, ...) is still to be
  // read. Each replacement is put back in front of what is still to be read, so it is read again
  // with its neighbours, as a search from the start would read it; every byte is moved once.
  size_t done = static_cast<size_t>(found - text);
  size_t next = done + patternLength;
  for (;;) {
    next -= replacementLength;
    memcpy(text + next, replacement, replacementLength);
    // The next occurrence starts in the last patternLength - 1 bytes of the result and runs on
    // into what is to be read, or lies wholly in that.
    size_t start = done > patternLength - 1 ? done - (patternLength - 1) : 0;
    for (; start < done; start++) {
      size_t head = done - start;
      if (memcmp(text + start, pattern, head) != 0) continue;
      size_t i = head;
      while (i < patternLength && text[next + i - head] == pattern[i]) i++;  // stops at the end
      if (i == patternLength) break;
    }
    if (start < done) {
      next += patternLength - (done - start);
      done = start;
      continue;
    }
    char* later = const_cast<char*>(FindFirst(text + next, pattern));
    size_t stop = later ? static_cast<size_t>(later - text) : next + strlen(text + next);
    memmove(text + done, text + next, stop - next);
    done += stop - next;
    if (later == NULL) {
      text[done] = '\0';
      return text;
    }
    next = stop + patternLength;
  }
}

char* DecodeEntities(char* text) {
  // Every row but "$$" starts with an ampersand, and no replacement before that row makes a
  // "$$" without one: a text without ampersands (the usual headline) needs that row alone.
  if (strchr(text, '&') == NULL) return ReplaceAll(text, "$$", "$");
  for (const EntityRow& row : kEntityTable) ReplaceAll(text, row.pattern, row.replacement);
  return text;
}

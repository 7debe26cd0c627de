// The text algorithms as they are plainly stated, over std::string: the references that the
// suites and the fuzz targets hold the module's faster forms against.
#pragma once

#include <string>

// Element search: the content of the n-th openTag after the first item (itemsOnly) or after the
// start, up to the next closeTag, each pass searching from just after the previous opening tag.
// Returns 0 with *content, 1 for too few tags (or n < 1), 2 for no item, 3 for no closing tag.
inline int ReferenceFind(const std::string& text, const std::string& open, const std::string& close,
                         int n, bool itemsOnly, std::string* content) {
  content->clear();
  if (n < 1) return 1;
  size_t position = 0;
  if (itemsOnly) {
    position = text.find("<item>");
    if (position == std::string::npos) position = text.find("<item ");
    if (position == std::string::npos) return 2;
  }
  size_t start = 0, end = 0;
  for (int pass = 0; pass < n; pass++) {
    size_t at = text.find(open, position);
    if (at == std::string::npos) return 1;
    start = at + open.size();
    end = text.find(close, start);
    if (end == std::string::npos) return 3;
    position = start;
  }
  *content = text.substr(start, end - start);
  return 0;
}

// Replacement that restarts every search at the start of the text.
inline std::string ReferenceReplaceAll(std::string text, const std::string& pattern,
                                       const std::string& replacement) {
  size_t at;
  while ((at = text.find(pattern)) != std::string::npos) text.replace(at, pattern.size(), replacement);
  return text;
}

// The entity table, row by row in its order.
const char* const kReferenceEntityTable[][2] = {
    {"&amp;", "&"},  {"&#038;", "&"}, {"&#032;", " "}, {"&#033;", "!"},   {"&quot;", "\""},
    {"&#034;", "\""}, {"&#035;", "#"}, {"&#36;", "$"},  {"&#036;", "$"},  {"$$", "$"},
    {"&#037;", "%"}, {"&#133;", "..."}, {"&#039;", "'"}, {"&apos;", "'"}, {"&#040;", "("},
    {"&#041;", ")"}, {"&#042;", "*"}, {"&#043;", "+"}, {"&#044;", ","},   {"&#045;", "-"},
    {"&#046;", "."},
};

inline std::string ReferenceDecode(std::string text) {
  for (const auto& row : kReferenceEntityTable) text = ReferenceReplaceAll(text, row[0], row[1]);
  return text;
}

// Word matching for hiding and highlighting headlines: both sides are cut into folded words, so
// "Sponsored:" and "SPONSORED" both hold the entry "sponsored" while "unsponsored" does not.
#include "host/headline_words.h"

#include "base/utf8.h"

namespace {

// The code point of the character at s (at most n bytes) and its length in *length; a byte
// that starts no character is its own Latin-1 character.
unsigned NextCharacter(const unsigned char* s, size_t n, size_t* length) {
  uint32_t value = 0;
  *length = Utf8Decode(s, n, &value);
  if (*length > 0) return value;
  *length = 1;
  return s[0];
}

void AppendUtf8(unsigned value, std::string* out) {
  if (value < 0x80) {
    *out += static_cast<char>(value);
  } else if (value < 0x800) {
    *out += static_cast<char>(0xC0 | (value >> 6));
    *out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    *out += static_cast<char>(0xE0 | (value >> 12));
    *out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (value >> 18));
    *out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

bool IsWordCharacter(unsigned c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation and spaces
  if (c == 0x3000 || c == 0xFEFF) return false;  // ideographic space, byte-order mark
  return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

unsigned Folded(unsigned c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

}  // namespace

std::vector<std::string> FoldedWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    size_t length = 1;
    unsigned c = NextCharacter(s + i, n - i, &length);
    i += length;
    if (IsWordCharacter(c)) {
      AppendUtf8(Folded(c), &word);
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool AddWordEntries(const std::string& list, std::vector<WordEntry>* entries, std::string* error) {
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = list.substr(start, comma - start);
    start = comma + 1;
    if (entry.size() > kWordEntryBytes) {
      *error = "an entry of more than " + std::to_string(kWordEntryBytes) + " bytes";
      return false;
    }
    WordEntry words = FoldedWords(entry);
    if (words.empty()) {
      if (entry.find_first_not_of(" \t") == std::string::npos) continue;  // "a, ,b" or a last ","
      *error = "\"" + entry + "\" holds no word";
      return false;
    }
    if (entries->size() >= kWordEntriesMax) {
      *error = "more than " + std::to_string(kWordEntriesMax) + " entries";
      return false;
    }
    entries->push_back(words);
  }
  return true;
}

bool TitleHasEntry(const std::string& title, const std::vector<WordEntry>& entries) {
  if (entries.empty()) return false;
  std::vector<std::string> words = FoldedWords(title);
  for (const WordEntry& entry : entries) {
    for (size_t at = 0; at + entry.size() <= words.size(); at++) {
      size_t k = 0;
      while (k < entry.size() && words[at + k] == entry[k]) k++;
      if (k == entry.size()) return true;
    }
  }
  return false;
}

bool HiddenHeadline(const Headline& headline, const HeadlineWords& words) {
  return !headline.message && TitleHasEntry(headline.title, words.hide);
}

Headline Highlighted(Headline headline, const HeadlineWords& words) {
  headline.highlight = !headline.message && TitleHasEntry(headline.title, words.highlight);
  return headline;
}

std::string FirstShownAnswer(HeadlineAsk ask, const void* context, int* n, int last,
                             const HeadlineWords& words) {
  for (; *n <= last; ++*n) {
    std::string answer = ask(context, *n);
    // Without words to hide, no answer is split only to find it is not hidden.
    if (answer.empty() || words.hide.empty() || !HiddenHeadline(SplitHeadline(answer), words))
      return answer;
  }
  return "";
}

// The words a user hides headlines by or highlights them by (--hide-words, --highlight-words),
// matched on whole words of the clean title whatever their case.
#pragma once

#include <string>
#include <vector>

#include "host/render.h"

// One entry of a list: its words, folded (see FoldedWords).
typedef std::vector<std::string> WordEntry;

// The host's lists of words.
struct HeadlineWords {
  std::vector<WordEntry> hide;       // a title holding one of these is left out
  std::vector<WordEntry> highlight;  // a title holding one of these is highlighted
};

const size_t kWordEntriesMax = 256;  // entries of one list at most
const size_t kWordEntryBytes = 200;  // bytes of one entry at most

// The words of text in order, each folded to lower case: a word is a run of ASCII letters and
// digits and of characters from U+00C0 up (but U+00D7 and U+00F7); the letters of ASCII and
// Latin-1 are folded (U+00C0..U+00DE to U+00E0..U+00FE). A byte that is no UTF-8 is read as a
// Latin-1 character.
std::vector<std::string> FoldedWords(const std::string& text);

// Adds the entries of a comma-separated list to *entries; false with *error set when an entry
// has no word, is longer than kWordEntryBytes or the list would pass kWordEntriesMax entries.
bool AddWordEntries(const std::string& list, std::vector<WordEntry>* entries, std::string* error);

// True when the words of title hold one entry's words one after the other.
bool TitleHasEntry(const std::string& title, const std::vector<WordEntry>& entries);

// True when the words hide the answer: a headline (not a message) holding a hidden entry.
bool HiddenHeadline(const Headline& headline, const HeadlineWords& words);

// headline with its highlight set by the words.
Headline Highlighted(Headline headline, const HeadlineWords& words);

// Headline n's answer of whoever is asked; the empty text past the last headline.
typedef std::string (*HeadlineAsk)(const void* context, int n);

const int kHiddenRunMax = 1000;  // hidden headlines passed over at most to find a shown one

// The answer of the first headline from *n up to last that the words do not hide, *n set to
// its number; the empty text when there is none (the feed's end, or all of them hidden).
std::string FirstShownAnswer(HeadlineAsk ask, const void* context, int* n, int last,
                             const HeadlineWords& words);

// Decoding the fixed set of character entities in a headline.
#pragma once

// Replaces every occurrence of pattern in text, in place, as if each search started again at
// the beginning of the text, so that a replacement forming the pattern anew with its neighbours
// is replaced again. Returns text; changes nothing unless replacement is shorter than pattern.
char* ReplaceAll(char* text, const char* pattern, const char* replacement);

// Applies ReplaceAll with each row of the entity table, in order. Returns text.
char* DecodeEntities(char* text);

// What a user would otherwise run to read the n-th item's title and link: an XML parser.
// Both copy the texts into fixed areas, as the module does, so only the finding differs.
#pragma once

#include <cstddef>
#include <vector>

struct ItemTexts {
  char title[256];
  char link[2084];
};

// Parses text with libxml2 and selects the n-th item's title and link with XPath. Returns 0,
// or 1 when the text does not parse or has no such item.
int LibxmlNthItem(const char* text, size_t length, int n, ItemTexts* out);

// Streams text through expat up to the end of the n-th item. Returns 0, or 1 when the text
// does not parse or has no such item.
int ExpatNthItem(const char* text, size_t length, int n, ItemTexts* out);

// ---- Parse once per download, then answer each headline from the parsed form ------------
// What a program that reads the feed itself would keep between calls: the work of reading the
// copy is done once when it changes, and a headline is then a look-up.

// libxml2's document of text with the items selected by an XPath expression compiled once.
// Returns 0, or 1 when the text does not parse.
int LibxmlParseFeed(const char* text, size_t length);

// Copies the title and link of item n of the document LibxmlParseFeed made. Returns 0, or 1
// when there is no such item.
int LibxmlParsedItem(int n, ItemTexts* out);

// One expat pass over text that stores each item's title and link. Returns the items stored,
// or -1 when the text does not parse.
int ExpatParseFeed(const char* text, size_t length);

// Copies the title and link of item n as ExpatParseFeed stored them. Returns 0, or 1 when there
// is no such item.
int ExpatParsedItem(int n, ItemTexts* out);

// RapidJSON's document of a JSON Feed text, parsed in place of a copy of it kept here. Returns
// the number of its items, or -1 when the text does not parse or holds no "items" array.
int RapidjsonParseFeed(const char* text, size_t length);

// RapidjsonParseFeed of the file at path, read in 256 KiB pieces (as the module reads a copy)
// straight into the text it parses in place of. Returns as RapidjsonParseFeed does.
int RapidjsonReadFeed(const char* path);

// Reads the file at path whole into *text (terminated), piece bytes a read. Returns 0, or 1
// when it does not open.
int ReadFilePieces(const char* path, std::vector<char>* text, size_t piece);

// Copies the "title" and "url" of item n of the document RapidjsonParseFeed made. Returns 0, or
// 1 when there is no such item.
int RapidjsonParsedItem(int n, ItemTexts* out);

// Releases the parsers kept between calls.
void RivalParsersRelease();

// OPML, the outline files feed readers exchange their subscriptions in: the feeds of one read
// with a real XML parser (expat), and the feed list written as an OPML 2.0 document.
#pragma once

#include <string>
#include <vector>

#include "host/settings_file.h"

// The feeds of the OPML document text: every outline with an xmlUrl attribute, at any depth,
// in document order; the name is its title, else its text, else the address, cleaned
// (CleanFeedName: one line, no control, '|' written as '/'); the address as written, on one
// line. False with *why set when text is no well-formed XML, its root is no <opml> or its
// elements nest deeper than 256 levels; *feeds is then empty.
bool ParseOpml(const std::string& text, std::vector<FeedEntry>* feeds, std::string* why);

// An OPML 2.0 document of feeds, an outline each (type rss, text and title the name, xmlUrl the
// address); bytes that are no UTF-8 are read as Latin-1, and what XML 1.0 forbids is left out
// (CleanText), so the host reads its own export back.
std::string OpmlDocument(const std::vector<FeedEntry>& feeds);

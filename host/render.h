// How the host turns the module's answers into what a terminal, a status bar or a desktop
// widget shows: plain lines, or one JSON object per line in the form status bars read.
#pragma once

#include <string>
#include <vector>

// One headline answer taken apart.
struct Headline {
  std::string title;     // shown text
  std::string link;      // the address after "%l"; empty for messages and link-less items
  bool message = false;  // the answer was one of the module's messages
};

// What one look at the module saw: the current feed and some of its headlines.
struct TickerView {
  std::string feed;                // GetTitle's answer, made one line
  bool feedMessage = false;        // GetTitle answered a message instead of a name
  std::vector<Headline> headlines;  // in order, from headline 1 (or the one shown)
  std::string image;               // GetImage's answer; empty when not asked
};

// True when text is one of the module's fixed messages rather than data.
bool IsModuleMessage(const std::string& text);

// Text fit for one line: a CDATA wrapper removed, line breaks and tabs made spaces, runs of
// white space made one, none at either end.
std::string OneLine(const std::string& text);

// Takes a headline answer apart at its last "%l" (a title may hold "%l" once decoded; a link
// cannot, "%l" being no escape). The module's "message%lmessage" form gives the message alone.
Headline SplitHeadline(const std::string& answer);

// True when the view holds a message anywhere.
bool ViewHasMessage(const TickerView& view);

// The --once form: feed name, one line per headline, the picture's answer; a message ends it.
std::string PlainBlock(const TickerView& view, bool links);

// The --watch form: "feed: headline" on one line (the message alone when the feed is one).
std::string PlainLine(const TickerView& view, bool links);

// One JSON object with text, tooltip, class and alt, as status bars read it (no newline).
std::string JsonLine(const TickerView& view);

// text as the inside of a JSON string with &, < and > written as markup entities, since bars
// show these texts as Pango markup. Bytes that are not UTF-8 are read as Latin-1.
std::string JsonMarkupText(const std::string& text);

// Opening a headline's story: which links may be handed to the desktop's opener, handing one
// over without a shell, and the record a --watch leaves of the headline it shows, which
// --open reads.
#pragma once

#include <string>

// True when link is an http or https address (the scheme in any letter case) with no white
// space or control byte: nothing else is given to the opener.
bool IsOpenableLink(const std::string& link);

// Hands link to the desktop's opener: xdg-open run directly, the link its one argument (no
// shell sees it), or the shell's open verb on Windows. True when the opener took it; *why
// says why not otherwise.
bool OpenLink(const std::string& link, std::string* why);

// The headline a --watch shows.
struct ShownHeadline {
  std::string feed;   // the feed's name
  std::string title;  // the headline's title
  std::string link;   // its link; empty when it has none
};

// The record of shown as a private file holds it, and the way back; false when text is no
// such record.
std::string ShownRecord(const ShownHeadline& shown);
bool ParseShownRecord(const std::string& text, ShownHeadline* shown);

// The record's file name in the private directory for the module at modulePath: one per
// module file, so each settings file has its own.
std::string ShownRecordName(const std::string& modulePath);

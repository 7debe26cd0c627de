// Opening a headline's story: which links may be handed to the desktop's opener, handing one
// over without a shell, and the record a --watch leaves of the headline it shows, which
// --open reads.
#pragma once

#include <string>
#include <vector>

#ifndef _WIN32
#include <spawn.h>

// Sets attributes so that a child starts as a fresh process would: no signal blocked and every
// signal at its default disposition, whatever the host blocks or ignores.
void SetFreshSignals(posix_spawnattr_t* attributes);

// Reaps the children of running that have ended, without waiting for the others, and drops
// them from it. *why, when given, says how the last failed one ended; empty when none failed.
void ReapEnded(std::vector<long>* running, std::string* why);
#endif

// True when link is an http or https address (the scheme in any letter case) of well-formed
// UTF-8 holding no control character, no Unicode white space or line or paragraph separator,
// no invisible separator and no bidirectional control: nothing else is given to the opener.
bool IsOpenableLink(const std::string& link);

// Openers started and not waited for: a watch reaps them at its polls.
struct OpenerChildren {
  std::vector<long> running;  // process numbers of those not yet reaped
};

// Hands link to the desktop's opener: xdg-open run directly, the link its one argument (no
// shell sees it), with an empty signal mask, default dispositions and no descriptor beyond
// the standard three; the shell's open verb on Windows. Without children it waits for the
// opener and is true when it succeeded; with children it is true once the opener started,
// which is left running and kept in *children. *why says why not otherwise.
bool OpenLink(const std::string& link, OpenerChildren* children, std::string* why);

// Reaps the openers of children that have ended, without waiting for the others. *why says
// how the last failed one ended; empty when none failed.
void ReapOpeners(OpenerChildren* children, std::string* why);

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

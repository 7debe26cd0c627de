// The dates feeds give their items, read into seconds since 1970-01-01 00:00 UTC: the mail form
// of RSS (RFC 822 and its successors, obsolete zone names included) and the ISO form of Atom,
// JSON Feed and Dublin Core (RFC 3339, with the looser ISO 8601 forms real feeds write). A pure
// function over bytes: no clock, no locale, no platform call.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the date in [text, text + length), white space around it allowed, into *seconds.
// Mail form: "[Tue,] 21 Dec 2026 10:00[:00] ZONE", the year in 4, 3 or 2 digits (00-49 read as
// 20xx, 50-99 as 19xx, 3 digits as 1900 + n), ZONE +hhmm, -hhmm, UT, GMT, Z, the North American
// names (EST, EDT, CST, CDT, MST, MDT, PST, PDT), any other letters (military zones among them)
// read as UTC, or none, then perhaps a (comment). ISO form: "2026-12-21", or that date with
// "T", "t" or a space and hh:mm[:ss[.fraction]], then Z, +hh:mm, +hhmm, +hh (or -) or no zone
// (UTC). Returns true when the whole text is one date of either form whose every field is in
// range; false, *seconds untouched, for anything else.
bool ParseFeedDate(const char* text, size_t length, int64_t* seconds);

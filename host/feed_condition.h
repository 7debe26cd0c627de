// How current the copy behind the shown feed is, as the module's own report says: stale (older
// than its interval, or its last refresh failed and the old copy is shown) or loading (a
// download of it is running), so a bar can style the ticker by it.
#pragma once

#include <string>

#include "host/render.h"
#include "host/ticker_module.h"

struct StatusFeedFacts;

// Asks the module's ReportStatus for its feeds' facts alone: onFeed(context, facts) for each
// feed. Nothing is asked when the module gives no report.
void ReportEachFeed(const TickerModule& module, void* context,
                    void (*onFeed)(void* context, const StatusFeedFacts* facts));

enum FeedCondition {
  kConditionCurrent,  // a fresh copy, or nothing known
  kConditionStale,    // older than its interval, or its last refresh failed
  kConditionLoading,  // a download of it runs now
};

// The condition of the first feed whose display name (made one line) is feed, from the
// module's ReportStatus; kConditionCurrent when the module gives no report or names no such
// feed. With feed empty (the view is a message, such as the lock's time-out, and names no
// feed) kConditionLoading when any feed's download runs. Reads files only: nothing is
// downloaded and the rotation does not move.
FeedCondition ConditionOf(const TickerModule& module, const std::string& feed);

// Why the feed whose display name (made one line) is feed shows a message, from the module's
// ReportStatus, as one line for standard error: a failed connection check ("connection check
// to http://example.com/ failed; set ProbeAddress= for feeds on this machine"), what the last
// download came to ("404 Not Found"), or what is wrong with the copy. The empty text when the
// module gives no report, names no such feed or knows no cause.
std::string MessageCauseOf(const TickerModule& module, const std::string& feed);

// The line standard error gets for view ("rdfticker-host: World: 404 Not Found\n") when it
// shows a message of a feed whose cause the report knows; else the empty text.
std::string CauseLine(const TickerModule& module, const TickerView& view);

// What the module's report says of its downloads in the background.
enum BackgroundDownloads {
  kBackgroundOff,      // the module refreshes inside its calls (or gives no report)
  kBackgroundIdle,     // on, and no download of a copy or picture runs now
  kBackgroundRunning,  // on, and a download runs now
};

// Whether the module refreshes in the background and a download of it runs, from its
// ReportStatus, as ConditionOf reads it.
BackgroundDownloads BackgroundDownloadsOf(const TickerModule& module);

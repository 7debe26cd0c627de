// The report the module gives of itself, for a host that explains what the ticker shows: the
// settings file it derived, the options as it reads them, the cache directory, the lock, and
// each feed's entry, cached copy, first headline and picture, found by the module's own code
// and in its own bounds. Making it fetches nothing, downloads nothing, moves no rotation and
// makes no lock. A host reaches it through the export ReportStatus, found by name as the data
// functions are; the messages in it are the texts the data calls answer. The table of those
// texts (base/errors.h) and the settings file's naming rule (plugin/settings_path.h), both
// header-only, come with this header, for a host that links no part of the core.
//
// Each record starts with its size in bytes: records grow only at their end, so a host built
// against an older form of this header reads what it knows, and one built against a newer form
// sees from size which fields the module filled.
#pragma once

#include <cstddef>

#include "base/errors.h"
#include "plugin/settings_path.h"

extern "C" {

// The state of a file the module reads.
enum StatusFileState {
  kStatusFileReadable = 0,  // it can be opened for reading
  kStatusFileUnreadable = 1 // it cannot (why says why: "absent", or the system's reason)
};

enum StatusCacheDirectory {
  kStatusCacheUsable = 0,    // the usual place serves
  kStatusCacheMade = 1,      // the usual place serves, made just now by the report
  kStatusCacheElsewhere = 2, // the usual place is someone else's: used names the one that serves
  kStatusCacheUnusable = 3   // neither serves: downloads answer writeError
};

enum StatusLock {
  kStatusLockFree = 0,    // no call holds it now
  kStatusLockHeld = 1,    // a call holds it now
  kStatusLockRefused = 2  // it cannot be opened: every call answers timeoutMessage
};

// The module's own part of the report.
struct StatusModuleFacts {
  size_t size;                  // bytes of this record the module filled
  const char* settingsPath;     // the settings file; the empty text when the module's path is
                                // unknown or too long to derive one
  const char* settingsLink;     // its link target when it is a symbolic link, else NULL
  int settingsState;            // StatusFileState
  const char* settingsWhy;      // why it cannot be read; the empty text when it can
  const char* options;          // the options as read, "NumStreams=1 ChangeEvery=5 ..."
  const char* probeAddress;     // the address the connectivity check connects to
  int numStreams;               // NumStreams as read
  const char* configurationMessage; // what every data call answers when numStreams < 1
  const char* cacheUsual;       // the usual cache directory
  const char* cacheUsed;        // the one that serves, when kStatusCacheElsewhere
  int cacheState;               // StatusCacheDirectory
  const char* writeError;       // what a download answers when no cache directory serves
  const char* lockPlace;        // where the system-wide lock lives, for people
  int lockState;                // StatusLock
  const char* timeoutMessage;   // what a call answers that waits for the lock too long
  int lockWaitSeconds;          // how long a call waits for it
  const char* cacheRefusal;     // why no cache directory serves, each place tried with its
                                // reason (a parent others could swap is named); the empty text
                                // when one serves
  const char* version;          // the module's version, "0.1.0"
};

enum StatusCopyState {
  kStatusCopyUnnamed = 0,  // its path would be too long: it cannot be stored
  kStatusCopyMissing = 1,  // none yet: the next look downloads it, else answers message
  kStatusCopyFresh = 2,    // younger than downloadInterval minutes
  kStatusCopyStale = 3     // older: the next look fetches it again, and shows it on failure
};

enum StatusHeadline {
  kStatusHeadlineFound = 0,    // headline holds headline 1
  kStatusHeadlineNone = 1,     // no item has a title (or, read plainly, no <title> after one)
  kStatusHeadlineMessage = 2,  // the copy answers message: see messageCause
  kStatusHeadlineUnread = 3    // the copy was not read (no path, or none yet)
};

enum StatusMessageCause {
  kStatusCauseNone = 0,
  kStatusCauseCannotOpen = 1,  // the copy cannot be opened
  kStatusCauseEmpty = 2,       // the copy is empty (until it turns stale and is fetched again)
  kStatusCauseUnread = 3,      // nothing of the copy could be read
  kStatusCauseNoItem = 4,      // the window holds no item (read the modern way: nor entry)
  kStatusCauseUnclosed = 5,    // the first item's title is not closed within the window
  kStatusCauseOther = 6        // another message: message says which
};

enum StatusPicture {
  kStatusPictureNone = 0,       // the copy names none: GetImage answers noImageMessage
  kStatusPictureUnnamed = 1,    // its file's path cannot be formed: GetImage answers ""
  kStatusPicturePresent = 2,    // its file is there
  kStatusPictureNotFetched = 3, // not fetched yet: GetImage fetches it once
  kStatusPictureMessage = 4     // the copy answers pictureMessage in place of an address
};

// What SkipFailingFeeds=1 makes of a feed at the start of a look.
enum StatusSkip {
  kStatusSkipNone = 0,    // the option is off, or the feed does not fail
  kStatusSkipPassed = 1,  // passed by: its copy is missing and its last download failed
                          // (copyAttempt says what came of it and how long that holds), and
                          // feed skipShown takes its turn
  kStatusSkipKept = 2     // it fails, but no feed within reach has a copy: it keeps its turn
                          // and shows copyFailureMessage, as without the option
};

// The last download of one copy or picture, as the refresh record beside it tells every
// process of the user.
struct StatusAttempt {
  bool recorded;             // the record is for this address and holds an attempt
  long long secondsAgo;      // how long ago that attempt ended
  const char* outcome;       // what came of it: "200 OK", "404 Not Found", "connection refused"
  bool failed;               // it failed: a missing copy answered a message, a stale one stayed
  long long retrySeconds;    // seconds until any process tries again; 0 when a look may now
  bool running;              // a download began runningSeconds ago and is taken to run still
  long long runningSeconds;  // how long ago it began
};

// One feed of the report.
struct StatusFeedFacts {
  size_t size;                  // bytes of this record the module filled
  int number;                   // k of feedk, from 1
  const char* key;              // "feedk"
  const char* name;             // the display name as GetTitle answers it
  bool entryPresent;            // key is in the feed section (else name is the message "ERROR")
  const char* address;          // the address; the empty text when the entry has none
  const char* cacheFile;        // the cached copy's path; the empty text when kStatusCopyUnnamed
  int copyState;                // StatusCopyState
  long long ageMinutes;         // the copy's age, when fresh or stale
  int downloadInterval;         // minutes a copy stays fresh
  const char* missingMessage;   // what the ticker shows when a missing copy cannot be fetched
  int headlineState;            // StatusHeadline
  const char* headline;         // headline 1's title as GetHeadline 1 shows it
  bool modern;                  // read the modern way (every item, Atom, clean text)
  int messageCause;             // StatusMessageCause, with kStatusHeadlineMessage
  const char* message;          // the message the copy answers, with kStatusHeadlineMessage
  size_t windowBytes;           // bytes of a copy that are read
  const char* picture;          // the picture's address; the empty text when none
  const char* pictureFile;      // the picture's file; the empty text when it cannot be formed
  int pictureState;             // StatusPicture
  const char* noImageMessage;   // what GetImage answers when the copy names no picture
  StatusAttempt copyAttempt;    // the copy's last download
  StatusAttempt pictureAttempt; // the picture's last download, when it has a file
  const char* pictureMessage;   // what GetImage answers, with kStatusPictureMessage
  const char* copyFailureMessage; // what the ticker shows after copyAttempt failed, for a
                                  // missing copy; the empty text when it did not fail
  bool addressSeparated;        // the entry holds the '|' before its address (which may be empty)
  bool modernWouldRead;         // read plainly, the copy looks like an Atom feed or a JSON Feed,
                                // which ModernFeeds=1 reads
  long long copyBytes;          // the copy's size in bytes, when fresh or stale; -1 unknown
  int skipState;                // StatusSkip
  int skipShown;                // the feed that takes its turn, with kStatusSkipPassed
  bool copyOffline;             // copyAttempt failed at the connection check before the
                                // download, not at the feed's address
  const char* copyProbe;        // with copyOffline, the address that check connected to (the
                                // empty text: none was set, the system said it is not connected)
  int itemDateCount;            // items itemDates holds, from item 1: read the modern way, those
                                // of the copy's headlines, at most kStatusItemDates; read
                                // plainly, 0
  const long long* itemDates;   // item k's date (k from 1) at itemDates[k - 1], in seconds since
                                // 1970-01-01 00:00 UTC; kStatusNoDate for an item without one
                                // or with one that cannot be read
};

// The most items whose dates a feed's facts hold, and the date of an item without one.
const int kStatusItemDates = 256;
const long long kStatusNoDate = -9223372036854775807LL - 1;

// Where the report goes. The texts handed to the functions live until they return.
struct StatusSink {
  size_t size;      // sizeof(StatusSink) as the host knows it
  void* context;    // the host's own, handed to each function
  int feedsWanted;  // feeds to report at most; the rest are only counted
  void (*module)(void* context, const StatusModuleFacts* facts);  // once, first
  void (*feed)(void* context, const StatusFeedFacts* facts);      // per feed, in order
};

// Reports the loaded module through sink: module once, then feed for feeds 1 to the smaller
// of NumStreams and feedsWanted. Returns NumStreams, or -1 when the module holds no state
// (memory was short at load) or sink is NULL or too small. Takes no lock and shares no area
// with the data calls (it reads on a state of its own), so it may run beside them on any thread.
int ReportStatus(const StatusSink* sink);

typedef int (*ReportStatusFunction)(const StatusSink* sink);

}  // extern "C"

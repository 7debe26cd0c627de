// What a --watch has shown before: the record of seen items kept per user and per settings
// file, the mark of an item not seen before (waybar's class "new", --new-mark in the line
// formats) and the command --on-new runs for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "host/render.h"

// The items remembered of one feed, and of how many feeds.
const size_t kSeenPerFeed = 200;   // a feed's oldest seen item is forgotten past this many
const size_t kSeenFeeds = 256;     // the feed seen least recently is forgotten past this many
// The most bytes read of the record: kSeenFeeds full feeds with room to spare.
const size_t kSeenFileLimit = 2 * 1024 * 1024;
// --on-new's default limit of commands started in one minute.
const int kOnNewPerMinute = 6;

// One feed's part of the record: what stands for its name and for its items, oldest first.
struct SeenFeed {
  std::string feed;                // the hash of the feed's name
  std::deque<std::string> items;   // hashes of its items' links (else titles), oldest first
};

// The seen items of every feed, the feed seen last at the end.
struct SeenRecord {
  std::vector<SeenFeed> feeds;  // at most kSeenFeeds
};

// The record's file as text: a header line, then "FEED ITEM" of hashes a line. Only hashes are
// kept: the file says which items were seen without listing what the user reads.
std::string SeenRecordText(const SeenRecord& record);
// The record the text holds; lines that are no "FEED ITEM" of hashes are passed over, and the
// bounds are kept. False (and an empty record) when the header is missing.
bool ParseSeenRecord(const std::string& text, SeenRecord* record);

// Adds the item with key (its link, else its title) to feed's part of record unless it is
// there: true when it was not (the item is new). A feed past kSeenPerFeed items forgets its
// oldest; feed moves to the end of the list, and past kSeenFeeds feeds the first is forgotten.
bool AddSeen(SeenRecord* record, const std::string& feed, const std::string& key);

// The per-user state place: $XDG_STATE_HOME/rdfticker, else ~/.local/state/rdfticker (on
// Windows %LOCALAPPDATA%\rdfticker). The empty text when no home is known.
std::string StateDirectory();

// Where one watch keeps its record.
struct SeenPlace {
  std::string directory;  // the state place; empty: the record lives in memory alone
  std::string name;       // the record's file name there
};

// The record's place for a watch of recordKey (module and feed: one record per settings file).
SeenPlace SeenPlaceOf(const std::string& recordKey);

// Reads the record at place through a checked handle of its directory (the user's own, mode
// 0700, made when missing) with the guarded read (a file of the user's own, mode 0600, no link,
// FIFO or device, at most kSeenFileLimit bytes). True with an empty record when there is none
// yet; false with *why set when it cannot be used (the record then starts empty).
bool LoadSeenRecord(const SeenPlace& place, SeenRecord* record, std::string* why);

// Writes record at place: a temporary file of a random name made through the checked handle of
// the directory, mode 0600, renamed over the old one. False with *why set.
bool SaveSeenRecord(const SeenPlace& place, const SeenRecord& record, std::string* why);

typedef std::chrono::steady_clock NewItemClock;

// What --on-new runs and how often: the command, the commands started in the last minute and
// the ones still running (reaped without waiting).
struct NewItemCommand {
  std::vector<std::string> command;                  // CMD ARGS...; empty: none
  int perMinute = kOnNewPerMinute;                   // the most started in any one minute
  std::deque<NewItemClock::time_point> started;      // start times of the last minute
  std::vector<long> running;                         // process numbers not yet reaped
  long skipped = 0;                                  // new items not announced: over the limit
};

// How AnnounceNewItem came out.
enum AnnounceResult {
  kAnnounced = 0,     // the command was started
  kAnnounceLimit = 1, // the limit of the last minute was reached: not started
  kAnnounceFailed = 2 // it could not be started (*why says why)
};

// Starts the command with feed, title and link as three arguments of their own after its own
// (no shell sees them), an empty signal mask, default dispositions, standard input and output
// on /dev/null, standard error the host's and no other descriptor; unless kAnnounceLimit
// commands were started in the minute before now. The command is left running for
// ReapNewItemCommands. Not on Windows (kAnnounceFailed).
AnnounceResult AnnounceNewItem(NewItemCommand* command, const std::string& feed,
                               const std::string& title, const std::string& link,
                               NewItemClock::time_point now, std::string* why);

// Reaps the commands that have ended, without waiting for the others.
void ReapNewItemCommands(NewItemCommand* command);

// Waits until every command started has ended (for the end of a test or a run that may wait).
void WaitNewItemCommands(NewItemCommand* command);

// What a watch follows of the items it shows.
struct NewItems {
  SeenPlace place;          // where the record is kept
  SeenRecord record;        // the items seen, this run's included
  std::string showingNew;   // the key of the item shown now that was new when it came
  std::string showingFeed;  // its feed
  bool saveFailed = false;  // a write failed and was reported: not reported again
  NewItemCommand command;   // --on-new
};

// Sets up the record of a watch of recordKey, reading what earlier runs saw; *why says why it
// starts empty when the record cannot be read.
void OpenNewItems(const std::string& recordKey, NewItems* items, std::string* why);

// Looks at the headline view shows: view->fresh becomes true when it was not seen before, and
// stays so while the same item is shown from one poll to the next. A new item is recorded, the
// record written at once and --on-new's command started; *why says what failed, empty when
// nothing did.
void NoteShownItem(NewItems* items, TickerView* view, NewItemClock::time_point now,
                   std::string* why);

// view with mark put before its headline's title when the headline is fresh; view itself when
// mark is empty or the reader is waybar's (its class says it).
TickerView WithNewMark(const TickerView& view, const std::string& mark, OutputFormat format);

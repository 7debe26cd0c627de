// The seen-items record of a --watch and what it does with a new item. Feed text is anyone's:
// the record keeps hashes of it alone, and --on-new hands it to the command as arguments of
// their own, never to a shell.
#include "host/new_items.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Handed to posix_spawnp below, so the command starts with the host's own environment.
extern char** environ;
#endif

#include "host/guarded_file.h"
#include "host/open_link.h"
#include "host/user_files.h"

namespace {

// Compared whole, line end included. With any other header an existing record is refused, the
// watch starts from an empty one, and the next new item's save replaces the file.
const char kSeenHeader[] = "rdfticker seen items 1\n";
// It fixes the line length: 16 + 1 + 16 digits and space plus the line end are 34 bytes. A full
// record of 256 feeds with 200 items each takes 1,740,800 bytes and the header, which stays under
// kSeenFileLimit; a longer hash could pass it.
const size_t kHashLength = 16;  // NameFor's sixteen hexadecimal digits

// The size is checked first, so at may lie near the end of text. Capital digits are refused.
bool IsHash(const std::string& text, size_t at) {
  if (at + kHashLength > text.size()) return false;
  for (size_t i = at; i < at + kHashLength; i++) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// An item's key: its link, else its title, so a retitled story stays seen when it has a link.
std::string ItemKey(const Headline& headline) {
  // The prefixes keep the two kinds apart: a title that reads like another item's link does not
  // count as that item. They also mean a key is never empty.
  return headline.link.empty() ? "t " + headline.title : "l " + headline.link;
}

}  // namespace

std::string SeenRecordText(const SeenRecord& record) {
  std::string text = kSeenHeader;
  // Feeds go out least recently seen first, the order ParseSeenRecord takes them in. A feed
  // without items writes no line.
  for (const SeenFeed& feed : record.feeds)
    for (const std::string& item : feed.items) text += feed.feed + " " + item + "\n";
  return text;
}

bool ParseSeenRecord(const std::string& text, SeenRecord* record) {
  record->feeds.clear();
  // sizeof counts the closing NUL, which the text does not hold.
  size_t header = sizeof kSeenHeader - 1;
  if (text.compare(0, header, kSeenHeader) != 0) return false;
  for (size_t at = header; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a cut last line is no item
    // The length is tested first, so both hashes lie within this line: 33 characters, the space at
    // offset 16.
    if (end - at == 2 * kHashLength + 1 && IsHash(text, at) && text[at + kHashLength] == ' ' &&
        IsHash(text, at + kHashLength + 1)) {
      std::string feed = text.substr(at, kHashLength);
      std::string item = text.substr(at + kHashLength + 1, kHashLength);
      // Feeds stand in the file in the order they were seen: appending keeps the bounds.
      SeenFeed* part = record->feeds.empty() || record->feeds.back().feed != feed
                           ? nullptr : &record->feeds.back();
      // The line belongs to another feed than the one before it. If that feed already had a part,
      // the part is dropped and begun anew: lines of A, B, A leave B, then A with its later items
      // alone. Each feed thus has one part, which AddSeen counts on when it stops at the first
      // match.
      if (part == nullptr) {
        for (size_t k = 0; k < record->feeds.size(); k++) {
          if (record->feeds[k].feed != feed) continue;
          record->feeds.erase(record->feeds.begin() + static_cast<long>(k));  // a damaged file
          break;
        }
        if (record->feeds.size() >= kSeenFeeds) record->feeds.erase(record->feeds.begin());
        record->feeds.push_back(SeenFeed{feed, {}});
        // Taken after the append, which may move the parts in memory.
        part = &record->feeds.back();
      }
      part->items.push_back(item);
      if (part->items.size() > kSeenPerFeed) part->items.pop_front();
    }
    at = end + 1;
  }
  return true;
}

// A seen item still moves its feed to the end, in memory; NoteShownItem saves for new items alone,
// so that order reaches the file with the next one.
bool AddSeen(SeenRecord* record, const std::string& feed, const std::string& key) {
  std::string feedHash = NameFor(feed), itemHash = NameFor(key);
  std::vector<SeenFeed>& feeds = record->feeds;
  size_t k = 0;
  while (k < feeds.size() && feeds[k].feed != feedHash) k++;
  if (k == feeds.size()) {
    if (feeds.size() >= kSeenFeeds) {
      feeds.erase(feeds.begin());
      k--;
    }
    feeds.push_back(SeenFeed{feedHash, {}});
  } else if (k + 1 < feeds.size()) {
    // Copied out first, since the erase destroys the element.
    SeenFeed moved = feeds[k];  // the feed shown now is the one seen most recently
    feeds.erase(feeds.begin() + static_cast<long>(k));
    feeds.push_back(moved);
  }
  // Each way above leaves the feed last; one found there already needed no move.
  SeenFeed& part = feeds.back();
  for (const std::string& item : part.items)
    if (item == itemHash) return false;
  part.items.push_back(itemHash);
  // Items keep the order of their first sight, as a repeat does not move them. One that is shown
  // again after 200 newer ones have come counts as new.
  if (part.items.size() > kSeenPerFeed) part.items.pop_front();
  return true;
}

SeenPlace SeenPlaceOf(const std::string& recordKey) {
  SeenPlace place;
  place.directory = StateDirectory();
  place.name = "seen-" + NameFor(RealPath(recordKey));
  return place;
}

#ifdef _WIN32
std::string StateDirectory() {
  const char* base = getenv("LOCALAPPDATA");
  return base != nullptr && base[0] != '\0' ? std::string(base) + "\\rdfticker" : "";
}

bool LoadSeenRecord(const SeenPlace& place, SeenRecord* record, std::string* why) {
  record->feeds.clear();
  if (place.directory.empty() || !MakeDirectories(place.directory)) {
    *why = "no state place (LOCALAPPDATA is not set or not writable)";
    return false;
  }
  std::string bytes;
  UserFileRead read = ReadUserFile(place.directory + "\\" + place.name, kSeenFileLimit, &bytes, why);
  // No file yet is the normal first run, not a failure.
  if (read == kUserFileAbsent) return true;
  if (read != kUserFileRead) return false;
  if (ParseSeenRecord(bytes, record)) return true;
  *why = place.directory + "\\" + place.name + ": not a record of seen items";
  return false;
}

bool SaveSeenRecord(const SeenPlace& place, const SeenRecord& record, std::string* why) {
  if (place.directory.empty()) {
    *why = "no state place";
    return false;
  }
  return ReplaceWholeFile(place.directory + "\\" + place.name, SeenRecordText(record), why);
}

// Nothing is noted in the command's state here, so the limit is never reached and each new item
// gets this answer.
AnnounceResult AnnounceNewItem(NewItemCommand*, const std::string&, const std::string&,
                               const std::string&, NewItemClock::time_point, std::string* why) {
  *why = "--on-new is not available on Windows";
  return kAnnounceFailed;
}

void ReapNewItemCommands(NewItemCommand*) {}

void WaitNewItemCommands(NewItemCommand*) {}
#else
std::string StateDirectory() {
  const char* state = getenv("XDG_STATE_HOME");
  // A relative value is passed over as if unset, and HOME is tried.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/rdfticker";
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  return std::string(home) + "/.local/state/rdfticker";
}

namespace {

// The state place opened through checked handles: the last level the user's own and open to
// nobody else, made when missing; -1 with *why set.
int OpenStatePlace(const SeenPlace& place, std::string* why) {
  if (place.directory.empty()) {
    *why = "no state place: neither XDG_STATE_HOME nor HOME is set to an absolute path";
    return -1;
  }
  return OpenCheckedDirectory(place.directory, 1, 077, true, why);
}

}  // namespace

bool LoadSeenRecord(const SeenPlace& place, SeenRecord* record, std::string* why) {
  record->feeds.clear();
  int directory = OpenStatePlace(place, why);
  if (directory < 0) return false;
  std::string bytes;
  UserFileRead read =
      ReadUserFileAt(directory, place.directory, place.name, kSeenFileLimit, &bytes, why);
  // Closed before the result is looked at, so no return below leaks the handle.
  close(directory);
  if (read == kUserFileAbsent) return true;
  if (read != kUserFileRead) return false;
  if (ParseSeenRecord(bytes, record)) return true;
  *why = place.directory + "/" + place.name + ": not a record of seen items";
  return false;
}

bool SaveSeenRecord(const SeenPlace& place, const SeenRecord& record, std::string* why) {
  int directory = OpenStatePlace(place, why);
  if (directory < 0) return false;
  bool ok = WriteFileAt(directory, place.directory, place.name, SeenRecordText(record), 0600, why);
  close(directory);
  return ok;
}

// command->command must not be empty: its first word is the program, and otherwise the feed's name
// would take that place. NoteShownItem checks this before it calls.
AnnounceResult AnnounceNewItem(NewItemCommand* command, const std::string& feed,
                               const std::string& title, const std::string& link,
                               NewItemClock::time_point now, std::string* why) {
  // Start times are appended as they come, so the oldest is in front. With a limit of 6 and starts
  // at 0, 10, 20, 30, 40 and 50 s, an item at 55 s is skipped; at 60 s the first start drops out
  // and an item is announced again.
  while (!command->started.empty() && now - command->started.front() >= std::chrono::minutes(1))
    command->started.pop_front();
  // A limit of 0 starts nothing. A skipped item takes no place in started.
  if (command->started.size() >= static_cast<size_t>(command->perMinute)) {
    command->skipped++;
    return kAnnounceLimit;
  }
  std::vector<std::string> arguments = command->command;
  arguments.push_back(feed);
  arguments.push_back(title);
  arguments.push_back(link);
  std::vector<char*> argv;
  // The pointers lead into arguments, which must not grow or change from here until the spawn.
  for (std::string& each : arguments) argv.push_back(&each[0]);
  argv.push_back(nullptr);
  // As a fresh process starts: the watch blocks its ending signals and ignores SIGPIPE, and its
  // standard output is the bar's, which the command must not write into.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  SetFreshSignals(&attributes);
  pid_t pid = 0;
  // The error number is the return value, not errno. The program is looked up in PATH when its
  // name has no slash.
  int started = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // A failed start counts against the limit too: a missing command is not tried at every poll.
  command->started.push_back(now);
  if (started != 0) {
    *why = "cannot run " + command->command[0] + ": " + strerror(started);
    return kAnnounceFailed;
  }
  // Kept until it is reaped, or the ended command would stay a zombie while the host runs.
  command->running.push_back(static_cast<long>(pid));
  return kAnnounced;
}

// With no place for a reason, a command that ends with a failure goes unreported.
void ReapNewItemCommands(NewItemCommand* command) { ReapEnded(&command->running, nullptr); }

void WaitNewItemCommands(NewItemCommand* command) {
  for (long pid : command->running) {
    int status = 0;
    // A signal that interrupts the wait repeats it; another error gives this process up and goes
    // on to the next.
    while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
  }
  command->running.clear();
}
#endif

void OpenNewItems(const std::string& recordKey, NewItems* items, std::string* why) {
  why->clear();
  items->place = SeenPlaceOf(recordKey);
  // A failed read does not stop the watch, and the place stays set, so saves are still tried.
  if (!LoadSeenRecord(items->place, &items->record, why)) items->record = SeenRecord();
}

void NoteShownItem(NewItems* items, TickerView* view, NewItemClock::time_point now,
                   std::string* why) {
  why->clear();
  view->fresh = false;
  // Done ahead of the returns below, so ended commands are collected at each call, whatever is
  // shown.
  ReapNewItemCommands(&items->command);
  if (view->feedMessage || view->headlines.empty() || view->headlines[0].message) {
    // An item that comes back after a message is no longer fresh: it is in the record, and its key
    // cannot match the empty one.
    items->showingNew.clear();
    return;
  }
  const Headline& headline = view->headlines[0];
  std::string key = ItemKey(headline);
  // When A is new, then B, then A again, B's arrival replaced showingNew, so A comes back
  // unmarked.
  if (!AddSeen(&items->record, view->feed, key)) {
    // Still new while it stays on show; once another item comes it has been seen.
    view->fresh = key == items->showingNew && view->feed == items->showingFeed;
    if (!view->fresh) items->showingNew.clear();
    return;
  }
  view->fresh = true;
  items->showingNew = key;
  items->showingFeed = view->feed;
  std::string failed;
  // The save is tried at each new item, but only the first failure is reported. It comes before
  // the command is started, so a restart after that does not announce the item again.
  if (!SaveSeenRecord(items->place, items->record, &failed) && !items->saveFailed) {
    items->saveFailed = true;
    *why = "new items are remembered for this run alone: " + failed;
  }
  if (items->command.command.empty()) return;
  // skipped only grows, so the limit is reported once in a run: when it goes from 0 to 1, not from
  // 1 to 2.
  long skippedBefore = items->command.skipped;
  AnnounceResult result =
      AnnounceNewItem(&items->command, view->feed, headline.title, headline.link, now, &failed);
  if (result == kAnnounceFailed) {
    *why = (why->empty() ? "" : *why + "; ") + "--on-new: " + failed;
  } else if (result == kAnnounceLimit && skippedBefore == 0) {
    *why = (why->empty() ? "" : *why + "; ") + "--on-new: more than " +
           std::to_string(items->command.perMinute) +
           " new items in a minute: the ones beyond are not announced";
  }
}

TickerView WithNewMark(const TickerView& view, const std::string& mark, OutputFormat format) {
  if (!view.fresh || mark.empty() || format == kFormatJson || view.headlines.empty()) return view;
  // The mark goes on a copy. In the caller's view it would change the title, from which ItemKey
  // makes the key of an item without a link.
  TickerView marked = view;
  marked.headlines[0].title = mark + marked.headlines[0].title;
  return marked;
}

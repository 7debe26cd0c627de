// The --status report. It reads the settings and the cached copies with the module's own code
// (the core linked into the host), so paths and options come out as the module forms and reads
// them, and it never calls a data function: nothing is fetched, no rotation moves.
#include "host/status.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cache/cache.h"
#include "host/render.h"
#include "plugin/feed_list.h"
#include "plugin/settings.h"
#include "plugin/ticker_state.h"
#include "text/entities.h"
#include "text/extract.h"
#include "text/items.h"

namespace {

const int kFeedsShown = 100;        // a report for people; more feeds are only counted
const size_t kHeadlineShown = 100;  // characters of a headline shown as a sample
const char kNoEntry[] = "\x01";     // a default no settings file holds
#ifdef _WIN32
const bool kCodePage = true;  // the console shows the ANSI code page the module answers in
#else
const bool kCodePage = false;
#endif

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string Minutes(int64_t minutes) {
  return std::to_string(minutes) + (minutes == 1 || minutes == -1 ? " minute" : " minutes");
}

// Text from a file or the settings, fit for one line of the report.
std::string Shown(const std::string& text) { return VisibleText(OneLine(text), kCodePage); }

#ifdef _WIN32
bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, NULL);
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

std::string LinkNote(const std::string&) { return ""; }

std::string LockPlace() { return "the named mutex \"rdfticker\" of this session"; }
#else
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string FullPath(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  if (full == nullptr) return path;
  std::string text = full;
  free(full);
  return text;
}

// " (a link to target)" when path is a symbolic link: the module reads and writes through it.
std::string LinkNote(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
  char target[4096];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return " (a link)";
  return " (a link to " + std::string(target, static_cast<size_t>(n)) + ")";
}

// Where the POSIX build keeps the lock: a shared memory object per user, or, when another user
// holds that name, a file in a directory of the user's own.
std::string LockPlace() {
  std::string name = "rdfticker-" + std::to_string(static_cast<unsigned>(getuid()));
  std::string place = "shared memory /" + name + " (/dev/shm/" + name + ")";
  struct stat st;
  if (lstat(("/dev/shm/" + name).c_str(), &st) == 0 && st.st_uid != getuid())
    place += " belongs to user " + std::to_string(static_cast<unsigned>(st.st_uid)) +
             ", so the lock is rdfticker.lock in $XDG_RUNTIME_DIR or the user's cache place";
  return place;
}
#endif

// "readable", or why the file cannot be read.
std::string Readability(const std::string& path, bool* readable) {
  FILE* file = fopen(path.c_str(), "rb");
  *readable = file != nullptr;
  if (file != nullptr) {
    fclose(file);
    return "readable";
  }
  return errno == ENOENT ? "absent" : std::string("cannot be read: ") + strerror(errno);
}

// The first bytes of path as the module loads them; false when it cannot be opened.
bool ReadCopy(const std::string& path, size_t window, std::string* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->resize(window - 1);
  size_t got = fread(&(*bytes)[0], 1, bytes->size(), file);
  fclose(file);
  bytes->resize(got);
  // The module reads the copy as one C string.
  size_t nul = bytes->find('\0');
  if (nul != std::string::npos) bytes->resize(nul);
  return true;
}

void Line(std::string* report, const std::string& label, const std::string& value) {
  std::string padded = label + ":";
  if (padded.size() < 17) padded.resize(17, ' ');
  *report += padded + " " + value + "\n";
}

// What the ticker makes of one feed's copy, and its picture.
void ReportCopy(std::string* report, const std::string& path, const std::string& name,
                int interval, bool modern, size_t window) {
  FileTime written = 0;
  if (path.empty()) {
    Line(report, "  copy", "none: its path would be too long, so it cannot be stored");
    return;
  }
  Line(report, "  cache file", path);
  if (FileLastWriteTime(path.c_str(), &written) != 0) {
    Line(report, "  state",
         "missing: the next look downloads it; if that fails the ticker shows "
         "\"ERROR: Internet connection failed.\"");
    return;
  }
  int64_t age = CacheAgeMinutes(written, CurrentFileTimeMillis());
  CacheStateValue state = CacheState(path.c_str(), interval);
  if (state == Fresh)
    Line(report, "  state", "fresh, " + Minutes(age) + " old (fetched again when older than " +
                                Minutes(interval) + ")");
  else
    Line(report, "  state", "stale, " + Minutes(age) + " old: the next look fetches it again, "
                            "and shows this copy when that fails");
  std::string text;
  if (!ReadCopy(path, window, &text)) {
    Line(report, "  shows", "\"ERROR(1): Cache read error.\": the copy cannot be opened");
    return;
  }
  if (text.empty()) {
    Line(report, "  shows", "\"ERROR(2): Cache read error.\": the copy is empty, until it turns "
                            "stale and is fetched again");
    return;
  }
  std::string bytes = std::to_string(window - 1) + " bytes";
  std::string picture;
  if (modern) {
    // Every item or Atom entry, as ModernFeeds reads them.
    FeedItem item;
    std::vector<char> scratch(kElementCapacity), clean(kElementCapacity);
    int found = FindFeedItem(text.c_str(), 1, &item, scratch.data(), scratch.size(), clean.data(),
                             clean.size());
    if (found == 2)
      Line(report, "  shows", "\"Incompatible RDF Stream\": the first " + bytes +
                                  " hold no <item> and no <entry>");
    else if (found == 1)
      Line(report, "  shows", "nothing: no item has a title");
    else
      Line(report, "  headline 1", Quote(CutToWidth(Shown(std::string(item.title, item.titleLength)),
                                                    kHeadlineShown)) + " (as the feed writes it)");
    const char* address = nullptr;
    size_t length = 0;
    if (FindFeedPicture(text.c_str(), &address, &length) == 0) picture.assign(address, length);
  } else {
    char area[kResultCapacity];
    int found = FindElement(text.c_str(), "<title>", "</title>", 1, true, area, sizeof area);
    if (found == 2)
      Line(report, "  shows", "\"Incompatible RDF Stream\": the first " + bytes + " hold no <item>");
    else if (found == 3)
      Line(report, "  shows", "\"ERROR(8): problem parsing.\": the first item's <title> is not "
                              "closed within the first " + bytes);
    else if (found == 1)
      Line(report, "  shows", "nothing: no <title> after the first item");
    else
      Line(report, "  headline 1", Quote(CutToWidth(Shown(DecodeEntities(area)), kHeadlineShown)));
    char address[kAddressCapacity];
    if (FindElement(text.c_str(), "<url>", "</url>", 1, false, address, sizeof address) == 0)
      picture = address;
  }
  picture = OneLine(picture);
  if (picture.empty()) {
    Line(report, "  picture", "none: the copy names none, GetImage answers \"NO IMAGE FOUND\"");
    return;
  }
  char fileArea[kPathCapacity];
  std::string file = ImageCachePath(picture.c_str(), name.c_str(), fileArea, sizeof fileArea);
  Line(report, "  picture", Shown(picture));
  if (file.empty()) {
    Line(report, "  picture file", "none: its path cannot be formed, GetImage answers the empty text");
    return;
  }
  Line(report, "  picture file", file + (PathExists(file) ? " (present)"
                                                          : " (not fetched yet: GetImage fetches "
                                                            "it once and answers the path even "
                                                            "when that fails)"));
}

}  // namespace

int StatusReport(const StatusModule& found, std::string* report) {
  report->clear();
  if (found.path.empty()) {
    Line(report, "module", "none found; looked for:");
    for (const std::string& place : found.candidates) *report += "    " + place + "\n";
    return 1;
  }
  std::string where = found.named ? "named with --module" : "the first of the default places";
  Line(report, "module", FullPath(found.path) + " (" + where + ")");
  if (!found.named) {
    for (const std::string& place : found.candidates)
      *report += "    " + place + (PathExists(place) ? " (present)" : " (absent)") + "\n";
  }
  char settings[kPathCapacity];
  if (DeriveSettingsPath(FullPath(found.path).c_str(), settings, sizeof settings) != 0) {
    Line(report, "settings file", "none: the module's path is too long to derive one");
    return found.module ? 0 : 1;
  }
  bool readable = false;
  std::string condition = Readability(settings, &readable);
  Line(report, "settings file", std::string(settings) + LinkNote(settings) + ": " + condition);
  if (found.module == nullptr) {
    Line(report, "loaded", "no: " + found.error);
    return 1;
  }

  // The options as the module read them at its load, with the module's own reader.
  std::unique_ptr<TickerState> ts(new TickerState());
  const void* inside = reinterpret_cast<const void*>(
      found.module->title.function ? found.module->title.function : found.module->headline.function);
  ReadOptions(ts.get(), inside);
  if (strcmp(ts->SettingsPath, settings) != 0)
    Line(report, "module reads", std::string(ts->SettingsPath) + " (its own path differs)");
  Line(report, "options",
       "NumStreams=" + std::to_string(ts->NumStreams) + " ChangeEvery=" +
           std::to_string(ts->ChangeEvery) + " DownloadInterval=" +
           std::to_string(ts->DownloadInterval) + " ConnectTimeout=" +
           std::to_string(ts->ConnectTimeout) + " StallTimeout=" + std::to_string(ts->StallTimeout) +
           " TransferTimeout=" + std::to_string(ts->TransferTimeout) + " ModernFeeds=" +
           std::to_string(ts->ModernFeeds) + " FeedWindow=" + std::to_string(FeedWindow(ts.get())));
  Line(report, "probe address",
       ts->ProbeAddress[0] != '\0'
           ? Shown(ts->ProbeAddress) + " (checked before a download, the answer kept 2 minutes)"
           : std::string("none (ProbeAddress= is empty: no check before a download)"));
  *report += "                  options take effect when the module is next loaded, feed entries "
             "at once\n";
  if (ts->NumStreams <= 0) {
    Line(report, "shows",
         std::string("\"Invalid configuration file for plugin\": ") +
             (readable ? "NumStreams in [Ticker Options] is missing or below 1"
                       : "the settings file cannot be read"));
  }

  // Formed as the module forms it, which makes the directory when it is missing, as the
  // module's first look would.
  std::string usual = std::string(TemporaryParent()) + PathSeparator() + kCacheDirectoryName;
  bool existed = PathExists(usual);
  char directory[kPathCapacity];
  if (CacheDirectory(directory, sizeof directory) != 0)
    Line(report, "cache directory", usual + ": not usable (it must be a directory of your own "
                                    "that nobody else may write): downloads answer "
                                    "\"ERROR(2): Write error.\"");
  else if (usual != directory)
    Line(report, "cache directory", std::string(directory) + ": usable (" + usual +
                                        " is someone else's, so the user's cache place serves)");
  else
    Line(report, "cache directory", usual + (existed ? ": usable" : ": usable (made just now)"));

  NamedLock* lock = NamedLockOpen("rdfticker");
  std::string held = "cannot be opened: every call answers \"ERROR: Mutex timeout.\"";
  if (lock != nullptr) {
    LockWaitResult wait = NamedLockWait(lock, 0);
    if (wait == kLockAcquired || wait == kLockAbandoned) NamedLockRelease(lock);
    held = wait == kLockTimedOut ? "held by a call right now" : "free";
    held += "; a call that waits for it more than 5 seconds answers \"ERROR: Mutex timeout.\"";
    NamedLockClose(lock);
  }
  Line(report, "lock", LockPlace() + ": " + held);

  int shown = ts->NumStreams < kFeedsShown ? ts->NumStreams : kFeedsShown;
  for (int k = 1; k <= shown; k++) {
    char key[kFeedKeyCapacity];
    char entry[8];
    snprintf(key, sizeof key, "feed%d", k);
    ProfileReadString(kFeedSection, key, kNoEntry, entry, sizeof entry, ts->SettingsPath);
    std::string name = FeedName(ts.get(), k);
    std::string address = FeedAddress(ts.get(), k);
    Line(report, "feed " + std::to_string(k), Quote(Shown(name)));
    if (strcmp(entry, kNoEntry) == 0) {
      Line(report, "  shows", "\"ERROR\" as its name: " + std::string(key) +
                                  " is missing from [Feed List]");
      continue;
    }
    Line(report, "  address", address.empty() ? "none: the entry has no '|' before an address"
                                              : Shown(address));
    std::string path = FeedCachePath(ts.get(), FeedName(ts.get(), k));
    ReportCopy(report, path, name, ts->DownloadInterval, ts->ModernFeeds == 1, FeedWindow(ts.get()));
  }
  if (ts->NumStreams > shown)
    *report += "... and " + std::to_string(ts->NumStreams - shown) + " more feeds\n";
  return 0;
}

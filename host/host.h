// What the host's modes share: the options of a run, the module it runs and how, the waits of
// a long run and the looks at the module's answers that every mode makes.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "host/feed_condition.h"
#include "host/headline_words.h"
#include "host/module_copy.h"
#include "host/open_link.h"
#include "host/render.h"
#include "host/settings_file.h"
#include "host/ticker_module.h"

#ifdef _WIN32
const char kPathSeparator = '\\';
#else
const char kPathSeparator = '/';
#endif

// What a run does. The options that choose a mode exclude each other.
enum RunMode {
  kModeOnce,        // --once, the default: what the module shows, printed once
  kModeWatch,       // --watch: a line whenever what it shows changes
  kModeStatus,      // --status: the module, the settings and the copies, downloading nothing
  kModeOpen,        // --open [N]: a headline's link handed to the opener
  kModeInit,        // --init: a starter settings file
  kModeImportOpml,  // --import-opml FILE: feeds added from OPML
  kModeExportOpml,  // --export-opml: the feed list as OPML
  kModeAdd,         // --add ADDRESS: a feed added
  kModeVersion,     // --version: the host's version and the module's
  kModePause,       // --pause: the running --watch keeps its headline
  kModeResume,      // --resume: the running --watch goes on
  kModeTogglePause, // --toggle-pause: one of the two, whichever it is not doing
  kModeNext,        // --next: the running --watch shows the next headline at once
  kModePrevious,    // --previous: the running --watch steps back to the one before
  kModeCount,       // the number of modes
};

struct Options {
  RunMode mode = kModeOnce;  // --once, --watch, --status, --open, --init, --import-opml, ...
  std::string module;      // empty: look in the default places
  int openNumber = 0;      // --open N; 0 for the headline a --watch shows
  std::string config;      // --config; empty for the default
  int feed = 0;            // --feed N; 0 for the rotation
  bool all = false;        // --all
  bool noPicture = false;  // --no-picture
  bool clicks = false;     // --clicks
  std::string importOpml;  // --import-opml's file
  std::string add;         // --add's address
  std::string name;        // --name
  int pick = 0;            // --pick; 0 for the first
  bool force = false;      // --force: --add a feed that cannot be downloaded
  RenderOptions render;    // --format, --json, --links, --max-width, --template, --scroll
  HeadlineWords words;     // --hide-words, --highlight-words
  int count = 5;           // --count
  double interval = 5.0;   // --interval, seconds
  double scrollRate = 0.25;  // --scroll-rate, seconds a column of --scroll
  long maxLines = 0;       // --max-lines, 0 for no limit
  double maxSeconds = 0;   // --max-seconds, 0 for no limit
  std::string newMark;     // --new-mark: put before a headline not shown before; empty: none
  std::vector<std::string> onNew;  // --on-new CMD ARGS...; empty: none
  int onNewPerMinute = 6;  // --on-new-limit: the most commands --on-new starts in a minute
};

// The module to run as the options choose it: the named or default module, run with the
// --config settings through a private copy of it, and for --feed and --all through a copy for
// this run alone whose settings list one feed of the user's.
struct Session {
  std::string module;             // the module file to load
  std::string recordKey;          // what the shown record is named after: module and feed
  ModuleCopy linked;              // the copy for the --config settings; empty when none
  ModuleCopy oneRun;              // the copy for this run; empty paths when there is none
  std::vector<std::string> base;  // its settings' "Ticker Options" lines but NumStreams
  std::vector<FeedEntry> feeds;   // the user's feeds
};

typedef std::chrono::steady_clock Clock;

// How a wait of the watch ended.
enum WaitEnd {
  kWaitDue,    // the time came
  kWaitStop,   // the watch is to end
  kWaitInput,  // standard input has bytes for us (a bar's click)
  kWaitControl,  // the control channel has a command for us
};

// The ending signals and the waits of a long run (host/wait.cpp).
extern volatile std::sig_atomic_t g_stop;  // set when the run is to end
// Lets SIGINT, SIGTERM and SIGHUP (Ctrl-C on Windows) end the watch through g_stop.
void WatchForStop();
// Sleeps until until, an ending signal, a reader gone away or, with input, bytes on standard
// input, or a datagram on the socket control when it is not -1 (never on Windows).
WaitEnd WaitUntil(Clock::time_point until, bool input, int control = -1);
// Appends what standard input holds now to *pending; false at its end or on an error.
bool ReadInput(std::string* pending);
// Ends the process at once: no exit handlers, so no library's unload work runs.
void LeaveWithoutUnloading(int code);

// The module of the run and its answers (host/session.cpp).
std::string Number(int n);
// Headline n of the current feed; the empty text when the module has no such headline.
std::string HeadlineAnswer(const TickerModule& module, int n);
// The current feed's name, made one line.
std::string FeedAnswer(const TickerModule& module);
// Writes text and flushes at once, so a bar reading a pipe sees each line when it is made;
// utf8 when it is made for a reader of UTF-8 (see ViewForReader).
bool Emit(const std::string& text, bool utf8 = false);
// The one-run copy's settings: the user's options with feed alone as the list.
std::string OneFeedSettings(const Session& session, const FeedEntry& feed);
// Loads the session's module: its one-run copy, else its linked copy, through their checked
// directories, else the file at path. Returns as TickerModuleOpen does.
int OpenSessionModule(const Session& session, const std::string& path, TickerModule* module,
                      std::string* error);
// Removes what the session made for this run alone and closes its copies' directories.
void EndSession(Session* session);
// The user's settings for the module at path: its feeds and options, and a copy of the module
// for this run whose settings list feed (1 for --all) alone. Returns 0, or the exit code.
int MakeOneRunCopy(const std::string& path, int feed, Session* session);
// --config FILE, or the default settings file in the user's configuration place when no module
// is named: *path becomes a private copy of the module that reads that file, *copy that copy.
// Returns 0, or the exit code.
int ChooseSettings(const Options& options, std::string* path, ModuleCopy* copy);

// --once (host/once.cpp).
// view with the condition of its feed's copy, for the readers that style by it (waybar's class).
TickerView WithCondition(TickerView view, FeedCondition condition);
// Stays, output let go, until the downloads a --once asked of the module in the background end.
void LetBackgroundDownloadsEnd(const TickerModule& module);
int RunOnce(const TickerModule& module, const Options& options, const Session& session);

// --watch (host/watch.cpp).
// Runs the session's module, loaded as *module, and loads it again when the settings file at
// settings changes; returns the exit code (1 when it could not be loaded again).
int RunWatch(TickerModule* module, const Options& options, Session* session,
             const std::string& settings);

// --open and the record of the shown headline (host/open.cpp).
// Where a --watch of the module at path leaves the headline it shows, for --open.
struct ShownPlace {
  std::string directory;  // the private directory; empty when there is none
  std::string name;       // the record's name in it
  bool runtime = false;   // the directory is in $XDG_RUNTIME_DIR (in memory, gone at logout)
};
ShownPlace ShownPlaceOf(const std::string& recordKey, std::string* why);
const std::chrono::milliseconds kShownAnswerWait(5000);  // how long --open waits for a watch
// The record of the headline a --watch with recordKey shows, asked of it when it runs (it
// answers within kShownAnswerWait), else the one it left; false when there is none (*why says
// why when it exists but cannot be used, or the watch did not answer).
bool ReadShown(const std::string& recordKey, ShownHeadline* shown, std::string* why);
// Hands link to the opener when it may be opened; with children the opener is left running
// for ReapOpeners. Returns the exit code.
int OpenChecked(const std::string& link, const std::string& what,
                OpenerChildren* children = nullptr);
// --open: the headline the last --watch of this module showed, read from its record.
int RunOpenShown(const std::string& path, const std::string& recordKey);
// --open N: headline N of the current feed.
int RunOpenNumber(const TickerModule& module, int n);

// --status and --version (host/status_mode.cpp).
int RunStatus(const Options& options, const std::string& path, const Session& session);
// --version: the host's version, and that of the module at path as its report gives it.
// Returns 0, or 1 when the module cannot be found or loaded.
int RunVersion(const std::string& path);

// --add (host/add.cpp). Each command of the feed list reads and writes settings, the file the
// module reads, and names it shown in its messages: the file the user keeps, where settings is
// the link to it beside a private copy of the module ("" when settings is the user's own).
// text with settings, wherever it stands, given as shown; text itself when shown is "".
std::string InUsersTerms(const std::string& text, const std::string& settings,
                         const std::string& shown);
// Adds feeds to the settings file and says what was added, skipped and why; nothing is written
// when the result would pass the module's limits. Returns the exit code.
int AddToSettings(const std::string& settings, const std::vector<FeedEntry>& feeds,
                  const std::string& shown);
// --add: the feed at the address, or the one its page names, added to the settings file.
int RunAdd(const std::string& settings, const Options& options, const std::string& shown);

// --import-opml and --export-opml (host/opml_mode.cpp).
// --export-opml: the feed list of the settings file as OPML.
int RunExportOpml(const std::string& settings, const std::string& shown);
// --import-opml: the OPML file's feeds that the list lacks, added; the settings file replaced
// at once, or left as it was when anything fails.
int RunImportOpml(const std::string& settings, const std::string& opmlFile,
                  const std::string& shown);

// --init (host/init.cpp).
int RunInit(const Options& options);

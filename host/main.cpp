// rdfticker-host: loads a ticker module the way its desktop host does, asks it for the current
// feed's name, headlines and picture, and prints them once or as they change, escaped for the
// program that reads them (a terminal or conky, waybar, polybar, tmux, i3blocks, lemonbar).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <time.h>
#include <unistd.h>
#endif

#include "host/console.h"
#include "host/feed_condition.h"
#include "host/module_copy.h"
#include "host/open_link.h"
#ifdef RDFTICKER_HOST_FEED_FILES
#include "host/feed_discovery.h"
#include "host/fetch_page.h"
#include "host/opml.h"
#endif
#include "host/render.h"
#include "host/settings_file.h"
#include "host/status.h"
#include "host/ticker_module.h"
#include "host/user_files.h"

namespace {

const char kUsage[] =
    "usage: rdfticker-host [--module PATH] [--config FILE] [--once | --watch | --status | --open [N]]\n"
    "                      [options]\n"
    "       rdfticker-host --init [--config FILE]\n"
    "       rdfticker-host [--module PATH] [--config FILE] --import-opml FILE | --export-opml\n"
    "       rdfticker-host [--module PATH] [--config FILE] --add ADDRESS [--name NAME] [--pick N]\n"
    "\n"
    "Shows what a news-ticker module answers: the current feed's name, its headlines and\n"
    "the path of its picture.\n"
    "\n"
    "  --module PATH    the module to load (default: the user's copy, else the installed one)\n"
    "  --config FILE    run the module with the settings file FILE (default:\n"
    "                   ~/.config/rdfticker/rdfticker.ini when it exists and no --module is named)\n"
    "  --init           write a starter settings file to ~/.config/rdfticker/rdfticker.ini (or FILE)\n"
    "  --once           print the feed's name, headlines 1..N and the picture, then exit (default)\n"
    "  --watch          poll the module and print a line whenever what it shows changes\n"
    "  --count N        headlines to show, 1..1000 (default 5); --watch cycles through them\n"
    "  --feed N         show feed N of the list only (--once, --watch, --open)\n"
    "  --all            with --once, every feed of the list, one after the other\n"
    "  --no-picture     with --once, leave the picture out (and do not fetch it)\n"
    "  --clicks         with --watch, read click events (i3blocks' JSON lines) on standard\n"
    "                   input: button 1 opens the headline shown\n"
    "  --import-opml F  add the feeds of the OPML file F that the settings do not list yet\n"
    "  --export-opml    write the settings' feed list as an OPML 2.0 document\n"
    "  --add ADDRESS    add the feed at ADDRESS, or the first feed the page at ADDRESS names\n"
    "                   (--pick N: the N-th), named by its title (--name NAME: so)\n"
    "  --interval S     seconds between polls in --watch (default 1; fractions allowed)\n"
    "  --links          print each headline's link after it, in angle brackets\n"
    "  --format F       escape for the reader: plain (default), json (waybar), polybar, tmux,\n"
    "                   i3blocks (its JSON protocol), lemonbar or conky\n"
    "                   (for its execpi: the picture as ${image}, after its path the text of\n"
    "                   --image-options TEXT, such as \"-p 0,70 -s 64x64\")\n"
    "  --json           the same as --format json\n"
    "  --max-width N    cut each shown line to N terminal columns, ending in an ellipsis\n"
    "  --max-lines N    in --watch, stop after printing N lines\n"
    "  --max-seconds S  in --watch, stop after S seconds\n"
    "  --status         say which module and settings file are used, the options as the\n"
    "                   module reads them and each feed's cached copy; downloads nothing\n"
    "  --open [N]       open the link of the headline a --watch of the same module shows (or\n"
    "                   showed last), or of headline N of the current feed, with the desktop's\n"
    "                   opener; only http and https links are opened\n"
    "  --help           print this help\n"
    "\n"
    "Exit codes: 0 done (the module's own messages included), 1 the module could not be\n"
    "loaded, a file could not be read or written, or --add found no feed, 2 bad usage,\n"
    "3 --open found nothing to open or the opener failed.\n";

const int kMaxCount = 1000;
const int kConditionSeconds = 10;  // how old the watch lets the shown copy's condition get
#ifdef _WIN32
const char kPathSeparator = '\\';
#else
const char kPathSeparator = '/';
#endif

// What --init writes: the example settings file the build carries.
const char kStarterSettings[] =
#include "example_settings.inc"
    ;
const long kMaxWidth = 10000;
const double kMaxSeconds = 86400.0 * 365;

struct Options {
  std::string module;      // empty: look in the default places
  bool watch = false;      // --watch
  bool once = false;       // --once
  bool status = false;     // --status
  bool open = false;       // --open
  int openNumber = 0;      // --open N; 0 for the headline a --watch shows
  std::string config;      // --config; empty for the default
  bool init = false;       // --init
  int feed = 0;            // --feed N; 0 for the rotation
  bool all = false;        // --all
  bool noPicture = false;  // --no-picture
  bool clicks = false;     // --clicks
  std::string importOpml;  // --import-opml; empty when not asked
  bool exportOpml = false; // --export-opml
  std::string add;         // --add; empty when not asked
  std::string name;        // --name
  int pick = 0;            // --pick; 0 for the first
  RenderOptions render;    // --format, --json, --links, --max-width
  int count = 5;           // --count
  double interval = 1.0;   // --interval, seconds
  long maxLines = 0;       // --max-lines, 0 for no limit
  double maxSeconds = 0;   // --max-seconds, 0 for no limit
};

volatile std::sig_atomic_t g_stop = 0;

typedef std::chrono::steady_clock Clock;

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD) {
  g_stop = 1;
  return TRUE;
}

void WatchForStop() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

// How a wait of the watch ended.
enum WaitEnd {
  kWaitDue,    // the time came
  kWaitStop,   // the watch is to end
  kWaitInput,  // standard input has a line for us (a bar's click)
};

// Waits until until or Ctrl-C, in short slices: the console handler runs on a thread of its
// own and cannot cut a Sleep short. Standard input is not watched on Windows.
WaitEnd WaitUntil(Clock::time_point until, bool) {
  while (!g_stop) {
    Clock::time_point now = Clock::now();
    if (now >= until) return kWaitDue;
    long left = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
    Sleep(static_cast<DWORD>(left < 100 ? (left < 1 ? 1 : left) : 100));
  }
  return kWaitStop;
}

void LeaveWithoutUnloading(int code) {
  fflush(NULL);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
}

bool ReadInput(std::string*) { return false; }
#else
void OnSignal(int) { g_stop = 1; }

sigset_t g_waitMask;  // the signal mask while the watch waits: the ending signals let through

void WatchForStop() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;  // no SA_RESTART: a signal cuts the wait short
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A bar that closes its end of the pipe ends the watch through the failed write instead.
  signal(SIGPIPE, SIG_IGN);
  // The ending signals are held back outside the wait, which lets them through: one that
  // comes between the look at g_stop and the wait still cuts the wait short.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigprocmask(SIG_BLOCK, &ending, &g_waitMask);
  sigdelset(&g_waitMask, SIGINT);
  sigdelset(&g_waitMask, SIGTERM);
  sigdelset(&g_waitMask, SIGHUP);
}

// Sleeps until until, waking at once for an ending signal or when nobody reads our output any
// more (a bar or tmux that went away: the pipe reports an error or a hang-up even though no
// event is asked for), so a watch whose answers never change does not linger until its next
// write fails. With input, a line on standard input (a click of i3blocks) ends the wait too.
enum WaitEnd {
  kWaitDue,    // the time came
  kWaitStop,   // the watch is to end
  kWaitInput,  // standard input has bytes for us
};

WaitEnd WaitUntil(Clock::time_point until, bool input) {
  for (;;) {
    if (g_stop) return kWaitStop;
    Clock::time_point now = Clock::now();
    if (now >= until) return kWaitDue;
    long long left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
    struct timespec timeout;
    timeout.tv_sec = static_cast<time_t>(left / 1000000000LL);
    timeout.tv_nsec = static_cast<long>(left % 1000000000LL);
    struct pollfd fds[2] = {{1, 0, 0}, {0, POLLIN, 0}};
    if (ppoll(fds, input ? 2 : 1, &timeout, &g_waitMask) > 0) {
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return kWaitStop;
      if (input && fds[1].revents != 0) return kWaitInput;
    }
  }
}

// Appends what standard input holds now to *pending; false at its end or on an error.
bool ReadInput(std::string* pending) {
  char buffer[4096];
  ssize_t n = read(0, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending->append(buffer, static_cast<size_t>(n));
  return true;
}

// Ends the process at once: no exit handlers, so no library's unload work runs.
void LeaveWithoutUnloading(int code) {
  fflush(NULL);
  _exit(code);
}
#endif

bool ParseInteger(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  long parsed = strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

bool ParseSeconds(const char* text, double* value) {
  char* end = nullptr;
  double parsed = strtod(text, &end);
  if (end == text || *end != '\0' || !(parsed > 0) || parsed > kMaxSeconds) return false;
  *value = parsed;
  return true;
}

// Returns 0 when the options are good, 1 for --help, 2 with *error set for bad usage.
int ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      hasValue = true;
    }
    bool takesValue = arg == "--module" || arg == "--count" || arg == "--interval" ||
                      arg == "--max-lines" || arg == "--max-seconds" || arg == "--format" ||
                      arg == "--max-width" || arg == "--config" || arg == "--feed" ||
                      arg == "--import-opml" || arg == "--add" || arg == "--name" ||
                      arg == "--pick" || arg == "--image-options";
    if (takesValue && !hasValue) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return 2;
      }
      value = argv[++i];
    } else if (!takesValue && hasValue && arg != "--open") {
      *error = arg + " takes no value";
      return 2;
    }
    long number = 0;
    if (arg == "--help" || arg == "-h") {
      return 1;
    } else if (arg == "--module") {
      if (value.empty()) {
        *error = "--module needs a path";
        return 2;
      }
      options->module = value;
    } else if (arg == "--config") {
      if (value.empty()) {
        *error = "--config needs a file";
        return 2;
      }
      options->config = value;
    } else if (arg == "--init") {
      options->init = true;
    } else if (arg == "--feed") {
      if (!ParseInteger(value.c_str(), 1, 1000000, &number)) {
        *error = "--feed wants a feed number from 1, not \"" + value + "\"";
        return 2;
      }
      options->feed = static_cast<int>(number);
    } else if (arg == "--all") {
      options->all = true;
    } else if (arg == "--no-picture") {
      options->noPicture = true;
    } else if (arg == "--clicks") {
      options->clicks = true;
    } else if (arg == "--import-opml") {
      if (value.empty()) {
        *error = "--import-opml needs a file";
        return 2;
      }
      options->importOpml = value;
    } else if (arg == "--export-opml") {
      options->exportOpml = true;
    } else if (arg == "--image-options") {
      if (value.find_first_of("${}\n") != std::string::npos) {
        *error = "--image-options wants conky's image options, without $, { or }";
        return 2;
      }
      options->render.imageOptions = value;
    } else if (arg == "--add") {
      if (value.empty()) {
        *error = "--add needs an address";
        return 2;
      }
      options->add = value;
    } else if (arg == "--name") {
      if (OneLine(value).empty() || value.find('|') != std::string::npos) {
        *error = "--name wants a name without '|'";
        return 2;
      }
      options->name = OneLine(value);
    } else if (arg == "--pick") {
      if (!ParseInteger(value.c_str(), 1, 1000, &number)) {
        *error = "--pick wants a number from 1 to 1000, not \"" + value + "\"";
        return 2;
      }
      options->pick = static_cast<int>(number);
    } else if (arg == "--once") {
      options->once = true;
    } else if (arg == "--watch") {
      options->watch = true;
    } else if (arg == "--status") {
      options->status = true;
    } else if (arg == "--open") {
      options->open = true;
      // The number is optional: --open N, --open=N, or the next argument when it is one.
      if (!hasValue && i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
        value = argv[++i];
        hasValue = true;
      }
      if (hasValue) {
        if (!ParseInteger(value.c_str(), 1, kMaxCount, &number)) {
          *error = "--open wants a headline number from 1 to 1000, not \"" + value + "\"";
          return 2;
        }
        options->openNumber = static_cast<int>(number);
      }
    } else if (arg == "--json") {
      options->render.format = kFormatJson;
    } else if (arg == "--format") {
      if (!ParseOutputFormat(value, &options->render.format)) {
        *error = "--format wants plain, json, polybar, tmux, i3blocks, lemonbar or conky, not \"" +
                 value + "\"";
        return 2;
      }
    } else if (arg == "--max-width") {
      if (!ParseInteger(value.c_str(), 1, kMaxWidth, &number)) {
        *error = "--max-width wants a whole number from 1 to 10000, not \"" + value + "\"";
        return 2;
      }
      options->render.maxWidth = static_cast<int>(number);
    } else if (arg == "--links") {
      options->render.links = true;
    } else if (arg == "--count") {
      if (!ParseInteger(value.c_str(), 1, kMaxCount, &number)) {
        *error = "--count wants a whole number from 1 to 1000, not \"" + value + "\"";
        return 2;
      }
      options->count = static_cast<int>(number);
    } else if (arg == "--interval") {
      if (!ParseSeconds(value.c_str(), &options->interval)) {
        *error = "--interval wants a number of seconds above 0, not \"" + value + "\"";
        return 2;
      }
    } else if (arg == "--max-lines") {
      if (!ParseInteger(value.c_str(), 1, 1000000000L, &options->maxLines)) {
        *error = "--max-lines wants a whole number above 0, not \"" + value + "\"";
        return 2;
      }
    } else if (arg == "--max-seconds") {
      if (!ParseSeconds(value.c_str(), &options->maxSeconds)) {
        *error = "--max-seconds wants a number of seconds above 0, not \"" + value + "\"";
        return 2;
      }
    } else {
      *error = "unknown argument \"" + std::string(argv[i]) + "\"";
      return 2;
    }
  }
  if (options->once + options->watch + options->status + options->open + options->init +
          !options->importOpml.empty() + options->exportOpml + !options->add.empty() > 1) {
    *error = "--once, --watch, --status, --open, --init, --import-opml, --export-opml and --add "
             "exclude each other";
    return 2;
  }
  if ((!options->name.empty() || options->pick > 0) && options->add.empty()) {
    *error = "--name and --pick go with --add";
    return 2;
  }
  if (options->all && (options->watch || options->status || options->open || options->feed > 0)) {
    *error = "--all is for --once, without --feed";
    return 2;
  }
  if (options->feed > 0 && options->status) {
    *error = "--feed is for --once, --watch and --open";
    return 2;
  }
  return 0;
}

std::string Number(int n) { return std::to_string(n); }

// Headline n of the current feed; the empty text when the module has no such headline.
std::string HeadlineAnswer(const TickerModule& module, int n) {
  return TickerModuleCall(module.headline, Number(n).c_str());
}

std::string FeedAnswer(const TickerModule& module) {
  return OneLine(TickerModuleCall(module.title, ""));
}

// The current feed with headlines 1..count (up to the first empty one) and, when asked, its
// picture. Looks again when the rotation moved on meanwhile, so name and headlines match.
TickerView LookOnce(const TickerModule& module, int count, bool withImage) {
  TickerView view;
  for (int attempt = 0; attempt < 3; attempt++) {
    view = TickerView();
    view.feed = FeedAnswer(module);
    view.feedMessage = IsModuleMessage(view.feed);
    if (view.feedMessage) return view;
    int last = module.headline.takesNumber ? count : 1;
    for (int n = 1; n <= last && module.headline.function != nullptr; n++) {
      std::string answer = HeadlineAnswer(module, n);
      if (answer.empty()) break;
      view.headlines.push_back(SplitHeadline(answer));
      if (view.headlines.back().message) break;
    }
    if (withImage && module.image.function != nullptr)
      view.image = OneLine(TickerModuleCall(module.image, ""));
    if (FeedAnswer(module) == view.feed) return view;
  }
  return view;
}

// What --watch follows between polls.
struct WatchState {
  std::string feed;  // the feed shown last
  int next = 1;      // the headline to show at the next poll
};

// One poll of --watch: the current feed and one headline of it, the next in turn.
TickerView LookNext(const TickerModule& module, int count, WatchState* state) {
  TickerView view;
  for (int attempt = 0; attempt < 3; attempt++) {
    view = TickerView();
    view.feed = FeedAnswer(module);
    view.feedMessage = IsModuleMessage(view.feed);
    if (view.feed != state->feed) state->next = 1;
    state->feed = view.feed;
    if (view.feedMessage) return view;
    if (module.headline.function == nullptr) return view;
    int n = module.headline.takesNumber ? state->next : 1;
    std::string answer = HeadlineAnswer(module, n);
    if (answer.empty() && n > 1) answer = HeadlineAnswer(module, n = 1);
    if (FeedAnswer(module) != view.feed) continue;  // the feed changed under the headline
    if (!answer.empty()) view.headlines.push_back(SplitHeadline(answer));
    bool restart = answer.empty() || view.headlines.back().message || n >= count;
    state->next = restart ? 1 : n + 1;
    return view;
  }
  return view;
}

// Writes text and flushes at once, so a bar reading a pipe sees each line when it is made;
// utf8 when it is made for a reader of UTF-8 (see ViewForReader).
bool Emit(const std::string& text, bool utf8 = false) { return WriteOutput(text, utf8); }

// The module to run as the options choose it: the named or default module, run with the
// --config settings through a private copy of it, and for --feed and --all through a copy for
// this run alone whose settings list one feed of the user's.
struct Session {
  std::string module;             // the module file to load
  std::string recordKey;          // what the shown record is named after: module and feed
  ModuleCopy oneRun;              // the copy for this run; empty paths when there is none
  std::vector<std::string> base;  // its settings' "Ticker Options" lines but NumStreams
  std::vector<FeedEntry> feeds;   // the user's feeds
};

// The one-run copy's settings: the user's options with feed alone as the list.
std::string OneFeedSettings(const Session& session, const FeedEntry& feed) {
  std::string text = std::string("[") + kTickerOptions + "]\n";
  for (const std::string& line : session.base) text += line + "\n";
  return text + "NumStreams=1\n\n[" + kFeedList + "]\nfeed1=" + FeedValue(feed) + "\n";
}

// The picture's path as conky's ${image} can take it: as it is when it holds no white space,
// "$", "{" or "}", else a link without them to it under the user's cache place.
std::string ConkyPicturePath(const std::string& path) {
  bool plain = true;
  for (unsigned char c : path) plain = plain && c > ' ' && c != '$' && c != '{' && c != '}';
  if (plain) return path;
#ifdef _WIN32
  return path;
#else
  std::string directory = CacheDirectory();
  if (directory.empty() || !MakeDirectories(directory + "/pictures")) return path;
  size_t dot = path.rfind('.');
  std::string suffix = dot != std::string::npos && path.find('/', dot) == std::string::npos
                           ? path.substr(dot) : "";
  for (char c : suffix)
    if (c <= ' ' || c == '$' || c == '{' || c == '}') suffix.clear();
  std::string link = directory + "/pictures/" + NameFor(path) + suffix;
  char present[4096];
  ssize_t n = readlink(link.c_str(), present, sizeof present - 1);
  if (n > 0 && std::string(present, static_cast<size_t>(n)) == path) return link;
  std::string temporary = link + "." + std::to_string(static_cast<long>(getpid())) + ".~new";
  unlink(temporary.c_str());
  if (symlink(path.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), link.c_str()) != 0) {
    unlink(temporary.c_str());
    return path;
  }
  return link;
#endif
}

// view with the condition of its feed's copy, for the readers that style by it (waybar's class).
TickerView WithCondition(TickerView view, FeedCondition condition) {
  view.stale = condition == kConditionStale;
  view.loading = condition == kConditionLoading;
  return view;
}

// The view of one --once look as the reader gets it: for waybar the condition of the feed's
// copy, for conky a picture path it can take.
TickerView ForReader(const TickerModule& module, TickerView view, const Options& options) {
  if (options.render.format == kFormatJson)
    view = WithCondition(view, ConditionOf(module, view.feedMessage ? "" : view.feed));
  if (options.render.format == kFormatConky && !view.image.empty() && !IsModuleMessage(view.image))
    view.image = ConkyPicturePath(view.image);
  return view;
}

void ComplainAboutMessages(bool any) {
  // The message itself stays as the module wrote it; where to look goes to standard error,
  // which bars keep out of the way.
  if (any)
    fputs("rdfticker-host: the module answered a message; rdfticker-host --status says why\n",
          stderr);
}

// A --once run of a module that refreshes in the background would abandon, at its unload,
// the downloads its calls asked for: the picture whose path it answered would never arrive,
// at this run or the next. Its answer is out, so its output is let go (a reader waiting for
// the end of it goes on) and the run stays until the module's report shows no download
// running at two looks in a row, kLingerLook apart, at most kLingerSeconds.
const int kLingerSeconds = 35;  // the default TransferTimeout and a margin
const std::chrono::milliseconds kLingerLook(300);

void LetBackgroundDownloadsEnd(const TickerModule& module) {
  if (BackgroundDownloadsOf(module) == kBackgroundOff) return;
  fflush(stdout);
#ifdef _WIN32
  freopen("NUL", "w", stdout);
#else
  freopen("/dev/null", "w", stdout);
#endif
  Clock::time_point until = Clock::now() + std::chrono::seconds(kLingerSeconds);
  for (int idle = 0; idle < 2 && Clock::now() < until;) {
    if (WaitUntil(Clock::now() + kLingerLook, false) == kWaitStop) return;
    idle = BackgroundDownloadsOf(module) == kBackgroundRunning ? 0 : idle + 1;
  }
}

int RunOnce(const TickerModule& module, const Options& options, const Session& session) {
  // The JSON readers show one line; a picture's path has no place in it.
  bool withImage = options.render.format != kFormatJson &&
                   options.render.format != kFormatI3blocks && !options.noPicture;
  if (!options.all || session.oneRun.settings.empty()) {
    TickerView view = ForReader(module, LookOnce(module, options.count, withImage), options);
    Emit(OnceOutput(ViewForReader(view, options.render), options.render),
         ReaderWantsUtf8(options.render));
    ComplainAboutMessages(ViewHasMessage(view));
    return 0;
  }
  // Every feed in turn: the list of the copy's settings is read at every look, so the next
  // feed is one rewrite of it away, the module staying loaded.
  bool messages = false;
  bool line = options.render.format != kFormatJson && options.render.format != kFormatI3blocks;
  for (size_t k = 0; k < session.feeds.size(); k++) {
    std::string why;
    if (k > 0 && !ReplaceFile(session.oneRun.settings, OneFeedSettings(session, session.feeds[k]),
                              &why)) {
      fprintf(stderr, "rdfticker-host: %s\n", why.c_str());
      return 1;
    }
    TickerView view = ForReader(module, LookOnce(module, options.count, withImage), options);
    // An empty line between the feeds of the line formats; the JSON ones are a line each.
    if (!Emit((k > 0 && line ? "\n" : "") +
                  OnceOutput(ViewForReader(view, options.render), options.render),
              ReaderWantsUtf8(options.render)))
      break;
    messages = messages || ViewHasMessage(view);
  }
  ComplainAboutMessages(messages);
  return 0;
}

// Where a --watch of the module at path leaves the headline it shows, for --open.
struct ShownPlace {
  std::string directory;  // the private directory; empty when there is none
  std::string name;       // the record's name in it
};

ShownPlace ShownPlaceOf(const std::string& recordKey, std::string* why) {
  ShownPlace place;
  place.directory = PrivateDirectory(why);
  place.name = ShownRecordName(recordKey);
  return place;
}

// The record of the headline a --watch with recordKey showed last; false when there is none
// (*why says why when it exists but cannot be used).
bool ReadShown(const std::string& recordKey, ShownHeadline* shown, std::string* why) {
  ShownPlace place = ShownPlaceOf(recordKey, why);
  if (place.directory.empty()) return false;
  std::string record;
  int read = ReadPrivateFile(place.directory, place.name, &record, why);
  if (read == 0) why->clear();
  if (read <= 0) return false;
  if (ParseShownRecord(record, shown)) return true;
  *why = "the record of the shown headline is damaged";
  return false;
}

// The record of what view shows; the empty text when it shows no headline.
std::string ShownRecordOf(const TickerView& view) {
  if (view.feedMessage || view.headlines.empty() || view.headlines[0].message) return "";
  ShownHeadline shown;
  shown.feed = view.feed;
  shown.title = view.headlines[0].title;
  shown.link = view.headlines[0].link;
  return ShownRecord(shown);
}

// Hands link to the opener when it may be opened. Returns the exit code.
int OpenChecked(const std::string& link, const std::string& what) {
  if (link.empty()) {
    fprintf(stderr, "rdfticker-host: %s has no link\n", what.c_str());
    return 3;
  }
  std::string shown = VisibleText(link);
  if (!IsOpenableLink(link)) {
    fprintf(stderr, "rdfticker-host: not opened: %s links to \"%s\", which is no http or https "
            "address\n", what.c_str(), shown.c_str());
    return 3;
  }
  std::string why;
  if (!OpenLink(link, &why)) {
    fprintf(stderr, "rdfticker-host: could not open %s: %s\n", shown.c_str(), why.c_str());
    return 3;
  }
  return 0;
}

// --open: the headline the last --watch of this module showed, read from its record.
int RunOpenShown(const std::string& path, const std::string& recordKey) {
  std::string why;
  ShownHeadline shown;
  if (!ReadShown(recordKey, &shown, &why)) {
    if (why.empty())
      fprintf(stderr, "rdfticker-host: nothing to open: no --watch of %s has shown a headline "
              "yet\n", path.c_str());
    else
      fprintf(stderr, "rdfticker-host: nothing to open: %s\n", why.c_str());
    return 3;
  }
  return OpenChecked(shown.link, "the headline shown");
}

// --open N: headline N of the current feed.
int RunOpenNumber(const TickerModule& module, int n) {
  Headline headline = SplitHeadline(HeadlineAnswer(module, n));
  std::string what = "headline " + Number(n);
  if (headline.title.empty() && headline.link.empty()) {
    fprintf(stderr, "rdfticker-host: nothing to open: the current feed has no %s\n", what.c_str());
    return 3;
  }
  if (headline.message) {
    fprintf(stderr, "rdfticker-host: nothing to open: the module answered \"%s\"\n",
            VisibleText(headline.title).c_str());
    return 3;
  }
  return OpenChecked(headline.link, what);
}

int RunStatus(const Options& options, const std::string& path) {
  StatusModule found;
  found.path = path;
  found.named = !options.module.empty();
  found.candidates = DefaultModuleCandidates();
  TickerModule module;
  if (!path.empty()) {
    found.opened = TickerModuleOpen(path, &module, &found.error);
    if (found.opened == 2) found.error = "not a ticker module: " + found.error;
    if (found.opened == 0) found.module = &module;
  }
  std::string report;
  int result = StatusReport(found, &report);
  Emit(report);
  // The module's unload writes DownloadInterval back to its settings file (creating one that
  // is absent): the report ends the process without unloading it, so it writes nothing.
  if (module.handle != nullptr) LeaveWithoutUnloading(result);
  return result;
}

// The button of a click event line as i3blocks writes it ({"name":...,"button":1,...}); 0 for
// a line that is none.
int ClickButton(const std::string& line) {
  size_t at = line.find("\"button\"");
  if (at == std::string::npos) return 0;
  at = line.find_first_not_of(" \t:", at + 8);
  if (at == std::string::npos || line[at] < '0' || line[at] > '9') return 0;
  return atoi(line.c_str() + at);
}

int RunWatch(const TickerModule& module, const Options& options, const std::string& recordKey) {
  std::string why;
  ShownPlace place = ShownPlaceOf(recordKey, &why);
  if (place.directory.empty())
    fprintf(stderr, "rdfticker-host: --open will not find what this shows: %s\n", why.c_str());
  std::string recorded;
  // --clicks: click events on standard input, one JSON object a line as i3blocks writes them
  // to a persistent block; button 1 opens the story.
  bool clicks = options.clicks;
  FeedCondition condition = kConditionCurrent;  // of conditionFeed's copy, as last reported
  std::string conditionFeed;
  Clock::time_point conditionDue;
  std::string input, link;
  Clock::time_point start = Clock::now();
  Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.maxSeconds));
  long intervalMs = static_cast<long>(options.interval * 1000.0 + 0.5);
  if (intervalMs < 1) intervalMs = 1;
  WatchState state;
  std::string shown;
  bool first = true;
  long printed = 0;
  WatchForStop();
  while (!g_stop) {
    TickerView view = LookNext(module, options.count, &state);
    if (options.render.format == kFormatJson) {
      // The report reads every feed's copy: asked when the feed changes, else now and then.
      Clock::time_point now = Clock::now();
      if (view.feed != conditionFeed || now >= conditionDue) {
        condition = ConditionOf(module, view.feedMessage ? "" : view.feed);
        conditionFeed = view.feed;
        conditionDue = now + std::chrono::seconds(kConditionSeconds);
      }
      view = WithCondition(view, condition);
    }
    std::string line = WatchOutput(ViewForReader(view, options.render), options.render);
    std::string record = ShownRecordOf(view);
    if (!record.empty()) link = view.headlines[0].link;
    // Written when the headline changes, before it is shown: a click on it finds it.
    if (!place.directory.empty() && !record.empty() && record != recorded &&
        WritePrivateFile(place.directory, place.name, record, &why))
      recorded = record;
    if (first || line != shown) {
      if (!Emit(line + '\n', ReaderWantsUtf8(options.render))) break;
      shown = line;
      first = false;
      if (options.maxLines > 0 && ++printed >= options.maxLines) break;
    }
    // One sleep until the next poll is due, or until the time limit when that comes first.
    Clock::time_point wake = Clock::now() + std::chrono::milliseconds(intervalMs);
    bool limited = options.maxSeconds > 0 && end <= wake;
    WaitEnd ended;
    while ((ended = WaitUntil(limited ? end : wake, clicks)) == kWaitInput) {
      if (!ReadInput(&input)) clicks = false;
      for (size_t newline; (newline = input.find('\n')) != std::string::npos;) {
        if (ClickButton(input.substr(0, newline)) == 1) OpenChecked(link, "the headline shown");
        input.erase(0, newline + 1);
      }
    }
    if (ended == kWaitStop || limited) break;
  }
  return 0;
}

long ProcessNumber() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

// Removes what the session made for this run alone.
void EndSession(Session* session) {
  RemoveCopyFile(session->oneRun.module);
  RemoveCopyFile(session->oneRun.settings);
}

// The user's settings for the module at path: its feeds and options, and a copy of the module
// for this run whose settings list feed (1 for --all) alone. Returns 0, or the exit code.
int MakeOneRunCopy(const std::string& path, int feed, Session* session) {
  std::string settings = SettingsPathOf(RealPath(path));
  std::string text;
  if (!ReadWholeFile(settings, &text)) {
    fprintf(stderr, "rdfticker-host: cannot read the settings file %s\n", settings.c_str());
    return 1;
  }
  SettingsFile file = ParseSettings(text);
  session->feeds = SettingsFeeds(file);
  session->base = SectionLines(file, kTickerOptions, {"NumStreams"});
  if (feed > static_cast<int>(session->feeds.size())) {
    fprintf(stderr, "rdfticker-host: --feed %d: %s lists %d feeds (NumStreams)\n", feed,
            settings.c_str(), static_cast<int>(session->feeds.size()));
    return 2;
  }
  // No feed to list: the module's own answer to the settings is what to show.
  if (session->feeds.empty()) return 0;
  std::string cache = CacheDirectory();
  std::string why = "no cache place: HOME is not set";
  std::string stem = path.substr(path.find_last_of("/\\") + 1);
  stem = stem.substr(0, stem.rfind('.'));
  const FeedEntry& shown = session->feeds[feed > 0 ? feed - 1 : 0];
  std::string name = stem + "-" + std::to_string(ProcessNumber());
  if (!cache.empty()) RemoveLeftCopies(cache + kPathSeparator + "run");
  if (cache.empty() || !OneRunCopy(path, cache + kPathSeparator + "run", name,
                                   OneFeedSettings(*session, shown), &session->oneRun, &why)) {
    fprintf(stderr, "rdfticker-host: cannot make a copy of the module for one feed: %s\n",
            why.c_str());
    return 1;
  }
  session->module = session->oneRun.module;
  return 0;
}

// --config FILE, or the default settings file in the user's configuration place when no module
// is named: *path becomes a private copy of the module that reads that file. Returns 0, or the
// exit code.
int ChooseSettings(const Options& options, std::string* path) {
  std::string config = options.config;
  if (config.empty() && options.module.empty()) {
    std::string place = ConfigDirectory();
    std::string text;
    if (!place.empty() && ReadWholeFile(place + kPathSeparator + "rdfticker.ini", &text))
      config = place + kPathSeparator + "rdfticker.ini";
  }
  if (config.empty()) return 0;
  std::string text;
  if (!ReadWholeFile(config, &text)) {
    fprintf(stderr, "rdfticker-host: cannot read the settings file %s (rdfticker-host --init "
            "writes a starter one)\n", config.c_str());
    return 1;
  }
  std::string cache = CacheDirectory();
  std::string why = "no cache place: HOME is not set";
  std::string name = path->substr(path->find_last_of("/\\") + 1);
  name = name.substr(0, name.rfind('.'));
  ModuleCopy copy;
  if (cache.empty() ||
      !LinkedCopy(*path, cache + kPathSeparator + "config" + kPathSeparator + NameFor(RealPath(config)),
                  name, config, &copy, &why)) {
    fprintf(stderr, "rdfticker-host: cannot run the module with %s: %s\n", config.c_str(),
            why.c_str());
    return 1;
  }
  *path = copy.module;
  return 0;
}

// Adds feeds to the settings file (its text, or none when !present) and says what was added.
[[maybe_unused]] int AddToSettings(const std::string& settings, bool present,
                                   const std::string& text, const std::vector<FeedEntry>& feeds) {
  SettingsFile file = ParseSettings(present ? text : "");
  std::vector<FeedEntry> added = AddFeeds(&file, feeds);
  std::string why;
  if (!added.empty() && !ReplaceFile(settings, SettingsText(file), &why)) {
    fprintf(stderr, "rdfticker-host: cannot write the settings file %s; nothing was added\n",
            why.c_str());
    return 1;
  }
  for (const FeedEntry& feed : added)
    printf("added \"%s\" %s\n", VisibleText(feed.name).c_str(), VisibleText(feed.address).c_str());
  printf("%d feed%s added to %s, %d already listed\n", static_cast<int>(added.size()),
         added.size() == 1 ? "" : "s", settings.c_str(), static_cast<int>(feeds.size() - added.size()));
  return 0;
}

// The host part of an address ("http://host:port/path" gives "host:port").
[[maybe_unused]] std::string HostOf(const std::string& address) {
  size_t start = address.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = address.find_first_of("/?#", start);
  return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// --add: the feed at the address, or the one its page names, added to the settings file.
int RunAdd(const std::string& settings, const Options& options) {
#ifndef RDFTICKER_HOST_FEED_FILES
  (void)settings;
  (void)options;
  fputs("rdfticker-host: this build downloads no pages; add the feed to the settings file by "
        "hand\n", stderr);
  return 1;
#else
  const std::string& address = options.add;
  if (!IsOpenableLink(address)) {
    fprintf(stderr, "rdfticker-host: --add wants an http or https address, not \"%s\"\n",
            VisibleText(address).c_str());
    return 2;
  }
  FetchedPage page;
  std::string why;
  if (!FetchPage(address, &page, &why)) {
    fprintf(stderr, "rdfticker-host: cannot download %s: %s; nothing was added\n", address.c_str(),
            why.c_str());
    return 1;
  }
  std::string title;
  PageKind kind = ClassifyPage(page.body, &title);
  FeedEntry feed;
  if (kind == kPageFeed) {
    feed.address = address;
    feed.name = !options.name.empty() ? options.name : !title.empty() ? title : HostOf(address);
  } else if (kind == kPageHtml) {
    std::vector<FeedLink> links = FeedLinks(page.body, page.address);
    if (links.empty()) {
      fprintf(stderr, "rdfticker-host: no feed found: %s is a page that names no feed (no <link "
              "rel=\"alternate\"> of an RSS, Atom or JSON Feed type); nothing was added\n",
              address.c_str());
      return 1;
    }
    int pick = options.pick > 0 ? options.pick : 1;
    printf("%s names %d feed%s:\n", address.c_str(), static_cast<int>(links.size()),
           links.size() == 1 ? "" : "s");
    for (size_t i = 0; i < links.size(); i++)
      printf("  %d%s %s <%s> (%s)\n", static_cast<int>(i + 1), static_cast<int>(i + 1) == pick ? "*" : " ",
             VisibleText(links[i].title).c_str(), VisibleText(links[i].address).c_str(),
             links[i].type.c_str());
    if (pick > static_cast<int>(links.size())) {
      fprintf(stderr, "rdfticker-host: --pick %d: the page names %d; nothing was added\n", pick,
              static_cast<int>(links.size()));
      return 1;
    }
    const FeedLink& chosen = links[static_cast<size_t>(pick - 1)];
    feed.address = chosen.address;
    feed.name = options.name;
    if (feed.name.empty()) {
      // The feed's own title, as for an address of a feed; else what the page calls it.
      FetchedPage feedPage;
      std::string feedTitle;
      if (FetchPage(chosen.address, &feedPage, &why) &&
          ClassifyPage(feedPage.body, &feedTitle) == kPageFeed && !feedTitle.empty())
        feed.name = feedTitle;
      else if (!chosen.title.empty())
        feed.name = chosen.title;
      else if (!PageTitle(page.body).empty())
        feed.name = PageTitle(page.body);
      else
        feed.name = HostOf(chosen.address);
    }
  } else {
    fprintf(stderr, "rdfticker-host: no feed found: %s is neither a feed nor an HTML page; nothing "
            "was added\n", address.c_str());
    return 1;
  }
  for (char& c : feed.name)
    if (c == '|') c = '/';
  std::string text;
  bool present = ReadWholeFile(settings, &text);
  return AddToSettings(settings, present, text, {feed});
#endif
}

// --export-opml: the feed list of the settings file as OPML.
int RunExportOpml(const std::string& settings) {
  std::string text;
  if (!ReadWholeFile(settings, &text)) {
    fprintf(stderr, "rdfticker-host: cannot read the settings file %s\n", settings.c_str());
    return 1;
  }
#ifdef RDFTICKER_HOST_FEED_FILES
  Emit(OpmlDocument(SettingsFeeds(ParseSettings(text))));
  return 0;
#else
  fputs("rdfticker-host: this build reads and writes no OPML\n", stderr);
  return 1;
#endif
}

// --import-opml: the OPML file's feeds that the list lacks, added; the settings file replaced
// at once, or left as it was when anything fails.
int RunImportOpml(const std::string& settings, const std::string& opmlFile) {
  std::string opml, text;
  if (!ReadWholeFile(opmlFile, &opml)) {
    fprintf(stderr, "rdfticker-host: cannot read %s\n", opmlFile.c_str());
    return 1;
  }
  bool present = ReadWholeFile(settings, &text);
#ifdef RDFTICKER_HOST_FEED_FILES
  std::vector<FeedEntry> feeds;
  std::string why;
  if (!ParseOpml(opml, &feeds, &why)) {
    fprintf(stderr, "rdfticker-host: %s: %s; nothing was added\n", opmlFile.c_str(), why.c_str());
    return 1;
  }
  return AddToSettings(settings, present, text, feeds);
#else
  (void)present;
  fputs("rdfticker-host: this build reads and writes no OPML\n", stderr);
  return 1;
#endif
}

// --init: the starter settings file, unless one is there.
int RunInit(const Options& options) {
  std::string target = options.config;
  if (target.empty()) {
    std::string place = ConfigDirectory();
    if (place.empty()) {
      fputs("rdfticker-host: no configuration place: HOME is not set\n", stderr);
      return 1;
    }
    MakeDirectories(place);
    target = place + kPathSeparator + "rdfticker.ini";
  }
  std::string present;
  if (ReadWholeFile(target, &present)) {
    fprintf(stderr, "rdfticker-host: %s is there already; it is left as it is\n", target.c_str());
    return 1;
  }
  std::string why;
  if (!ReplaceFile(target, kStarterSettings, &why)) {
    fprintf(stderr, "rdfticker-host: cannot write %s\n", why.c_str());
    return 1;
  }
  printf("wrote %s: edit its [Feed List], then run rdfticker-host --once\n", target.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
#ifdef _WIN32
  options.render.codePage = true;  // the console shows the ANSI code page the module answers in
#endif
  std::string error;
  int parsed = ParseOptions(argc, argv, &options, &error);
  if (parsed == 1) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (parsed == 2) {
    fprintf(stderr, "rdfticker-host: %s\n\n%s", error.c_str(), kUsage);
    return 2;
  }

  if (options.init) return RunInit(options);
  Session session;
  std::string path = options.module;
  if (path.empty()) path = DefaultModulePath();
  int chosen = path.empty() ? 0 : ChooseSettings(options, &path);
  if (chosen != 0) return chosen;
  if (options.status) return RunStatus(options, path);
  if ((!options.importOpml.empty() || options.exportOpml || !options.add.empty()) &&
      !path.empty()) {
    std::string settings = SettingsPathOf(RealPath(path));
    if (!options.add.empty()) return RunAdd(settings, options);
    return options.exportOpml ? RunExportOpml(settings) : RunImportOpml(settings, options.importOpml);
  }
  session.recordKey = path + (options.feed > 0 ? "\nfeed " + Number(options.feed) : "");
  if (options.open && options.openNumber == 0 && !path.empty())
    return RunOpenShown(path, session.recordKey);
  if (path.empty()) {
    fputs("rdfticker-host: no ticker module found; looked for:\n", stderr);
    for (const std::string& place : DefaultModuleCandidates()) fprintf(stderr, "  %s\n", place.c_str());
    fputs("name one with --module PATH\n", stderr);
    return 1;
  }
  int feed = options.feed;
  if (options.open && feed == 0) {
    // "The current feed" is the one the watch shows, when a watch ran; else the first.
    ShownHeadline shown;
    std::string why;
    SettingsFile settings;
    std::string text;
    if (ReadShown(path, &shown, &why) && ReadWholeFile(SettingsPathOf(RealPath(path)), &text)) {
      std::vector<FeedEntry> feeds = SettingsFeeds(ParseSettings(text));
      for (size_t k = 0; k < feeds.size() && feed == 0; k++)
        if (OneLine(feeds[k].name) == shown.feed) feed = static_cast<int>(k + 1);
    }
  }
  session.module = path;
  if (feed > 0 || options.all) {
    int made = MakeOneRunCopy(path, feed, &session);
    if (made != 0) return made;
  }
  TickerModule module;
  int opened = TickerModuleOpen(session.module, &module, &error);
#ifndef _WIN32
  // Loaded: the copy's file is no longer needed (its settings file is, at every look).
  if (!session.oneRun.module.empty()) RemoveCopyFile(session.oneRun.module);
#endif
  if (opened == 1) {
    fprintf(stderr, "rdfticker-host: cannot load module %s: %s\n", path.c_str(), error.c_str());
    EndSession(&session);
    return 1;
  }
  if (opened != 0) {
    fprintf(stderr, "rdfticker-host: %s is not a ticker module: %s\n", path.c_str(), error.c_str());
    EndSession(&session);
    return 1;
  }
  int result = options.watch                ? RunWatch(module, options, session.recordKey)
               : options.openNumber > 0 ? RunOpenNumber(module, options.openNumber)
                                        : RunOnce(module, options, session);
  if (!options.watch && options.openNumber <= 0) LetBackgroundDownloadsEnd(module);
  TickerModuleClose(&module);
  EndSession(&session);
  return result;
}

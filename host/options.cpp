// The host's command line: the table of its options, what each sets, which go together, and
// the help made from the table.
#include "host/options.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "host/headline_words.h"
#include "host/host.h"
#include "host/render.h"

// What one parse has seen so far.
struct ParseState {
  // Borrowed from the caller of ParseOptions and written as each option is applied, so after a
  // failed parse it may hold part of the command line.
  Options* options;         // what the options set
  bool modeChosen = false;  // an option chose the mode
  // Only noted here; ParseOptions reports it once every argument has been applied.
  bool modesClash = false;  // two options chose different modes
  // Filled before the option's apply function runs, since OnNew reads it there.
  std::vector<std::string> rest;  // the arguments after an option of kValueRest
};

namespace {

// Written by hand, unlike the list of options below it in the help: a new row of kOptions does not
// show up here by itself.
const char kSynopsis[] =
    "usage: rdfticker-host [--module PATH] [--config FILE] [--once | --watch | --status | --open [N]]\n"
    "                      [options]\n"
    "       rdfticker-host --init [--config FILE]\n"
    "       rdfticker-host [--module PATH] [--config FILE] --import-opml FILE | --export-opml\n"
    "       rdfticker-host [--module PATH] [--config FILE] --add ADDRESS [--name NAME] [--pick N] [--force]\n"
    "       rdfticker-host [--module PATH] [--config FILE] [--feed N]\n"
    "                      --pause | --resume | --toggle-pause | --next | --previous\n"
    "\n"
    "Shows what a news-ticker module answers: the current feed's name, its headlines and\n"
    "the path of its picture.\n"
    "\n";

// Shared by HelpText and, through ExitCodesText, the man page, which joins these lines into one
// paragraph.
const char kExitCodes[] =
    "Exit codes: 0 done (the module's own messages included), 1 the module could not be\n"
    "loaded, a file could not be read or written, or --add found no feed or could not\n"
    "download it, 2 bad usage, 3 --open found nothing to open or the opener failed, or\n"
    "--pause, --resume, --toggle-pause, --next or --previous found no --watch running.\n";

// Bounds --count and --open. Their messages spell the number out, so a change here has to be made
// there too.
const int kMaxCount = 1000;
// Bounds --max-width and --scroll, whose messages spell it out; small enough for the casts to int.
const long kMaxWidth = 10000;
// 365 days, 31536000 seconds: the upper limit of every option that takes seconds.
const double kMaxSeconds = 86400.0 * 365;
const size_t kHelpColumn = 19;  // where the help of an option starts
const size_t kHelpWidth = 96;   // the help's lines are cut to this many columns

// The number must end where text ends: "5x" stops at the x and is refused, and "" is refused
// because strtol moves nowhere. A number too large for long comes back as the largest or smallest
// long, which lies outside the ranges asked for here. *value is left alone on failure, so a
// default in it survives.
bool ParseInteger(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  long parsed = strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Takes what strtod takes, so "0.25" and "1e3" pass. The test is written !(parsed > 0) rather than
// parsed <= 0 because a NaN fails every comparison and would slip through the latter; an infinity
// is stopped by kMaxSeconds. *value is left alone on failure.
bool ParseSeconds(const char* text, double* value) {
  char* end = nullptr;
  double parsed = strtod(text, &end);
  if (end == text || *end != '\0' || !(parsed > 0) || parsed > kMaxSeconds) return false;
  *value = parsed;
  return true;
}

// Sets *error and returns the code of bad usage.
int Usage(std::string* error, const std::string& why) {
  *error = why;
  // Any code but 0 from an apply function ends ParseOptions, which returns it unchanged.
  return 2;
}

// An option that chooses the mode.
int Choose(ParseState* state, RunMode mode) {
  // modeChosen is needed because the mode holds a value before any option is read, and that value
  // must not count as a choice. With "--watch --status" the second call finds kModeWatch chosen
  // and notes the clash; "--watch --watch" is no clash.
  if (state->modeChosen && state->options->mode != mode) state->modesClash = true;
  state->modeChosen = true;
  state->options->mode = mode;
  return 0;
}

// The code 1 is no error: it ends the parse on the spot, so arguments after --help are not looked
// at and the checks on combinations do not run. A bad argument before it is still reported first.
int Help(const std::string*, ParseState*, std::string*) { return 1; }

// For a row of kValueRequired, given is not null when this runs, but it may be empty, as after
// "--module=" or an empty argument from the shell.
int Module(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (value.empty()) return Usage(error, "--module needs a path");
  state->options->module = value;
  return 0;
}

int Config(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (value.empty()) return Usage(error, "--config needs a file");
  state->options->config = value;
  return 0;
}

// The functions that only choose a mode ignore given, which is null for their kValueNone rows, and
// return the 0 of Choose.
int Init(const std::string*, ParseState* state, std::string*) { return Choose(state, kModeInit); }
int Once(const std::string*, ParseState* state, std::string*) { return Choose(state, kModeOnce); }
int Watch(const std::string*, ParseState* state, std::string*) { return Choose(state, kModeWatch); }
int Status(const std::string*, ParseState* state, std::string*) {
  return Choose(state, kModeStatus);
}
int Version(const std::string*, ParseState* state, std::string*) {
  return Choose(state, kModeVersion);
}
int ExportOpml(const std::string*, ParseState* state, std::string*) {
  return Choose(state, kModeExportOpml);
}
int Pause(const std::string*, ParseState* state, std::string*) { return Choose(state, kModePause); }
int Resume(const std::string*, ParseState* state, std::string*) {
  return Choose(state, kModeResume);
}
int TogglePause(const std::string*, ParseState* state, std::string*) {
  return Choose(state, kModeTogglePause);
}
int Next(const std::string*, ParseState* state, std::string*) { return Choose(state, kModeNext); }
int Previous(const std::string*, ParseState* state, std::string*) {
  return Choose(state, kModePrevious);
}

// The file is stored apart from the mode, so both have to be set; an empty name is refused before
// the mode changes.
int ImportOpml(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (value.empty()) return Usage(error, "--import-opml needs a file");
  state->options->importOpml = value;
  return Choose(state, kModeImportOpml);
}

int Add(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (value.empty()) return Usage(error, "--add needs an address");
  state->options->add = value;
  return Choose(state, kModeAdd);
}

// The one function here whose value may be missing: given is null for a plain --open, and
// openNumber then keeps the value it had before the parse. The mode is chosen first so that both
// forms set it.
int Open(const std::string* given, ParseState* state, std::string* error) {
  Choose(state, kModeOpen);
  long number = 0;
  if (given == nullptr) return 0;
  if (!ParseInteger(given->c_str(), 1, kMaxCount, &number))
    return Usage(error, "--open wants a headline number from 1 to 1000, not \"" + *given + "\"");
  state->options->openNumber = static_cast<int>(number);
  return 0;
}

int Count(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  long number = 0;
  if (!ParseInteger(value.c_str(), 1, kMaxCount, &number))
    return Usage(error, "--count wants a whole number from 1 to 1000, not \"" + value + "\"");
  state->options->count = static_cast<int>(number);
  return 0;
}

// The upper limit of 1000000 keeps the cast to int exact.
int Feed(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  long number = 0;
  if (!ParseInteger(value.c_str(), 1, 1000000, &number))
    return Usage(error, "--feed wants a feed number from 1, not \"" + value + "\"");
  state->options->feed = static_cast<int>(number);
  return 0;
}

int All(const std::string*, ParseState* state, std::string*) {
  state->options->all = true;
  return 0;
}

int NoPicture(const std::string*, ParseState* state, std::string*) {
  state->options->noPicture = true;
  return 0;
}

int Clicks(const std::string*, ParseState* state, std::string*) {
  state->options->clicks = true;
  return 0;
}

int Force(const std::string*, ParseState* state, std::string*) {
  state->options->force = true;
  return 0;
}

// The name is tested and stored in its OneLine form, so a name that OneLine leaves empty is
// refused as well. A '|' is refused here, whereas names from an OPML file have it written as '/'.
int Name(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (OneLine(value).empty() || value.find('|') != std::string::npos)
    return Usage(error, "--name wants a name without '|'");
  state->options->name = OneLine(value);
  return 0;
}

int Pick(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  long number = 0;
  if (!ParseInteger(value.c_str(), 1, 1000, &number))
    return Usage(error, "--pick wants a number from 1 to 1000, not \"" + value + "\"");
  state->options->pick = static_cast<int>(number);
  return 0;
}

// ParseSeconds writes straight into the option, which works because it stores nothing when it
// fails.
int Interval(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (!ParseSeconds(value.c_str(), &state->options->interval))
    return Usage(error, "--interval wants a number of seconds above 0, not \"" + value + "\"");
  return 0;
}

int Links(const std::string*, ParseState* state, std::string*) {
  state->options->render.links = true;
  return 0;
}

// The names in the message come from the same list of formats that the help uses, so a new format
// needs no change here.
int Format(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (!ParseOutputFormat(value, &state->options->render.format))
    return Usage(error, "--format wants " + OutputFormatNames() + ", not \"" + value + "\"");
  return 0;
}

// The text ends up inside conky's ${image ...}, where a brace would close the variable early, a
// '$' would start another one and a line break would split the line.
int ImageOptions(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (value.find_first_of("${}\n") != std::string::npos)
    return Usage(error, "--image-options wants conky's image options, without $, { or }");
  state->options->render.imageOptions = value;
  return 0;
}

// Sets the same field as --format and is no mode, so the two do not clash: the later one wins, and
// "--json --format conky" prints for conky.
int Json(const std::string*, ParseState* state, std::string*) {
  state->options->render.format = kFormatJson;
  return 0;
}

int MaxWidth(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  long number = 0;
  if (!ParseInteger(value.c_str(), 1, kMaxWidth, &number))
    return Usage(error, "--max-width wants a whole number from 1 to 10000, not \"" + value + "\"");
  state->options->render.maxWidth = static_cast<int>(number);
  return 0;
}

// maxLines is itself a long, so it is filled directly without the cast the int options need. The
// limit of 1000000000 fits a long of 32 bits too.
int MaxLines(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (!ParseInteger(value.c_str(), 1, 1000000000L, &state->options->maxLines))
    return Usage(error, "--max-lines wants a whole number above 0, not \"" + value + "\"");
  return 0;
}

int MaxSeconds(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (!ParseSeconds(value.c_str(), &state->options->maxSeconds))
    return Usage(error, "--max-seconds wants a number of seconds above 0, not \"" + value + "\"");
  return 0;
}

// The mark goes into a line of output, which a line break would cut in two. An empty mark is
// accepted.
int NewMark(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  if (value.find_first_of("\n\r") != std::string::npos)
    return Usage(error, "--new-mark wants a text of one line");
  state->options->newMark = value;
  return 0;
}

// The command and its arguments stay separate strings, so an argument with spaces remains one
// argument. "--on-new notify-send -u low" gives the three entries notify-send, -u and low.
int OnNew(const std::string* given, ParseState* state, std::string* error) {
  if (given->empty()) return Usage(error, "--on-new needs a command");
  state->options->onNew.assign(1, *given);
  state->options->onNew.insert(state->options->onNew.end(), state->rest.begin(), state->rest.end());
  return 0;
}

int OnNewLimit(const std::string* given, ParseState* state, std::string* error) {
  const std::string& value = *given;
  long number = 0;
  if (!ParseInteger(value.c_str(), 1, 600, &number))
    return Usage(error, "--on-new-limit wants a whole number from 1 to 600, not \"" + value + "\"");
  state->options->onNewPerMinute = static_cast<int>(number);
  return 0;
}

// CheckLayout is handed error itself, so its failure returns 2 without going through Usage. Line
// breaks are refused here because each headline is printed as one line.
int Template(const std::string* given, ParseState* state, std::string* error) {
  if (!CheckLayout(*given, error)) return 2;
  if (given->find_first_of("\r\n") != std::string::npos)
    return Usage(error, "--template makes one line: no line breaks");
  state->options->render.layout = *given;
  return 0;
}

// The reason is collected in why first so that the message can begin with the option's name;
// HighlightWords does the same.
int HideWords(const std::string* given, ParseState* state, std::string* error) {
  std::string why;
  if (!AddWordEntries(*given, &state->options->words.hide, &why))
    return Usage(error, "--hide-words: " + why);
  return 0;
}

int HighlightWords(const std::string* given, ParseState* state, std::string* error) {
  std::string why;
  if (!AddWordEntries(*given, &state->options->words.highlight, &why))
    return Usage(error, "--highlight-words: " + why);
  return 0;
}

// The limit of 32 counts bytes, not characters: ten characters of three bytes each make 30 and
// pass, eleven make 33 and are refused. An empty mark is accepted.
int HighlightMark(const std::string* given, ParseState* state, std::string* error) {
  if (given->size() > 32 || given->find_first_of("\r\n\t") != std::string::npos)
    return Usage(error, "--highlight-mark wants a short text on one line");
  state->options->render.highlightMark = *given;
  return 0;
}

// The window's width is kept apart from maxWidth, so giving --scroll does not change --max-width.
int Scroll(const std::string* given, ParseState* state, std::string* error) {
  long number = 0;
  if (!ParseInteger(given->c_str(), 1, kMaxWidth, &number))
    return Usage(error, "--scroll wants a whole number of columns from 1 to 10000, not \"" + *given + "\"");
  state->options->render.scroll = static_cast<int>(number);
  return 0;
}

int ScrollRate(const std::string* given, ParseState* state, std::string* error) {
  if (!ParseSeconds(given->c_str(), &state->options->scrollRate))
    return Usage(error, "--scroll-rate wants a number of seconds above 0, not \"" + *given + "\"");
  return 0;
}

// Sets of modes for the rows below, one bit a mode. ParseOptions tests them against the mode that
// stands after the last argument, so "--name X --add A" is as good as the other order.
const unsigned kAddOnly = ModeBit(kModeAdd);
const unsigned kNotStatus = kEveryMode & ~ModeBit(kModeStatus);
const unsigned kWatchOnly = ModeBit(kModeWatch);
// For --all, which has no meaning where a single feed or headline is shown.
const unsigned kNotShown = kEveryMode & ~(ModeBit(kModeWatch) | ModeBit(kModeStatus) | ModeBit(kModeOpen));

// The rows' order is that of the help, the man page and the completions. A mode of -1 means the
// option chooses none. A row limited to some modes, or excluding another, needs a misplaced text,
// because ParseOptions builds its message from it, and what it excludes must be the name of a row
// here. An unlisted row is left out of --help but still appears in the man page and completions.
// Line breaks in a help text start new lines in --help and become spaces elsewhere.
const OptionRow kOptions[] = {
    {"--module", nullptr, "PATH", kValueRequired, kKindFile, -1, kEveryMode, nullptr, nullptr, true,
     "the module to load (default: the user's copy, else the installed one)", Module},
    {"--config", nullptr, "FILE", kValueRequired, kKindFile, -1, kEveryMode, nullptr, nullptr, true,
     "run the module with the settings file FILE (default:\n"
     "~/.config/rdfticker/rdfticker.ini when it exists and no --module is named)", Config},
    {"--init", nullptr, nullptr, kValueNone, kKindNone, kModeInit, kEveryMode, nullptr, nullptr, true,
     "write a starter settings file to ~/.config/rdfticker/rdfticker.ini (or FILE)", Init},
    {"--once", nullptr, nullptr, kValueNone, kKindNone, kModeOnce, kEveryMode, nullptr, nullptr, true,
     "print the feed's name, headlines 1..N and the picture, then exit (default)", Once},
    {"--watch", nullptr, nullptr, kValueNone, kKindNone, kModeWatch, kEveryMode, nullptr, nullptr, true,
     "poll the module and print a line whenever what it shows changes", Watch},
    {"--count", nullptr, "N", kValueRequired, kKindText, -1, kEveryMode, nullptr, nullptr, true,
     "headlines to show, 1..1000 (default 5); --watch cycles through them", Count},
    {"--feed", nullptr, "N", kValueRequired, kKindText, -1, kNotStatus, nullptr,
     "--feed is for --once, --watch and --open", true,
     "show feed N of the list only (--once, --watch, --open)", Feed},
    {"--all", nullptr, nullptr, kValueNone, kKindNone, -1, kNotShown, "--feed",
     "--all is for --once, without --feed", true,
     "with --once, every feed of the list, one after the other", All},
    {"--no-picture", nullptr, nullptr, kValueNone, kKindNone, -1, kEveryMode, nullptr, nullptr, true,
     "with --once, leave the picture out (and do not fetch it)", NoPicture},
    {"--clicks", nullptr, nullptr, kValueNone, kKindNone, -1, kEveryMode, nullptr, nullptr, true,
     "with --watch, read click events (i3blocks 1.5's JSON lines) on standard\n"
     "input: on this block ($BLOCK_NAME) button 1 opens the headline shown,\n"
     "button 2 pauses or resumes, the wheel (4, 5) steps back and on", Clicks},
    {"--import-opml", nullptr, "F", kValueRequired, kKindFile, kModeImportOpml, kEveryMode, nullptr,
     nullptr, true, "add the feeds of the OPML file F that the settings do not list yet", ImportOpml},
    {"--export-opml", nullptr, nullptr, kValueNone, kKindNone, kModeExportOpml, kEveryMode, nullptr,
     nullptr, true, "write the settings' feed list as an OPML 2.0 document", ExportOpml},
    {"--add", nullptr, "ADDRESS", kValueRequired, kKindText, kModeAdd, kEveryMode, nullptr, nullptr,
     true,
     "add the feed at ADDRESS, or the first feed the page at ADDRESS names\n"
     "(--pick N: the N-th), named by its title (--name NAME: so)", Add},
    {"--name", nullptr, "NAME", kValueRequired, kKindText, -1, kAddOnly, nullptr,
     "--name and --pick go with --add", false,
     "with --add, the name to list the feed under instead of its title", Name},
    {"--pick", nullptr, "N", kValueRequired, kKindText, -1, kAddOnly, nullptr,
     "--name and --pick go with --add", false,
     "with --add, the N-th feed the page names instead of the first", Pick},
    {"--force", nullptr, nullptr, kValueNone, kKindNone, -1, kAddOnly, nullptr,
     "--force goes with --add", false,
     "with --add, add the feed even when it cannot be downloaded or is no feed", Force},
    {"--interval", nullptr, "S", kValueRequired, kKindText, -1, kEveryMode, nullptr, nullptr, true,
     "seconds each headline shows in --watch (default 5; fractions allowed)", Interval},
    {"--links", nullptr, nullptr, kValueNone, kKindNone, -1, kEveryMode, nullptr, nullptr, true,
     "print each headline's link after it, in angle brackets", Links},
    {"--format", nullptr, "F", kValueRequired, kKindFormat, -1, kEveryMode, nullptr, nullptr, true,
     "escape for the reader: @formats@\n"
     "(for its execpi: the picture as ${image}, after its path the text of\n"
     "--image-options TEXT, such as \"-p 0,70 -s 64x64\")", Format},
    {"--image-options", nullptr, "TEXT", kValueRequired, kKindText, -1, kEveryMode, nullptr, nullptr,
     false, "with --format conky, what follows the picture's path in its ${image}", ImageOptions},
    {"--json", nullptr, nullptr, kValueNone, kKindNone, -1, kEveryMode, nullptr, nullptr, true,
     "the same as --format json", Json},
    {"--max-width", nullptr, "N", kValueRequired, kKindText, -1, kEveryMode, nullptr, nullptr, true,
     "cut each shown line to N terminal columns, ending in an ellipsis", MaxWidth},
    {"--template", nullptr, "TEXT", kValueRequired, kKindText, -1, kEveryMode, nullptr, nullptr, true,
     "make each headline's line of TEXT: {feed}, {title}, {link}, {age} and\n"
     "{mark} become the headline's, each escaped for the reader, the rest is\n"
     "kept as it is (the reader's own colours); {{ and }} are braces", Template},
    {"--hide-words", nullptr, "LIST", kValueRequired, kKindText, -1, kEveryMode, nullptr, nullptr,
     true,
     "leave out headlines holding one of the comma-separated words or phrases\n"
     "(whole words, any case)", HideWords},
    {"--highlight-words", nullptr, "LIST", kValueRequired, kKindText, -1, kEveryMode, nullptr,
     nullptr, true,
     "highlight headlines holding one of the words or phrases: JSON class\n"
     "highlight, and --highlight-mark TEXT (default \"* \") before the title", HighlightWords},
    {"--highlight-mark", nullptr, "TEXT", kValueRequired, kKindText, -1, kEveryMode, nullptr, nullptr,
     false, "what goes before a highlighted title (and {mark} of --template)", HighlightMark},
    {"--scroll", nullptr, "N", kValueRequired, kKindText, -1, ModeBit(kModeWatch), nullptr,
     "--scroll is for --watch", true,
     "in --watch, show an N-column window that moves along the headline one\n"
     "column each --scroll-rate S seconds (default 0.25), resting half of\n"
     "--interval at each end", Scroll},
    {"--scroll-rate", nullptr, "S", kValueRequired, kKindText, -1, ModeBit(kModeWatch), nullptr,
     "--scroll is for --watch", false, "with --scroll, seconds the window takes for a column",
     ScrollRate},
    {"--max-lines", nullptr, "N", kValueRequired, kKindText, -1, kEveryMode, nullptr, nullptr, true,
     "in --watch, stop after printing N lines", MaxLines},
    {"--max-seconds", nullptr, "S", kValueRequired, kKindText, -1, kEveryMode, nullptr, nullptr, true,
     "in --watch, stop after S seconds", MaxSeconds},
    {"--new-mark", nullptr, "TEXT", kValueRequired, kKindText, -1, kWatchOnly, nullptr,
     "--new-mark, --on-new and --on-new-limit go with --watch", true,
     "in --watch, put TEXT before a headline not shown before (waybar's JSON\n"
     "gets the class \"new\" instead)", NewMark},
    {"--on-new-limit", nullptr, "N", kValueRequired, kKindText, -1, kWatchOnly, nullptr,
     "--new-mark, --on-new and --on-new-limit go with --watch", true,
     "start --on-new's command at most N times a minute (1..600, default 6)", OnNewLimit},
    {"--on-new", nullptr, "CMD...", kValueRest, kKindText, -1, kWatchOnly, nullptr,
     "--new-mark, --on-new and --on-new-limit go with --watch", true,
     "in --watch, run CMD with its arguments and the feed's name, the title and\n"
     "the link of a headline not shown before (no shell; must come last)", OnNew},
    {"--status", nullptr, nullptr, kValueNone, kKindNone, kModeStatus, kEveryMode, nullptr, nullptr,
     true,
     "say which module and settings file are used, the options as the\n"
     "module reads them and each feed's cached copy; downloads nothing", Status},
    {"--open", nullptr, "[N]", kValueOptional, kKindText, kModeOpen, kEveryMode, nullptr, nullptr, true,
     "open the link of the headline a --watch of the same module shows (or\n"
     "showed last), or of headline N of the current feed, with the desktop's\n"
     "opener; only http and https links are opened", Open},
    {"--pause", nullptr, nullptr, kValueNone, kKindNone, kModePause, kEveryMode, nullptr, nullptr,
     true,
     "make the --watch of the same module, settings and --feed keep showing its\n"
     "headline, marked paused, until --resume", Pause},
    {"--resume", nullptr, nullptr, kValueNone, kKindNone, kModeResume, kEveryMode, nullptr, nullptr,
     true, "let a paused --watch go on", Resume},
    {"--toggle-pause", nullptr, nullptr, kValueNone, kKindNone, kModeTogglePause, kEveryMode, nullptr,
     nullptr, true, "pause a --watch that goes on, resume a paused one (for one button)",
     TogglePause},
    {"--next", nullptr, nullptr, kValueNone, kKindNone, kModeNext, kEveryMode, nullptr, nullptr, true,
     "make the --watch show the next headline at once", Next},
    {"--previous", nullptr, nullptr, kValueNone, kKindNone, kModePrevious, kEveryMode, nullptr,
     nullptr, true, "make the --watch step back to the headline shown before it", Previous},
    {"--version", nullptr, nullptr, kValueNone, kKindNone, kModeVersion, kEveryMode, nullptr, nullptr,
     true, "print the host's version and that of the module it would load", Version},
    {"--help", "-h", nullptr, kValueNone, kKindNone, -1, kEveryMode, nullptr, nullptr, true,
     "print this help", Help},
};
// Also the size of the vector of given options in ParseOptions, which is indexed by a row's place
// in the table.
const size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

// The row of arg (a name or a short name); nullptr for none.
const OptionRow* RowOf(const std::string& arg) {
  // Names must match in full; no abbreviation is taken. The pointer leads into kOptions itself, so
  // subtracting kOptions from it gives the row's index.
  for (const OptionRow& row : kOptions)
    if (arg == row.name || (row.shortName != nullptr && arg == row.shortName)) return &row;
  return nullptr;
}

// The formats for --help: each with its reader in brackets where the name does not say it.
std::string FormatList() {
  size_t count = 0;
  const OutputFormatRow* rows = OutputFormatRows(&count);
  std::string list;
  for (size_t i = 0; i < count; i++) {
    // The first name gets no separator, which is tested first so that a single format would not
    // start with " or ". Three formats come out as "a, b or c".
    list += i == 0 ? "" : i + 1 == count ? " or " : ", ";
    list += rows[i].name;
    if (rows[i].reader != nullptr) list += std::string(" (") + rows[i].reader + ")";
  }
  return list;
}

// text as lines that start at column indent and end by column width, cut at spaces.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
  // The first line gets no indent of its own: the caller has already written up to that column.
  std::string out;
  size_t column = indent;
  size_t start = 0;
  // The <= lets an empty text or one ending in a space yield a last empty word; after the last
  // word start is size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    // The 1 is the space before the word. With width 96 and column 90 a word of 5 still fits,
    // since 90 + 1 + 5 is 96, while one of 6 moves down. A word is not moved when its line is
    // still empty, so one longer than a whole line stands alone and sticks out instead of leaving
    // a blank line.
    if (column > indent && column + 1 + word.size() > width) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      column++;
    }
    out += word;
    column += word.size();
    start = end + 1;
  }
  return out;
}

}  // namespace

// The table is static, so the pointer stays good for the whole run and the caller frees nothing.
const OptionRow* OptionRows(size_t* count) {
  *count = kOptionCount;
  return kOptions;
}

// The formats are filled in on each call, so the help, the man page and the completions list the
// formats the host has. The 9 is the length of the marker, and only its first occurrence is
// replaced.
std::string OptionHelp(const OptionRow& row) {
  std::string help = row.help;
  size_t at = help.find("@formats@");
  if (at != std::string::npos) help.replace(at, 9, FormatList());
  return help;
}

std::string HelpText() {
  std::string text = kSynopsis;
  for (const OptionRow& row : kOptions) {
    // An option left out here is described in the help of a related one, as --scroll-rate is under
    // --scroll.
    if (!row.listed) continue;
    std::string label = std::string("  ") + row.name;
    if (row.argument != nullptr) label += std::string(" ") + row.argument;
    // Pads to column 19 but leaves at least two spaces. "  --count N" has 11 characters and gets
    // 8; "  --hide-words LIST" has 19 and gets 2, so its help starts further right. The test also
    // keeps the unsigned subtraction from wrapping round for labels longer than the column.
    label += std::string(label.size() + 2 > kHelpColumn ? 2 : kHelpColumn - label.size(), ' ');
    std::string help = OptionHelp(row);
    text += label;
    // Each line written in the help text is wrapped by itself, so the breaks chosen in the table
    // are kept.
    for (size_t start = 0; start < help.size();) {
      size_t end = help.find('\n', start);
      if (end == std::string::npos) end = help.size();
      // The first line follows the label; only later ones need the indent.
      if (start > 0) text += std::string(kHelpColumn, ' ');
      text += Wrapped(help.substr(start, end - start), kHelpColumn, kHelpWidth) + '\n';
      start = end + 1;
    }
  }
  return text + "\n" + kExitCodes;
}

std::string ExitCodesText() { return kExitCodes; }

// Returns 0 when the options are good, 1 when --help was met and 2 for bad usage with *error set.
// The arguments are applied one by one from left to right, a later value replacing an earlier one;
// what depends on several options together is checked only after the last, so their order does not
// matter for it.
int ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  ParseState state;
  state.options = options;
  std::vector<bool> given(kOptionCount, false);  // by row: the option was given
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    size_t equals = arg.find('=');
    // Only arguments starting with "--" are split, and at the first '=', so the value may hold
    // more of them: "--new-mark=a=b" gives the value "a=b".
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      hasValue = true;
    }
    const OptionRow* row = RowOf(arg);
    // An unknown argument counts as one without a value, so that it does not swallow the argument
    // after it.
    OptionValue takes = row != nullptr ? row->value : kValueNone;
    if (takes == kValueRequired && !hasValue) {
      if (i + 1 >= argc) return Usage(error, arg + " needs a value");
      // The next argument is taken whatever it looks like: "--count --watch" hands "--watch" to
      // Count, which refuses it. Moving i on keeps it from being read as an option again.
      value = argv[++i];
      hasValue = true;
    } else if (takes == kValueOptional && !hasValue && i + 1 < argc && argv[i + 1][0] >= '0' &&
               argv[i + 1][0] <= '9') {
      // Only the first character is tested: "--open 3" takes the 3, "--open --feed 2" leaves
      // --feed to the next round, and "--open 3x" takes "3x", which Open then refuses.
      value = argv[++i];  // the value is optional: the next argument when it is a number
      hasValue = true;
    } else if (takes == kValueRest) {
      if (!hasValue) {
        if (i + 1 >= argc) return Usage(error, arg + " needs a command");
        value = argv[++i];
        hasValue = true;
      }
      // i stands on the command, or on the option itself when the command came after '=', so what
      // follows i is the command's arguments in both cases. This must come before apply, which
      // reads rest.
      state.rest.assign(argv + i + 1, argv + argc);
      // argv[i] is no argument any more after this; the message below that reads it is reached
      // only for an unknown argument, and here the row is known.
      i = argc;  // every argument after it is the command's
    } else if (takes == kValueNone && hasValue) {
      return Usage(error, arg + " takes no value");
    }
    // Quotes the argument as typed; this test has to stand before the row is used.
    if (row == nullptr) return Usage(error, "unknown argument \"" + std::string(argv[i]) + "\"");
    // Null means no value was given, while "--module=" passes an empty one; Open relies on the
    // difference.
    int applied = row->apply(hasValue ? &value : nullptr, &state, error);
    if (applied != 0) return applied;
    given[static_cast<size_t>(row - kOptions)] = true;
  }
  // Waiting until here lets a --help or a bad value after the clash be answered first.
  if (state.modesClash) {
    std::string names;
    for (const OptionRow& row : kOptions)
      if (row.mode >= 0) names += std::string(names.empty() ? "" : ", ") + row.name;
    // Turns the last comma into a word, so the list reads "--init, --once, ... --previous and
    // --version". This relies on the table having at least two options that choose a mode.
    size_t last = names.rfind(", ");
    return Usage(error, names.replace(last, 2, " and ") + " exclude each other");
  }
  // Goes by the table's order, so of several misplaced options the one listed first is reported,
  // not the one typed first.
  for (size_t k = 0; k < kOptionCount; k++) {
    const OptionRow& row = kOptions[k];
    if (!given[k]) continue;
    // One side is enough: --all names --feed as excluded, and the pair is caught whichever was
    // typed first. The null test keeps RowOf from being asked for a row that excludes nothing.
    bool excluded = row.excludes != nullptr && given[static_cast<size_t>(RowOf(row.excludes) - kOptions)];
    // With "--status --feed 2" the bit of kModeStatus is missing from the modes of --feed, and its
    // misplaced text becomes the error.
    if ((row.modes & ModeBit(options->mode)) == 0 || excluded) return Usage(error, row.misplaced);
  }
  return 0;
}

// The host's command line: what each option sets and which of them go together.
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/render.h"

extern const char kUsage[] =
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

namespace {

const long kMaxWidth = 10000;
const double kMaxSeconds = 86400.0 * 365;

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

}  // namespace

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

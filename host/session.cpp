// The module a run loads and how: the named or default module, a private copy of it for
// --config, a copy for one run for --feed and --all; and the answers every mode asks of it.
#include <cstdio>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/guarded_file.h"
#include "host/host.h"
#include "host/module_copy.h"
#include "host/render.h"
#include "host/settings_file.h"
#include "host/ticker_module.h"
#include "host/user_files.h"

std::string Number(int n) { return std::to_string(n); }

std::string HeadlineAnswer(const TickerModule& module, int n) {
  return TickerModuleCall(module.headline, Number(n).c_str());
}

// OneLine matters because a feed name may hold line breaks or a CDATA wrapper, and the output
// formats give the name one line.
std::string FeedAnswer(const TickerModule& module) {
  return OneLine(TickerModuleCall(module.title, ""));
}

bool Emit(const std::string& text, bool utf8) { return WriteOutput(text, utf8); }

std::string OneFeedSettings(const Session& session, const FeedEntry& feed) {
  std::string text = std::string("[") + kTickerOptions + "]\n";
  for (const std::string& line : session.base) text += line + "\n";
  return text + "NumStreams=1\n\n[" + kFeedList + "]\nfeed1=" + FeedValue(feed) + "\n";
}

// The one-run copy wins whatever path says. The linked copy is used only when path is exactly its
// module, and any other path is opened directly.
int OpenSessionModule(const Session& session, const std::string& path, TickerModule* module,
                      std::string* error) {
  if (!session.oneRun.module.empty()) return TickerModuleOpenCopy(session.oneRun, module, error);
  if (!session.linked.module.empty() && session.linked.module == path)
    return TickerModuleOpenCopy(session.linked, module, error);
  return TickerModuleOpen(path, module, error);
}

// Both removals go through session->oneRun, so they come before it is closed. The linked copy is
// only closed here; its files are not removed.
void EndSession(Session* session) {
  RemoveCopyFile(session->oneRun, session->oneRun.module);
  RemoveCopyFile(session->oneRun, session->oneRun.settings);
  CloseCopy(&session->oneRun);
  CloseCopy(&session->linked);
}

// Returns 0 on success, 1 when the settings cannot be read or the copy fails, and 2 when feed is
// beyond the list. session->module changes only once the copy exists.
int MakeOneRunCopy(const std::string& path, int feed, Session* session) {
  std::string settings = SettingsPathOf(RealPath(path));
  std::string text, why;
  if (ReadUserFile(settings, kSettingsFileLimit, &text, &why) != kUserFileRead) {
    fprintf(stderr, "rdfticker-host: cannot read the settings file %s\n",
            why.empty() ? settings.c_str() : why.c_str());
    return 1;
  }
  SettingsFile file = ParseSettings(text);
  session->feeds = SettingsFeeds(file);
  session->base = SectionLines(file, kTickerOptions, {"NumStreams"});
  // With two feeds listed, 3 stops here. A positive number also stops here when the list is empty,
  // so the empty case below is reached only when no feed was asked for.
  if (feed > static_cast<int>(session->feeds.size())) {
    fprintf(stderr, "rdfticker-host: --feed %d: %s lists %d feeds (NumStreams)\n", feed,
            settings.c_str(), static_cast<int>(session->feeds.size()));
    return 2;
  }
  // No feed to list: the module's own answer to the settings is what to show.
  if (session->feeds.empty()) return 0;
  std::string cache = CacheDirectory();
  // Set beforehand because an empty cache skips OneRunCopy, and the message below would have no
  // reason to print.
  why = "no cache place: HOME is not set to an absolute path";
  // A path without a separator works too: npos + 1 is 0, so the whole path is the name.
  // "/a/ticker.so" gives "ticker".
  std::string stem = path.substr(path.find_last_of("/\\") + 1);
  stem = stem.substr(0, stem.rfind('.'));
  // Feed numbers start at 1, so 3 is index 2; 0 takes the first feed.
  const FeedEntry& shown = session->feeds[feed > 0 ? feed - 1 : 0];
  // The linked copy's bytes when path is that copy: read through its checked directory.
  if (cache.empty() ||
      !OneRunCopy(path, session->linked, cache + kPathSeparator + "run", 2, stem,
                  OneFeedSettings(*session, shown), &session->oneRun, &why)) {
    fprintf(stderr, "rdfticker-host: cannot make a copy of the module for one feed: %s\n",
            why.c_str());
    return 1;
  }
  session->module = session->oneRun.module;
  return 0;
}

// On success *path names the linked copy's module; with no settings file to use, or on failure, it
// stays as it was.
int ChooseSettings(const Options& options, std::string* path, ModuleCopy* copy) {
  std::string config = options.config;
  if (config.empty() && options.module.empty()) {
    std::string place = ConfigDirectory();
    std::string text, why;
    // Absent, it is not used; there but not readable as a settings file, it is not ignored.
    if (!place.empty() && ReadUserFile(place + kPathSeparator + "rdfticker.ini", kSettingsFileLimit,
                                       &text, &why) != kUserFileAbsent)
      config = place + kPathSeparator + "rdfticker.ini";
  }
  if (config.empty()) return 0;
  std::string text, why;
  // The text is read only to learn whether it can be; LinkedCopy gets the file's path, not this
  // text.
  UserFileRead read = ReadUserFile(config, kSettingsFileLimit, &text, &why);
  if (read != kUserFileRead) {
    if (read == kUserFileAbsent)
      fprintf(stderr, "rdfticker-host: cannot read the settings file %s: not there "
              "(rdfticker-host --init --config %s writes a starter one)\n", config.c_str(),
              config.c_str());
    else
      fprintf(stderr, "rdfticker-host: cannot read the settings file %s\n", why.c_str());
    return 1;
  }
  std::string cache = CacheDirectory();
  why = "no cache place: HOME is not set to an absolute path";
  std::string name = path->substr(path->find_last_of("/\\") + 1);
  name = name.substr(0, name.rfind('.'));
  if (cache.empty() ||
      !LinkedCopy(*path, cache + kPathSeparator + "config" + kPathSeparator + NameFor(RealPath(config)),
                  3, name, config, copy, &why)) {
    fprintf(stderr, "rdfticker-host: cannot run the module with %s: %s\n", config.c_str(),
            why.c_str());
    return 1;
  }
  *path = copy->module;
  return 0;
}

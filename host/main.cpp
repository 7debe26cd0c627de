// rdfticker-host: loads a ticker module the way its desktop host does, asks it for the current
// feed's name, headlines and picture, and prints them once or as they change, escaped for the
// program that reads them (a terminal or conky, waybar, polybar, tmux, i3blocks, lemonbar).
#include <cstdio>
#include <string>

#include "host/control.h"
#include "host/guarded_file.h"
#include "host/host.h"
#include "host/options.h"
#include "host/module_copy.h"
#include "host/open_link.h"
#include "host/render.h"
#include "host/settings_file.h"
#include "host/status.h"
#include "host/ticker_module.h"
#include "host/user_files.h"

int main(int argc, char** argv) {
  Options options;
#ifdef _WIN32
  options.render.codePage = true;  // the console shows the ANSI code page the module answers in
#endif
  std::string error;
  int parsed = ParseOptions(argc, argv, &options, &error);
  if (parsed == 1) {
    fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (parsed == 2) {
    fprintf(stderr, "rdfticker-host: %s (rdfticker-host --help lists the options)\n", error.c_str());
    return 2;
  }

  if (options.mode == kModeInit) return RunInit(options);
  Session session;
  std::string path = options.module;
  if (path.empty()) path = DefaultModulePath();
  if (options.mode == kModeVersion) return RunVersion(path);
  int chosen = path.empty() ? 0 : ChooseSettings(options, &path, &session.linked);
  if (chosen != 0) return chosen;
  if (options.mode == kModeStatus) return RunStatus(options, path, session);
  if ((options.mode == kModeImportOpml || options.mode == kModeExportOpml ||
       options.mode == kModeAdd) && !path.empty()) {
    std::string settings = SettingsPathOf(RealPath(path));
    // Through a linked copy the file written is the user's own: name that one, not the link.
    std::string shown = session.linked.module.empty() ? ""
                        : !options.config.empty() ? options.config
                        : ConfigDirectory() + kPathSeparator + "rdfticker.ini";
    if (options.mode == kModeAdd) return RunAdd(settings, options, shown);
    return options.mode == kModeExportOpml ? RunExportOpml(settings, shown)
                                           : RunImportOpml(settings, options.importOpml, shown);
  }
  session.recordKey = path + (options.feed > 0 ? "\nfeed " + Number(options.feed) : "");
  if (options.mode == kModeOpen && options.openNumber == 0 && !path.empty())
    return RunOpenShown(path, session.recordKey);
  ControlCommand command = ControlOfMode(options.mode);
  if (command != kControlNone && !path.empty()) return RunControl(path, session.recordKey, command);
  if (path.empty()) {
    fputs("rdfticker-host: no ticker module found; looked for:\n", stderr);
    for (const std::string& place : DefaultModuleCandidates()) fprintf(stderr, "  %s\n", place.c_str());
    fputs("name one with --module PATH\n", stderr);
    return 1;
  }
  int feed = options.feed;
  if (options.mode == kModeOpen && feed == 0) {
    // "The current feed" is the one the watch shows, when a watch ran; else the first.
    ShownHeadline shown;
    std::string why;
    SettingsFile settings;
    std::string text;
    if (ReadShown(path, &shown, &why) &&
        ReadUserFile(SettingsPathOf(RealPath(path)), kSettingsFileLimit, &text, &why) == kUserFileRead) {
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
  int opened = OpenSessionModule(session, session.module, &module, &error);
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
  bool watch = options.mode == kModeWatch;
  int result = watch                    ? RunWatch(&module, options, &session, SettingsPathOf(RealPath(path)))
               : options.openNumber > 0 ? RunOpenNumber(module, options.openNumber)
                                        : RunOnce(module, options, session);
  if (!watch && options.openNumber <= 0) LetBackgroundDownloadsEnd(module);
  TickerModuleClose(&module);
  EndSession(&session);
  return result;
}

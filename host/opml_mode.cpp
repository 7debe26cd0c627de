// --import-opml and --export-opml: the settings' feed list read from and written as OPML.
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#ifdef RDFTICKER_HOST_FEED_FILES
#include "host/opml.h"
#endif
#include "host/settings_file.h"
#include "host/user_files.h"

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

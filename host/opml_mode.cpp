// --import-opml and --export-opml: the settings' feed list read from and written as OPML.
#include <cstdio>
#include <string>
#include <vector>

#include "host/guarded_file.h"
#include "host/host.h"
#ifdef RDFTICKER_HOST_FEED_FILES
#include "host/opml.h"
#endif
#include "host/settings_file.h"
#include "host/user_files.h"

// The settings text is parsed and turned into OPML in one expression, so nothing is emitted unless
// the whole file was read. Both ways of failing return 1, the code --help gives for a file that
// could not be read.
int RunExportOpml(const std::string& settings, const std::string& shown) {
  std::string text, why;
  // An empty why beside a result other than kUserFileRead is reported as a file that is not there.
  if (ReadUserFile(settings, kSettingsFileLimit, &text, &why) != kUserFileRead) {
    fprintf(stderr, "rdfticker-host: cannot read the settings file %s\n",
            InUsersTerms(why.empty() ? settings + ": not there" : why, settings, shown).c_str());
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

// The OPML file is read and parsed to its end before the settings are touched, so a document
// broken in its last line adds no feed at all.
int RunImportOpml(const std::string& settings, const std::string& opmlFile,
                  const std::string& shown) {
  std::string opml, why;
  if (ReadUserFile(opmlFile, kOpmlFileLimit, &opml, &why) != kUserFileRead) {
    fprintf(stderr, "rdfticker-host: cannot read %s; nothing was added\n",
            why.empty() ? (opmlFile + ": not there").c_str() : why.c_str());
    return 1;
  }
#ifdef RDFTICKER_HOST_FEED_FILES
  std::vector<FeedEntry> feeds;
  if (!ParseOpml(opml, &feeds, &why)) {
    fprintf(stderr, "rdfticker-host: %s: %s; nothing was added\n", opmlFile.c_str(), why.c_str());
    return 1;
  }
  // The exit code from here on is that of AddToSettings.
  return AddToSettings(settings, feeds, shown);
#else
  (void)settings;
  (void)shown;
  fputs("rdfticker-host: this build reads and writes no OPML\n", stderr);
  return 1;
#endif
}

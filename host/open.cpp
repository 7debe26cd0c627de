// --open: the link of the headline a --watch shows, or of headline N, handed to the desktop's
// opener; and the record through which the watch tells --open what it shows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/control.h"
#include "host/host.h"
#include "host/open_link.h"
#include "host/render.h"
#include "host/shown_record.h"
#include "host/ticker_module.h"
#include "host/user_files.h"

ShownPlace ShownPlaceOf(const std::string& recordKey, std::string* why) {
  ShownPlace place;
  place.directory = PrivateDirectory(why);
  place.name = ShownRecordName(recordKey);
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  place.runtime = !place.directory.empty() && runtime != nullptr && runtime[0] == '/' &&
                  place.directory == std::string(runtime) + kPathSeparator + "rdfticker";
  return place;
}

bool ReadShown(const std::string& recordKey, ShownHeadline* shown, std::string* why) {
  ShownPlace place = ShownPlaceOf(recordKey, why);
  if (place.directory.empty()) return false;
  // A running watch is asked for what it shows now and answers in the record, naming the
  // request; a watch that writes its record only when asked left it as it was before.
  std::string request = RandomName(), refused;
  bool asked = SendControl(place.directory, ControlName(recordKey), kControlShown, &refused,
                           request) == 0;
  Clock::time_point until = Clock::now() + kShownAnswerWait;
  // A watch rewrites the record in place: one caught half-written is read again.
  for (int attempt = 0;; attempt++) {
    std::string bytes, record, answer;
    int read = ReadPrivateFile(place.directory, place.name, &bytes, why);
    if (read < 0) return false;
    if (read == 0 && !asked) {
      why->clear();
      return false;
    }
    if (read > 0 && UnframeShownRecord(bytes, &record, &answer) && (!asked || answer == request)) {
      if (record.empty()) {  // the watch has shown no headline yet
        why->clear();
        return false;
      }
      if (ParseShownRecord(record, shown)) return true;
      break;
    }
    if (asked ? Clock::now() >= until : attempt >= 2) {
      if (asked) {
        *why = "the --watch showing it did not answer within " +
               Number(static_cast<int>(kShownAnswerWait.count() / 1000)) +
               " s (a download of its may hold it); try again";
        return false;
      }
      break;
    }
    if (asked) WaitUntil(Clock::now() + std::chrono::milliseconds(2), false);
  }
  *why = "the record of the shown headline is damaged";
  return false;
}

int OpenChecked(const std::string& link, const std::string& what, OpenerChildren* children) {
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
  if (!OpenLink(link, children, &why)) {
    fprintf(stderr, "rdfticker-host: could not open %s: %s\n", shown.c_str(), why.c_str());
    return 3;
  }
  return 0;
}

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

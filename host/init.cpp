// --init: a starter settings file where the user's settings are looked for.
#include <cstdio>
#include <string>

#include "host/guarded_file.h"
#include "host/host.h"
#include "host/user_files.h"

namespace {

// What --init writes: the example settings file the build carries.
const char kStarterSettings[] =
#include "example_settings.inc"
    ;

}  // namespace

// --init: the starter settings file, unless one is there.
int RunInit(const Options& options) {
  std::string target = options.config;
  if (target.empty()) {
    std::string place = ConfigDirectory();
    if (place.empty()) {
      fputs("rdfticker-host: no configuration place: HOME is not set to an absolute path\n", stderr);
      return 1;
    }
    MakeDirectories(place);
    target = place + kPathSeparator + "rdfticker.ini";
  }
  std::string why;
  int made = CreateUserFile(target, kStarterSettings, &why);
  if (made == 1) {
    fprintf(stderr, "rdfticker-host: %s is there already; it is left as it is\n", target.c_str());
    return 1;
  }
  if (made != 0) {
    fprintf(stderr, "rdfticker-host: cannot write %s\n", why.c_str());
    return 1;
  }
  printf("wrote %s: edit its [Feed List], then run rdfticker-host --once\n"
         "feeds on this machine, or no internet: set ProbeAddress= in it (its line says so)\n",
         target.c_str());
  return 0;
}

// rdfticker-host --status: what a user needs when the ticker shows a message. Which module is
// used and from where, the settings file it derives and the options as it reads them, each
// feed's address, cached copy and picture, the cache directory and the lock. It reads files
// only: no data function of the module is called, so nothing is downloaded.
#pragma once

#include <string>
#include <vector>

#include "host/ticker_module.h"

// How the module to report on was found.
struct StatusModule {
  std::string path;                     // the module file; empty when none was found
  bool named = false;                   // given with --module (else found in the default places)
  std::vector<std::string> candidates;  // the default places, in order
  int opened = -1;                      // TickerModuleOpen's result; -1 when not tried
  std::string error;                    // the loader's reason when it failed
  const TickerModule* module = nullptr; // the loaded module, or NULL
};

// The status report, lines ending in '\n'. Returns it in *report; the result is 0 when the
// module loaded, 1 when there is none or it could not be loaded.
int StatusReport(const StatusModule& found, std::string* report);

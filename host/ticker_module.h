// Loading a ticker module and learning its functions the way its host program does: init names
// the data functions, getparam says which of them take a parameter. The only file of the host
// that knows how the operating system loads a library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/module_copy.h"
#include "plugin/status_report.h"

// A data function of the module: one text parameter, a text answer owned by the module.
typedef const char* (*TickerFunction)(const char*);

// One data function that init listed.
struct TickerCall {
  TickerFunction function = nullptr;  // NULL when init did not list it or it is not exported
  bool takesNumber = false;           // getparam described a parameter for it
};

// A loaded module and the three data functions the host shows.
struct TickerModule {
  void* handle = nullptr;  // the loader's handle, NULL when nothing is loaded
  int file = -1;           // a copy's open file it was loaded through, kept while it is loaded
  TickerCall title;        // GetTitle
  TickerCall headline;     // GetHeadline
  TickerCall image;        // GetImage
  ReportStatusFunction report = nullptr;  // ReportStatus; NULL when the module has none
};

// Loads the module at path and discovers its functions. Returns 0 on success, 1 when the
// loader refused it, 2 when it loaded but is not a ticker module; *error says why on failure.
int TickerModuleOpen(const std::string& path, TickerModule* module, std::string* error);

// Loads the host's copy of the module: on POSIX the file is opened through the copy's checked
// directory handle (no link), must be a plain file of the user's own that nobody else may
// write, and is loaded through that open file (/proc/self/fd), never by its path; where /proc
// cannot show that file the copy is refused. The file stays open while the module is loaded:
// the module finds its own path (and its settings file beside it) through that name. Returns as TickerModuleOpen does, 1 for a refusal.
int TickerModuleOpenCopy(const ModuleCopy& copy, TickerModule* module, std::string* error);

// Unloads the module, which runs its unload work. No operation when nothing is loaded.
void TickerModuleClose(TickerModule* module);

// Calls a data function with parameter and copies its answer, which the module keeps only
// until its next call. An unlisted function answers the empty text.
std::string TickerModuleCall(const TickerCall& call, const char* parameter);

// The places where the host looks for a module when none is named, in order.
std::vector<std::string> DefaultModuleCandidates();

// The first default place holding a module, or the empty text when none does.
std::string DefaultModulePath();

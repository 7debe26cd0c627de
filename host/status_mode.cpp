// --status: which module and settings file a run uses and what the module reports of itself.
#include <string>

#include "host/host.h"
#include "host/status.h"
#include "host/ticker_module.h"
#include "host/user_files.h"

int RunStatus(const Options& options, const std::string& path, const Session& session) {
  StatusModule found;
  found.path = path;
  found.named = !options.module.empty();
  found.candidates = DefaultModuleCandidates();
  TickerModule module;
  if (!path.empty()) {
    found.opened = OpenSessionModule(session, path, &module, &found.error);
    if (found.opened == 2) found.error = "not a ticker module: " + found.error;
    if (found.opened == 0) found.module = &module;
  }
  std::string report;
  int result = StatusReport(found, &report);
  Emit(report);
  // The module's unload writes DownloadInterval back to its settings file (creating one that
  // is absent): the report ends the process without unloading it, so it writes nothing.
  if (module.handle != nullptr) LeaveWithoutUnloading(result);
  return result;
}

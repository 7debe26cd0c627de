// --status and --version: which module and settings file a run uses and what the module
// reports of itself.
#include <cstddef>
#include <string>

#include "host/host.h"
#include "host/status.h"
#include "host/ticker_module.h"
#include "host/user_files.h"

namespace {

// The version a module's report gives; empty when it gives none.
void OnModuleVersion(void* context, const StatusModuleFacts* facts) {
  if (facts->size >= offsetof(StatusModuleFacts, version) + sizeof(const char*) &&
      facts->version != nullptr)
    *static_cast<std::string*>(context) = facts->version;
}

void IgnoreFeed(void*, const StatusFeedFacts*) {}

}  // namespace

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

int RunVersion(const std::string& path) {
  std::string out = std::string("rdfticker-host ") + RDFTICKER_VERSION + "\n";
  if (path.empty()) {
    Emit(out + "module: none found (rdfticker-host --status says where it looked)\n");
    return 1;
  }
  TickerModule module;
  std::string error;
  int opened = TickerModuleOpen(path, &module, &error);
  std::string shown = VisibleText(path);
  int result = 1;
  if (opened == 1) {
    out += "module " + shown + ": cannot be loaded: " + VisibleText(error) + "\n";
  } else if (opened != 0) {
    out += "module " + shown + ": not a ticker module: " + VisibleText(error) + "\n";
  } else {
    std::string version;
    if (module.report != nullptr) {
      StatusSink sink;
      sink.size = sizeof sink;
      sink.context = &version;
      sink.feedsWanted = 0;
      sink.module = OnModuleVersion;
      sink.feed = IgnoreFeed;
      module.report(&sink);
    }
    out += "module " + shown + " " +
           (version.empty() ? std::string("(a build that tells no version)") : VisibleText(version)) +
           "\n";
    result = 0;
  }
  Emit(out);
  // As for --status: no unload, whose write-back would touch the settings file.
  if (module.handle != nullptr) LeaveWithoutUnloading(result);
  return result;
}

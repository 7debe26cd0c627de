// Helpers of the Windows suite: temporary folders, files with chosen times, the test program
// started again as a second process, a loopback HTTP server on a thread of the test process,
// and the built DLL loaded the way the host loads it.
#pragma once

#include <winsock2.h>  // before windows.h, which would bring the older socket header
#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

// A fresh folder under the system's temporary folder, removed with its contents at the end.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;
  std::string operator/(const std::string& name) const { return path + "\\" + name; }
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // empty when absent
bool FileExists(const std::string& path);
void SetLastWriteTime(const std::string& path, FileTime when);
FileTime LastWriteTime(const std::string& path);  // 0 when it cannot be read

// Runs this test program again as a child with the arguments after "--child"; see
// ChildMain. Returns the process handle (the caller closes it), NULL on failure.
HANDLE StartChild(const std::string& arguments);

// Runs commandLine to its end with its standard output captured in *output; answers its exit
// code, or -1 when it could not be started or did not end within a minute.
int RunProgram(const std::string& commandLine, std::string* output);

// The temporary files of the downloads of the target called name in folder (given with its
// trailing separator): its claim and its body, not those of its record; *bodyBegun (when not
// NULL) tells whether one holds bytes.
int DownloadPartFiles(const std::string& folder, const std::string& name, bool* bodyBegun);

// Waits for the child to end and closes its handle; answers its exit code, or -1.
int FinishChild(HANDLE child);

// The child roles, chosen by argv: "--child hold <lock> <ready event> <release event>
// release|abandon" takes the lock, sets the ready event, waits for the release event and
// then releases the lock or ends without releasing it; "--child try <lock>" answers 0 when the
// lock can be taken at once; "--child background <dll> <temp> return|wait" loads the DLL with
// TEMP set, makes one headline call and, once the claim and a begun body of World.rdf stand in
// the cache, returns 0
// without unloading it or waits to be terminated. Returns -1 when argv names no child role.
int ChildMain(int argc, char** argv);

// A child that holds the named lock until Finish (or until this object goes).
struct LockHolder {
  LockHolder(const std::string& lockName, bool abandon);
  ~LockHolder();
  bool ready = false;  // the child holds the lock
  int Finish();        // lets the child release (or abandon) the lock and end; its exit code
  HANDLE child = NULL;
  HANDLE readyEvent = NULL;
  HANDLE releaseEvent = NULL;
};

// Whether another process can take the named lock at once.
bool LockFreeForOthers(const std::string& lockName);

// An HTTP/1.1 server on 127.0.0.1 that answers each request path with the bytes scripted for it
// and then closes the connection; counts the requests per path. Paths with no script get 404.
class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const;

  // The whole response (status line, headers, body) sent for requests of path.
  void Serve(const std::string& path, const std::string& response);
  // Answers path only after stallMs, then sends its body a byte every dripMs (0: at once).
  void SlowDown(const std::string& path, int stallMs, int dripMs);
  int Requests(const std::string& path) const;
  std::string LastHead(const std::string& path) const;  // the latest request head for path

 private:
  void Loop();
  void Handle(SOCKET client);

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  volatile bool stopping_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> responses_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::pair<int, int>> slow_;
  std::map<std::string, std::string> heads_;
  std::thread thread_;
};

// A complete response with the given status and body, announcing its length.
std::string HttpResponse(int status, const std::string& body);

// A response announcing body's length but cut after sent bytes of it.
std::string HttpCutResponse(const std::string& body, size_t sent);

// A redirect to location.
std::string HttpRedirect(const std::string& location);

// An address on 127.0.0.1 where nothing listens, for as long as this lives: its port stays bound
// (never listening), so no other server of a parallel run can take it and connections to it are
// refused.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

  std::string Url() const { return url_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::string url_;
};

// A path from the build (a Unix path when built for Wine) as a path this program can open.
std::string WindowsPath(const std::string& built);

// The built DLL, as a path this program can open.
std::string BuiltDllPath();

// The DLL installed in a folder of its own with its settings file: dir\rdfticker.dll and
// dir\rdfticker.ini, and the cache parent dir\temp (created).
struct ModuleFolder {
  explicit ModuleFolder(const std::string& settings);
  TempFolder dir;
  std::string module;
  std::string settings;
  std::string temp;
  std::string cacheDir() const { return temp + "\\Tesselor.RDF.Ticker"; }
};

// The exports of a loaded DLL.
struct LoadedDll {
  HMODULE handle = NULL;
  const char* (*init)(void) = nullptr;
  const char* (*getparam)(const char*) = nullptr;
  const char* (*GetTitle)(const char*) = nullptr;
  const char* (*GetHeadline)(const char*) = nullptr;
  const char* (*GetImage)(const char*) = nullptr;
};

// Sets TEMP to folder.temp and loads folder.module with LoadLibraryA; handle is NULL on failure.
LoadedDll LoadDll(const ModuleFolder& folder);

// Unloads the DLL (its detach runs) and puts back the current directory it may have moved.
// Returns false when the DLL stayed mapped for two minutes (a call it left behind at a
// deadline holds it until that call ends).
bool UnloadDll(LoadedDll* dll);

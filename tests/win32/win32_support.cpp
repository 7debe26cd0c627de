// Helpers of the Windows suite. See win32_support.h.
#include "tests/win32/win32_support.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Gives the Windows tests scratch files, child processes, a scripted HTTP server and a loaded copy
// of the DLL. A test starts its own program again through StartChild; main hands the new process
// to ChildMain, which plays a role and reports by exit code, and FinishChild collects that code
// and closes the handle. LoopbackServer answers on its own thread from tables that the test thread
// fills, with one mutex guarding them. ModuleFolder must outlive the DLL that LoadDll takes from
// it, so UnloadDll comes before the folder goes. RemoveTree clears such folders depth first, since
// Windows removes only empty directories.
void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string full = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

std::string SelfPath() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  return std::string(path, length);
}

// The process id keeps parallel runs apart and the counter keeps calls within one process apart.
// InterlockedIncrement returns the new value, so the first name for "test" in process 1234 is
// rdfticker-test-1234-1.
std::string UniqueName(const char* what) {
  static LONG counter = 0;
  char name[96];
  snprintf(name, sizeof name, "rdfticker-%s-%lu-%ld", what, GetCurrentProcessId(),
           InterlockedIncrement(&counter));
  return name;
}

// send may take fewer bytes than it is given, so the rest is offered again until nothing is left.
// False means that the connection failed part way, with some bytes perhaps already gone.
bool SendAll(SOCKET s, const char* bytes, size_t count) {
  while (count > 0) {
    int sent = send(s, bytes, static_cast<int>(count), 0);
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<size_t>(sent);
  }
  return true;
}

const char* StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// The export name of module as a function of type T (cdecl, the module's convention).
template <typename T>
T Export(HMODULE module, const char* name) {
  // A missing export stays NULL through both casts, so callers test the result before they call
  // it.
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

TempFolder::TempFolder() {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  // GetTempPathA ends its answer with a backslash, so the name follows without a separator.
  path = std::string(base) + UniqueName("test");
  CreateDirectoryA(path.c_str(), NULL);
}

TempFolder::~TempFolder() { RemoveTree(path); }

void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  fclose(f);
  return bytes;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void SetLastWriteTime(const std::string& path, FileTime when) {
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileA open a directory too, so the time of a folder can
  // be set as well as that of a file.
  HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (f == INVALID_HANDLE_VALUE) return;
  FILETIME ft;
  // FILETIME holds the 64-bit count in two halves: 0x01D0000080000000 becomes low 0x80000000 and
  // high 0x01D00000. LastWriteTime joins them again.
  ft.dwLowDateTime = static_cast<DWORD>(when);
  ft.dwHighDateTime = static_cast<DWORD>(when >> 32);
  SetFileTime(f, NULL, NULL, &ft);
  CloseHandle(f);
}

FileTime LastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

HANDLE StartChild(const std::string& arguments) {
  // The quotes keep a program path with spaces in one piece, so that "--child" arrives as argv[1]
  // and the role as argv[2]. The arguments are not quoted here: one that holds a space needs its
  // own quotes, or the argc check in ChildMain fails.
  std::string command = "\"" + SelfPath() + "\" --child " + arguments;
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
    return NULL;
  CloseHandle(process.hThread);
  return process.hProcess;
}

int RunProgram(const std::string& commandLine, std::string* output) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE readEnd = NULL, writeEnd = NULL;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  // Both ends were created inheritable, but the child needs just the write end; the read end stays
  // with this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Standard output and standard error share the pipe, so *output holds both in the order they
  // were written.
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process;
  std::string command = commandLine;
  BOOL started = CreateProcessA(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                                &process);
  // This copy of the write end must go before the reading starts. While it is open the pipe never
  // reports its end, and the read loop would wait forever after the child has gone.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return -1;
  }
  CloseHandle(process.hThread);
  // The pipe is drained before the child is waited for: a child that fills the pipe's buffer
  // blocks until someone reads, and would never end.
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, NULL) && got > 0) output->append(chunk, got);
  CloseHandle(readEnd);
  return FinishChild(process.hProcess);
}

// Takes over the handle, which is closed on every path after the NULL check. A child still running
// after 60 seconds is not terminated; it yields -1, as does one that failed to start.
int FinishChild(HANDLE child) {
  if (child == NULL) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(child, 60000) != WAIT_OBJECT_0 || !GetExitCodeProcess(child, &code))
    code = static_cast<DWORD>(-1);
  CloseHandle(child);
  return static_cast<int>(code);
}

int DownloadPartFiles(const std::string& folder, const std::string& name, bool* bodyBegun) {
  // Named as the module names them: "." and the FNV-1a hash of the target's name in 16 digits.
  unsigned long long hash = 14695981039346656037ULL;
  // The unsigned char keeps bytes above 0x7F from being sign-extended into the hash, and the
  // multiplication wraps modulo 2^64 as FNV-1a expects.
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
  char prefix[24];
  snprintf(prefix, sizeof prefix, ".%016llx-", hash);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + prefix + "*.~part").c_str(), &found);
  // Set ahead of the early return, so the caller gets a definite answer even when no file matches.
  if (bodyBegun != NULL) *bodyBegun = false;
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    count++;
    if (bodyBegun != NULL && (found.nFileSizeLow > 0 || found.nFileSizeHigh > 0)) *bodyBegun = true;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

// Roles answer 0 or more, which main returns at once; -1 sends main on to the tests. An unknown
// role or a wrong number of arguments ends in 4, so a mistyped child never runs the suite.
int ChildMain(int argc, char** argv) {
  if (argc < 3 || strcmp(argv[1], "--child") != 0) return -1;
  std::string role = argv[2];
  if (role == "background" && argc == 6) {
    // A host with RefreshInBackground=1: one call starts the worker's download; once its body
    // is being written beside the claim the host ends (return, as a program ends, without FreeLibrary) or waits
    // to be terminated (wait).
    _putenv_s("TEMP", argv[4]);
    HMODULE dll = LoadLibraryA(argv[3]);
    if (dll == NULL) return 2;
    typedef const char* (*TextCall)(const char*);
    TextCall headline = Export<TextCall>(dll, "GetHeadline");
    if (headline == NULL) return 2;
    headline("1");
    std::string cache = std::string(argv[4]) + "\\Tesselor.RDF.Ticker\\";
    bool begun = false;
    // Polls 6000 times 10 ms, about a minute, until two part files exist and at least one holds
    // bytes.
    for (int i = 0; i < 6000 && (DownloadPartFiles(cache, "World.rdf", &begun) < 2 || !begun); i++)
      Sleep(10);
    if (!begun) return 3;
    if (strcmp(argv[5], "wait") == 0) Sleep(INFINITE);
    return 0;
  }
  if (role == "try" && argc == 4) {
    HANDLE lock = CreateMutexA(NULL, FALSE, argv[3]);
    // A timeout of 0 makes this a probe that never blocks. WAIT_ABANDONED counts as success
    // because it grants ownership too.
    DWORD wait = lock ? WaitForSingleObject(lock, 0) : WAIT_FAILED;
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED ? 0 : 1;
  }
  if (role == "hold" && argc == 7) {
    HANDLE lock = CreateMutexA(NULL, FALSE, argv[3]);
    // The events are opened, not created: the parent must have made them first, and a wrong name
    // gives exit code 2 rather than a wait on an event nobody sets.
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[5]);
    if (!lock || !ready || !release) return 2;
    DWORD wait = WaitForSingleObject(lock, 10000);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return 3;
    SetEvent(ready);
    // The limit of 60 seconds lets the child end by itself when the parent dies without setting
    // the event.
    WaitForSingleObject(release, 60000);
    // Ending without ReleaseMutex leaves the lock abandoned.
    if (strcmp(argv[6], "release") == 0) ReleaseMutex(lock);
    return 0;
  }
  return 4;
}

// Both events exist before the child starts, since it opens them by name. They are manual-reset,
// so a signal set before the other side waits is not lost. The lock name travels unquoted on the
// command line and must hold no space.
LockHolder::LockHolder(const std::string& lockName, bool abandon) {
  std::string readyName = UniqueName("ready");
  std::string releaseName = UniqueName("release");
  readyEvent = CreateEventA(NULL, TRUE, FALSE, readyName.c_str());
  releaseEvent = CreateEventA(NULL, TRUE, FALSE, releaseName.c_str());
  child = StartChild("hold " + lockName + " " + readyName + " " + releaseName + " " +
                     (abandon ? "abandon" : "release"));
  if (child == NULL) return;
  // Waiting on the child as well ends the wait early when it exits without the lock. The ready
  // event comes first, so WAIT_OBJECT_0 means the lock was taken; the child's end gives
  // WAIT_OBJECT_0 + 1 and leaves ready false.
  HANDLE waits[2] = {readyEvent, child};
  ready = WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
}

int LockHolder::Finish() {
  if (child == NULL) return -1;
  SetEvent(releaseEvent);
  int code = FinishChild(child);
  // Clearing the handle lets the destructor call Finish again after a test has done so; the second
  // call returns -1 and touches nothing.
  child = NULL;
  return code;
}

LockHolder::~LockHolder() {
  Finish();
  CloseHandle(readyEvent);
  CloseHandle(releaseEvent);
}

bool LockFreeForOthers(const std::string& lockName) {
  // The probe needs a second process because a Windows mutex can be taken again by the thread that
  // owns it. A child that cannot be started also yields false.
  return FinishChild(StartChild("try " + lockName)) == 0;
}

LoopbackServer::LoopbackServer() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address;
  ZeroMemory(&address, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The port in address is still 0, so bind picks a free one and getsockname reads it back. If a
  // step fails, port_ stays 0 and no thread starts.
  if (listener_ == INVALID_SOCKET ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses listener_ as soon as it runs.
  thread_ = std::thread([this] { Loop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  // The thread is joined before the listener is closed, as Loop still selects on that socket.
  if (thread_.joinable()) thread_.join();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  WSACleanup();
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::Serve(const std::string& path, const std::string& response) {
  std::lock_guard<std::mutex> hold(mutex_);
  responses_[path] = response;
}

void LoopbackServer::SlowDown(const std::string& path, int stallMs, int dripMs) {
  std::lock_guard<std::mutex> hold(mutex_);
  slow_[path] = std::make_pair(stallMs, dripMs);
}

int LoopbackServer::Requests(const std::string& path) const {
  std::lock_guard<std::mutex> hold(mutex_);
  // find, unlike operator[], works on a const map and adds no entry for a path that was never
  // requested.
  auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

std::string LoopbackServer::LastHead(const std::string& path) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = heads_.find(path);
  return found == heads_.end() ? std::string() : found->second;
}

void LoopbackServer::Loop() {
  while (!stopping_) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    // 50000 microseconds: an idle server looks at stopping_ about twenty times a second. The set
    // and the timeout are built anew each round because select overwrites the set.
    timeval wait = {0, 50000};
    if (select(0, &readable, NULL, NULL, &wait) <= 0) continue;
    SOCKET client = accept(listener_, NULL, NULL);
    // Connections are served one after another on this thread, so a path slowed by SlowDown also
    // holds up the requests behind it.
    if (client != INVALID_SOCKET) Handle(client);
  }
}

void LoopbackServer::Handle(SOCKET client) {
  // One request per connection; a connection that sends nothing is a connectivity check.
  std::string head;
  char chunk[2048];
  while (head.find("\r\n\r\n") == std::string::npos) {
    int got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    head.append(chunk, static_cast<size_t>(got));
  }
  size_t space = head.find(' ');
  if (head.find("\r\n\r\n") != std::string::npos && space != std::string::npos) {
    // The path ends at a space or at the query: "GET /World.rdf?x=1 HTTP/1.1" has its first space
    // at 3 and the '?' at 14, which gives the ten characters "/World.rdf". Scripts are therefore
    // found whatever the query; LastHead still shows it.
    size_t end = head.find_first_of(" ?", space + 1);
    std::string path = head.substr(space + 1, end - space - 1);
    std::string response;
    std::pair<int, int> pace(0, 0);
    {
      // The response and pace are copied under the lock, which is released before the sleeps and
      // sends, so a test can call Requests or Serve while a slow answer is under way. The request
      // is counted before it is answered.
      std::lock_guard<std::mutex> hold(mutex_);
      counts_[path]++;
      heads_[path] = head;
      auto found = responses_.find(path);
      response = found == responses_.end() ? HttpResponse(404, "") : found->second;
      auto slow = slow_.find(path);
      if (slow != slow_.end()) pace = slow->second;
    }
    if (pace.first > 0) Sleep(static_cast<DWORD>(pace.first));
    size_t head = response.find("\r\n\r\n");
    if (pace.second > 0 && head != std::string::npos) {
      // The head at once, then the body a byte at a time until the client gives up.
      bool going = SendAll(client, response.data(), head + 4);
      for (size_t at = head + 4; going && at < response.size() && !stopping_; at++) {
        Sleep(static_cast<DWORD>(pace.second));
        going = SendAll(client, response.data() + at, 1);
      }
    } else {
      SendAll(client, response.data(), response.size());
    }
  }
  shutdown(client, SD_SEND);
  closesocket(client);
}

std::string HttpResponse(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
         "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string HttpCutResponse(const std::string& body, size_t sent) {
  // The total less the body is the length of the head. With a body of 10 bytes and sent 4, the
  // head and 4 bytes go out while Content-Length still says 10.
  return HttpResponse(200, body).substr(0, HttpResponse(200, body).size() - body.size() + sent);
}

std::string HttpRedirect(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

ClosedLoopbackPort::ClosedLoopbackPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Not even a socket asking to reuse addresses may bind the port beside this one.
  BOOL exclusive = TRUE;
  // The option has to be set before bind to have effect.
  setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address;
  ZeroMemory(&address, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
  closesocket(socket_);
  WSACleanup();
}

std::string WindowsPath(const std::string& built) {
  std::string path = built;
  // Under Wine the build's Unix path is reached through the drive that maps the root.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string BuiltDllPath() { return WindowsPath(RDFTICKER_DLL_PATH); }

ModuleFolder::ModuleFolder(const std::string& text)
    : module(dir / "rdfticker.dll"), settings(dir / "rdfticker.ini"), temp(dir / "temp") {
  // The result is not checked here; a copy that failed shows up as a NULL handle from LoadDll.
  CopyFileA(BuiltDllPath().c_str(), module.c_str(), FALSE);
  // With empty text no settings file is written at all, so the DLL meets a folder without one.
  if (!text.empty()) WriteBytes(settings, text);
  CreateDirectoryA(temp.c_str(), NULL);
}

LoadedDll LoadDll(const ModuleFolder& folder) {
  LoadedDll dll;
  _putenv_s("TEMP", folder.temp.c_str());
  dll.handle = LoadLibraryA(folder.module.c_str());
  if (dll.handle == NULL) return dll;
  dll.init = Export<const char* (*)(void)>(dll.handle, "init");
  dll.getparam = Export<const char* (*)(const char*)>(dll.handle, "getparam");
  dll.GetTitle = Export<const char* (*)(const char*)>(dll.handle, "GetTitle");
  dll.GetHeadline = Export<const char* (*)(const char*)>(dll.handle, "GetHeadline");
  dll.GetImage = Export<const char* (*)(const char*)>(dll.handle, "GetImage");
  // One missing export undoes the whole load, so a caller that finds handle set may use every
  // pointer.
  if (!dll.init || !dll.getparam || !dll.GetTitle || !dll.GetHeadline || !dll.GetImage) {
    FreeLibrary(dll.handle);
    dll = LoadedDll();
  }
  return dll;
}

bool UnloadDll(LoadedDll* dll) {
  if (dll->handle == NULL) return true;
  std::string path(MAX_PATH, '\0');
  // Read while the handle is still valid; afterwards the full path is what tells this copy of the
  // DLL from one loaded out of another folder.
  path.resize(GetModuleFileNameA(dll->handle, &path[0], MAX_PATH));
  FreeLibrary(dll->handle);
  dll->handle = NULL;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  SetCurrentDirectoryA(temp);  // the cache directory test moved it into a folder to be removed
  // A call the module left behind at its deadline holds the DLL until that call ends (at once,
  // unless it waits on a name lookup): the unload completes then.
  for (int i = 0; i < 1200 && GetModuleHandleA(path.c_str()) != NULL; i++) Sleep(100);
  return GetModuleHandleA(path.c_str()) == NULL;
}

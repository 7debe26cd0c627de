// Internet access on Windows, through the system's internet library (WinINet). Only http and
// https addresses are opened, and a body counts as complete only when it is as long as the
// response announced: the library reports a connection closed early as an ordinary end.
#include <windows.h>
#include <wininet.h>

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

// A transfer runs while the system-wide lock is held, so it may not hang for long.
const int kDefaultConnectSeconds = 10;
const int kDefaultStallSeconds = 20;

bool IsWebAddress(const char* address) {
  return _strnicmp(address, "http://", 7) == 0 || _strnicmp(address, "https://", 8) == 0;
}

// True when the host part of address names this machine's loopback interface.
bool NamesLoopback(const char* address) {
  const char* host = strstr(address, "://");
  if (host == NULL) return false;
  host += 3;
  const char* end = host + strcspn(host, ":/?#");
  size_t length = static_cast<size_t>(end - host);
  if (length == 9 && _strnicmp(host, "localhost", 9) == 0) return true;
  return length >= 4 && strncmp(host, "127.", 4) == 0;
}

}  // namespace

struct NetHandle {
  HINTERNET handle;
  DWORD stallMilliseconds;  // session: the longest wait for bytes
  int64_t totalMilliseconds; // session: how long a request may take, 0 for no limit
  ULONGLONG deadline;       // request: GetTickCount64 value at which it gives up; 0 for never
  bool lengthKnown;         // the response announced its Content-Length
  uint64_t length;          // that length
  uint64_t received;        // body bytes delivered so far
};

int PlatformStartup() { return 0; }

void PlatformShutdown() {}

bool NetConnectedState(const char* probeAddress) {
  DWORD flags = 0;
  if (InternetGetConnectedState(&flags, 0)) return true;
  // A probe on this machine needs no network: the system may count only real interfaces.
  return probeAddress != NULL && NamesLoopback(probeAddress);
}

bool NetCheckConnection(const char* address, int /*timeoutSeconds*/) {
  // The library's check takes no time limit; it connects as the system's connect call does.
  return InternetCheckConnectionA(address, FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

NetHandle* NetOpenSession(const char* userAgent, int connectSeconds, int stallSeconds,
                          int64_t totalMilliseconds) {
  HINTERNET session = InternetOpenA(userAgent, INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY,
                                    NULL, NULL, INTERNET_FLAG_NO_CACHE_WRITE);
  if (session == NULL) return NULL;
  // The library's receive time-out bounds each wait for bytes, which is the stall limit.
  DWORD connect = 1000U * static_cast<DWORD>(connectSeconds > 0 ? connectSeconds : kDefaultConnectSeconds);
  DWORD receive = 1000U * static_cast<DWORD>(stallSeconds > 0 ? stallSeconds : kDefaultStallSeconds);
  InternetSetOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
  InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
  InternetSetOptionA(session, INTERNET_OPTION_SEND_TIMEOUT, &receive, sizeof receive);
  NetHandle* handle = new (std::nothrow) NetHandle();
  if (handle == NULL) {
    InternetCloseHandle(session);
    return NULL;
  }
  handle->handle = session;
  handle->stallMilliseconds = receive;
  handle->totalMilliseconds = totalMilliseconds > 0 ? totalMilliseconds : 0;
  return handle;
}

NetHandle* NetOpenAddress(NetHandle* session, const char* address) {
  // Picture addresses come from feed content: no feed may make the module read a local file
  // or speak another protocol.
  if (session == NULL || address == NULL || !IsWebAddress(address)) return NULL;
  HINTERNET request = InternetOpenUrlA(session->handle, address, NULL, static_cast<DWORD>(-1),
                                       INTERNET_FLAG_RAW_DATA | INTERNET_FLAG_NO_CACHE_WRITE, 0);
  if (request == NULL) return NULL;
  // The library follows redirects by itself; where one led, the same rule holds.
  char finalAddress[INTERNET_MAX_URL_LENGTH + 1];
  DWORD size = sizeof finalAddress;
  if (!InternetQueryOptionA(request, INTERNET_OPTION_URL, finalAddress, &size) ||
      !IsWebAddress(finalAddress)) {
    InternetCloseHandle(request);
    return NULL;
  }
  NetHandle* handle = new (std::nothrow) NetHandle();
  if (handle == NULL) {
    InternetCloseHandle(request);
    return NULL;
  }
  handle->handle = request;
  DWORD length = 0;
  DWORD lengthSize = sizeof length;
  handle->lengthKnown = HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                       &length, &lengthSize, NULL) != FALSE;
  handle->length = length;
  return handle;
}

bool NetRead(NetHandle* request, void* area, size_t size, size_t* delivered) {
  *delivered = 0;
  if (request == NULL) return false;
  DWORD ask = size > 0x10000000U ? 0x10000000U : static_cast<DWORD>(size);
  DWORD got = 0;
  BOOL ok = InternetReadFile(request->handle, area, ask, &got);
  *delivered = got;
  request->received += got;
  if (!ok) return false;
  // The end of the body: complete only at the announced length.
  if (got == 0 && request->lengthKnown && request->received != request->length) return false;
  return true;
}

int64_t NetAnnouncedLength(NetHandle* request) {
  if (request == NULL || !request->lengthKnown) return -1;
  return static_cast<int64_t>(request->length);
}

long NetStatusCode(NetHandle* request) {
  if (request == NULL) return 0;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoA(request->handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &size, NULL))
    return 0;
  return static_cast<long>(status);
}

void NetClose(NetHandle* handle) {
  if (handle == NULL) return;
  InternetCloseHandle(handle->handle);
  delete handle;
}

// Internet access on Windows, through the system's internet library (WinINet). Only http and
// https addresses are opened, and a body counts as complete only when it is as long as the
// response announced: the library reports a connection closed early as an ordinary end. For
// the same reason a compressed feed body is decoded here, not by the library, which ends a
// stream cut short as if it were whole.
#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/bounded.h"
#include "platform/platform.h"
#include "platform/win32/inflate_win32.h"

namespace {

// A transfer runs while the system-wide lock is held, so it may not hang for long.
const int kDefaultConnectSeconds = 10;
const int kDefaultStallSeconds = 20;
const size_t kValidatorCapacity = 256;  // the longest ETag or Last-Modified kept
const int kMaxRedirects = 10;
// A compressed body is read whole, then decoded: neither it nor what it decodes to may pass
// this, more than any copy the module keeps.
const size_t kCompressedLimit = 16 * 1024 * 1024;
const size_t kDecodedLimit = 16 * 1024 * 1024;

// How a feed body comes.
enum BodyCoding {
  kCodingIdentity,  // as it is
  kCodingGzip,      // Content-Encoding gzip (or x-gzip)
  kCodingDeflate,   // Content-Encoding deflate
  kCodingUnknown,   // a coding not asked for: no body of it is the feed
};

// Milliseconds left before deadline (0 for none: the default), at least 1 while it has not
// passed; 0 when it has.
DWORD TimeLeft(ULONGLONG deadline, DWORD limit) {
  if (deadline == 0) return limit;
  ULONGLONG now = GetTickCount64();
  if (now >= deadline) return 0;
  ULONGLONG left = deadline - now;
  return left < limit ? static_cast<DWORD>(left) : limit;
}

// Bounds every wait of the next step on handle by what is left of the deadline. False when
// nothing is left.
bool LimitWaits(HINTERNET handle, ULONGLONG deadline, DWORD connect, DWORD stall) {
  DWORD connectLeft = TimeLeft(deadline, connect);
  DWORD stallLeft = TimeLeft(deadline, stall);
  if (connectLeft == 0 || stallLeft == 0) return false;
  InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connectLeft, sizeof connectLeft);
  InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &stallLeft, sizeof stallLeft);
  InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &stallLeft, sizeof stallLeft);
  return true;
}

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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
  DWORD connectMilliseconds; // session: the longest wait for a connection
  bool expired;             // request: its deadline has passed; every later read fails
  int64_t totalMilliseconds; // session: how long a request may take, 0 for no limit
  ULONGLONG deadline;       // request: GetTickCount64 value at which it gives up; 0 for never
  bool lengthKnown;         // the response announced its Content-Length
  uint64_t length;          // that length
  uint64_t received;        // body bytes delivered so far
  bool feed;                // a feed request, whose body may come compressed
  int coding;               // BodyCoding of a feed body; identity for other requests
  unsigned char* decodedBody; // a compressed body once decoded (malloc), NULL before
  size_t decodedSize;       // its length
  size_t handedOut;         // bytes of it delivered so far
  bool decodeFailed;        // the compressed body was cut, corrupt or too large
  ULONGLONG started;        // GetTickCount64 value when the request was opened
  char outcome[128];        // why the latest request (session) or its transfer broke off
};

namespace {

// Sets handle's outcome to text; answers false, for the callers that fail with it.
bool Fail(NetHandle* handle, const char* text) {
  CopyText(handle->outcome, sizeof handle->outcome, text);
  return false;
}

// Sets handle's outcome to the user's words for the library's error code.
bool FailWithError(NetHandle* handle, DWORD error) {
  char text[64];
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return Fail(handle, "could not resolve host");
    case ERROR_INTERNET_CANNOT_CONNECT:
      return Fail(handle, "could not connect");
    case ERROR_INTERNET_TIMEOUT:
      FormatText(text, sizeof text, "timed out after %llu s",
               static_cast<unsigned long long>((GetTickCount64() - handle->started + 500) / 1000));
      return Fail(handle, text);
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
      return Fail(handle, "connection broken");
    case ERROR_INTERNET_INVALID_URL:
      return Fail(handle, "malformed address");
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return Fail(handle, "not an http or https address");
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
      return Fail(handle, "TLS certificate not trusted");
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case ERROR_INTERNET_SEC_INVALID_CERT:
      return Fail(handle, "TLS handshake failed");
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return Fail(handle, "invalid reply from server");
    default:
      FormatText(text, sizeof text, "internet library error %lu", static_cast<unsigned long>(error));
      return Fail(handle, text);
  }
}

// The outcome of a request whose deadline passed.
bool FailTimedOut(NetHandle* handle) { return FailWithError(handle, ERROR_INTERNET_TIMEOUT); }

// Appends "name: value\r\n" to the headers in area when it fits; a condition that does not
// fit is not sent.
void AppendHeader(char* area, size_t size, const char* name, const char* value) {
  size_t used = strlen(area), nameLength = strlen(name), valueLength = strlen(value);
  if (used + nameLength + 2 + valueLength + 2 + 1 > size) return;
  char* p = area + used;
  memcpy(p, name, nameLength);
  p += nameLength;
  memcpy(p, ": ", 2);
  p += 2;
  memcpy(p, value, valueLength);
  p += valueLength;
  memcpy(p, "\r\n", 3);
}

// Copies one response header into area; the empty text when absent, too long or not printable
// ASCII (it is sent back in a later request).
void QueryValidator(HINTERNET request, DWORD query, char* area, size_t size) {
  char value[kValidatorCapacity];
  DWORD length = sizeof value;
  if (size == 0 || !HttpQueryInfoA(request, query, value, &length, NULL)) return;
  if (length == 0 || length >= sizeof value || length > size - 1) return;
  for (DWORD i = 0; i < length; i++)
    if (value[i] < 0x20 || value[i] > 0x7e) return;
  memcpy(area, value, length);
  area[length] = '\0';
}

// The coding of request's body, from its Content-Encoding.
int BodyCodingOf(HINTERNET request) {
  char value[64];
  DWORD length = sizeof value;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_ENCODING, value, &length, NULL))
    return GetLastError() == ERROR_HTTP_HEADER_NOT_FOUND ? kCodingIdentity : kCodingUnknown;
  if (length >= sizeof value) return kCodingUnknown;
  value[length] = '\0';
  const char* start = value;
  while (*start == ' ' || *start == '\t') start++;
  size_t size = strlen(start);
  while (size > 0 && (start[size - 1] == ' ' || start[size - 1] == '\t')) size--;
  struct Name {
    const char* name;
    int coding;
  } names[] = {{"identity", kCodingIdentity}, {"gzip", kCodingGzip}, {"x-gzip", kCodingGzip},
               {"deflate", kCodingDeflate}};
  for (const Name& n : names)
    if (size == strlen(n.name) && _strnicmp(start, n.name, size) == 0) return n.coding;
  return size == 0 ? kCodingIdentity : kCodingUnknown;
}

// A call into the library that may wait on a name lookup. None of the library's time-outs
// bounds a lookup: the system's resolver decides (20 s under Wine for a name server that never
// answers, with its default settings). So the call runs on a thread of its own, which the caller
// leaves behind at its deadline. The thread holds a reference on this module and ends with
// FreeLibraryAndExitThread: the module stays mapped while the thread runs, so no thread ever
// runs code that an unload removed; an unload meanwhile completes when the thread ends.
enum CallKind { kCallOpenUrl, kCallCheckConnection };
enum CallState { kCallRunning, kCallFinished, kCallLeft };

struct BlockingCall {
  LONG references;    // the caller's and the thread's; the last to let go frees the record
  LONG state;         // CallState: who finished first
  HANDLE finished;    // set by the thread when it finished before being left
  HMODULE module;     // this module, referenced for the thread
  int kind;           // CallKind
  HINTERNET session;  // kCallOpenUrl: the session to open on
  char* address;      // the address (a copy: the caller may be gone when the call returns)
  char* headers;      // kCallOpenUrl: extra request headers, NULL for none
  DWORD flags;        // kCallOpenUrl: the request's flags
  HINTERNET request;  // kCallOpenUrl: what the library answered
  DWORD error;        // kCallOpenUrl: the library's error code when it answered NULL
  BOOL connected;     // kCallCheckConnection: what the library answered
};

void ReleaseCall(BlockingCall* call) {
  if (InterlockedDecrement(&call->references) != 0) return;
  if (call->finished) CloseHandle(call->finished);
  free(call->address);
  free(call->headers);
  free(call);
}

void MakeCall(BlockingCall* call) {
  if (call->kind == kCallOpenUrl) {
    call->request = InternetOpenUrlA(call->session, call->address, call->headers,
                                     call->headers ? static_cast<DWORD>(-1) : 0, call->flags, 0);
    call->error = GetLastError();
  } else {
    call->connected = InternetCheckConnectionA(call->address, FLAG_ICC_FORCE_CONNECTION, 0);
  }
}

DWORD WINAPI RunCall(LPVOID argument) {
  BlockingCall* call = static_cast<BlockingCall*>(argument);
  HMODULE module = call->module;
  MakeCall(call);
  if (InterlockedCompareExchange(&call->state, kCallFinished, kCallRunning) == kCallRunning) {
    SetEvent(call->finished);
  } else if (call->request != NULL) {
    InternetCloseHandle(call->request);  // left behind: nobody takes it
  }
  ReleaseCall(call);
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

char* HeapCopy(const char* text) {
  if (text == NULL) return NULL;
  size_t size = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(size));
  if (copy != NULL) memcpy(copy, text, size);
  return copy;
}

BlockingCall* NewCall(int kind, const char* address, const char* headers) {
  BlockingCall* call = static_cast<BlockingCall*>(calloc(1, sizeof(BlockingCall)));
  if (call == NULL) return NULL;
  call->references = 1;
  call->kind = kind;
  call->address = HeapCopy(address);
  call->headers = HeapCopy(headers);
  if (call->address == NULL || (headers != NULL && call->headers == NULL)) {
    ReleaseCall(call);
    return NULL;
  }
  return call;
}

// Makes call within milliseconds. True when it finished (its answer is in call), false when it
// was left behind still waiting. Made on this thread when no thread can be started.
bool MakeCallWithin(BlockingCall* call, DWORD milliseconds) {
  call->finished = CreateEventA(NULL, TRUE, FALSE, NULL);
  HANDLE thread = NULL;
  if (call->finished != NULL &&
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCSTR>(&RunCall), &call->module)) {
    call->references = 2;
    thread = CreateThread(NULL, 0, RunCall, call, 0, NULL);
    if (thread == NULL) {
      call->references = 1;
      FreeLibrary(call->module);
    }
  }
  if (thread == NULL) {
    MakeCall(call);
    return true;
  }
  CloseHandle(thread);
  if (WaitForSingleObject(call->finished, milliseconds) == WAIT_OBJECT_0) return true;
  if (InterlockedCompareExchange(&call->state, kCallLeft, kCallRunning) == kCallRunning) return false;
  // It finished as the wait ended: its answer is on the way.
  WaitForSingleObject(call->finished, INFINITE);
  return true;
}

}  // namespace

// Set once by NetAbandonTransfers; read by the reads of a transfer on any thread.
static LONG g_abandoned = 0;

int PlatformStartup() {
  InterlockedExchange(&g_abandoned, 0);
  return 0;
}

void PlatformShutdown() {}

// The internet library is linked with the module: nothing is left to load.
bool NetPrepare() { return true; }

void NetAbandonTransfers() { InterlockedExchange(&g_abandoned, 1); }

bool NetTransfersAbandoned() { return InterlockedCompareExchange(&g_abandoned, 0, 0) != 0; }

void NetForked() {}

bool NetConnectedState(const char* probeAddress) {
  DWORD flags = 0;
  if (InternetGetConnectedState(&flags, 0)) return true;
  // A probe on this machine needs no network: the system may count only real interfaces.
  return probeAddress != NULL && NamesLoopback(probeAddress);
}

bool NetCheckConnection(const char* address, int timeoutSeconds) {
  // The library's check takes no time limit (a name lookup, then the system's connect call):
  // past timeoutSeconds it is left to end by itself.
  if (address == NULL) return false;
  BlockingCall* call = NewCall(kCallCheckConnection, address, NULL);
  if (call == NULL) return false;
  DWORD limit = timeoutSeconds > 0 ? 1000U * static_cast<DWORD>(timeoutSeconds) : INFINITE;
  bool connected = MakeCallWithin(call, limit) && call->connected;
  ReleaseCall(call);
  return connected;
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
  handle->connectMilliseconds = connect;
  handle->totalMilliseconds = totalMilliseconds > 0 ? totalMilliseconds : 0;
  return handle;
}

// Opens a request; a feed request asks for a compressed body, which NetRead decodes, and
// carries the conditions.
static NetHandle* OpenRequest(NetHandle* session, const char* address, bool feed,
                              const char* etag, const char* lastModified) {
  // Picture addresses come from feed content: no feed may make the module read a local file
  // or speak another protocol.
  if (session == NULL || address == NULL) return NULL;
  session->started = GetTickCount64();
  session->outcome[0] = '\0';
  if (!IsWebAddress(address)) return Fail(session, "not an http or https address"), nullptr;
  // A session left at a deadline serves no more.
  if (session->handle == NULL) return FailTimedOut(session), nullptr;
  char headers[2 * kValidatorCapacity + 96];
  headers[0] = '\0';
  DWORD flags = INTERNET_FLAG_RAW_DATA | INTERNET_FLAG_NO_CACHE_WRITE;
  if (feed) {
    AppendHeader(headers, sizeof headers, "Accept-Encoding", "gzip, deflate");
    if (etag && etag[0]) AppendHeader(headers, sizeof headers, "If-None-Match", etag);
    if (lastModified && lastModified[0])
      AppendHeader(headers, sizeof headers, "If-Modified-Since", lastModified);
    // The library's own cache must not answer in the server's place.
    flags |= INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE;
  }
  // Redirects are followed here, not by the library, so that one deadline covers the whole
  // chain: the library's time-outs bound each wait, not the sum of them.
  flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  ULONGLONG deadline =
      session->totalMilliseconds > 0 ? GetTickCount64() + static_cast<ULONGLONG>(session->totalMilliseconds) : 0;
  char current[INTERNET_MAX_URL_LENGTH + 1];
  if (strlen(address) >= sizeof current) return Fail(session, "malformed address"), nullptr;
  memcpy(current, address, strlen(address) + 1);
  HINTERNET request = NULL;
  for (int hop = 0;; hop++) {
    if (!LimitWaits(session->handle, deadline, session->connectMilliseconds,
                    session->stallMilliseconds))
      return FailTimedOut(session), nullptr;
    BlockingCall* call = NewCall(kCallOpenUrl, current, headers[0] ? headers : NULL);
    if (call == NULL) return Fail(session, "request could not be made"), nullptr;
    call->session = session->handle;
    call->flags = flags;
    if (!MakeCallWithin(call, TimeLeft(deadline, INFINITE))) {
      // Left at its deadline (a name lookup that the library's time-outs do not bound):
      // closing the session ends what it can of the call, and the session serves no more.
      InternetCloseHandle(session->handle);
      session->handle = NULL;
      ReleaseCall(call);
      return FailTimedOut(session), nullptr;
    }
    request = call->request;
    DWORD error = call->error;
    ReleaseCall(call);
    if (request == NULL) return FailWithError(session, error), nullptr;
    DWORD status = 0;
    DWORD statusSize = sizeof status;
    HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                   NULL);
    char location[INTERNET_MAX_URL_LENGTH + 1];
    DWORD locationSize = sizeof location;
    if (TimeLeft(deadline, 1) == 0 ||
        (IsRedirect(status) &&
         HttpQueryInfoA(request, HTTP_QUERY_LOCATION, location, &locationSize, NULL) &&
         hop == kMaxRedirects)) {
      InternetCloseHandle(request);
      if (TimeLeft(deadline, 1) == 0) return FailTimedOut(session), nullptr;
      return Fail(session, "too many redirects"), nullptr;
    }
    if (!IsRedirect(status) || locationSize == 0 || locationSize >= sizeof location) break;
    location[locationSize] = '\0';
    char next[INTERNET_MAX_URL_LENGTH + 1];
    DWORD nextSize = sizeof next;
    InternetCloseHandle(request);
    request = NULL;
    if (!InternetCombineUrlA(current, location, next, &nextSize, ICU_NO_ENCODE) ||
        !IsWebAddress(next))
      return Fail(session, "redirected to a non-web address"), nullptr;
    memcpy(current, next, strlen(next) + 1);
  }
  // The library follows redirects by itself; where one led, the same rule holds.
  char finalAddress[INTERNET_MAX_URL_LENGTH + 1];
  DWORD size = sizeof finalAddress;
  if (!InternetQueryOptionA(request, INTERNET_OPTION_URL, finalAddress, &size) ||
      !IsWebAddress(finalAddress)) {
    InternetCloseHandle(request);
    return Fail(session, "redirected to a non-web address"), nullptr;
  }
  NetHandle* handle = new (std::nothrow) NetHandle();
  if (handle == NULL) {
    InternetCloseHandle(request);
    return Fail(session, "request could not be made"), nullptr;
  }
  handle->started = session->started;
  handle->handle = request;
  handle->feed = feed;
  handle->coding = feed ? BodyCodingOf(request) : kCodingIdentity;
  handle->deadline = deadline;
  handle->stallMilliseconds = session->stallMilliseconds;
  DWORD length = 0;
  DWORD lengthSize = sizeof length;
  handle->lengthKnown = HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                       &length, &lengthSize, NULL) != FALSE;
  handle->length = length;
  return handle;
}

NetHandle* NetOpenAddress(NetHandle* session, const char* address) {
  return OpenRequest(session, address, false, NULL, NULL);
}

NetHandle* NetOpenFeedAddress(NetHandle* session, const char* address, const char* etag,
                              const char* lastModified) {
  return OpenRequest(session, address, true, etag, lastModified);
}

void NetResponseValidators(NetHandle* request, char* etag, size_t etagSize, char* lastModified,
                           size_t lastModifiedSize) {
  if (etagSize) etag[0] = '\0';
  if (lastModifiedSize) lastModified[0] = '\0';
  if (request == NULL) return;
  QueryValidator(request->handle, HTTP_QUERY_ETAG, etag, etagSize);
  QueryValidator(request->handle, HTTP_QUERY_LAST_MODIFIED, lastModified, lastModifiedSize);
}

// Reads up to size bytes of the body as it travels, as NetRead does.
static bool ReadTransferred(NetHandle* request, void* area, size_t size, size_t* delivered) {
  *delivered = 0;
  if (request->expired) return false;
  if (NetTransfersAbandoned()) return Fail(request, "abandoned");
  // The fetcher's own check of the deadline around each read, and each wait bounded by it.
  DWORD wait = TimeLeft(request->deadline, request->stallMilliseconds);
  if (wait == 0) {
    request->expired = true;
    return FailTimedOut(request);
  }
  InternetSetOptionA(request->handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
  // Only what has arrived is asked for: a read of a whole area would wait for it to fill, and
  // a server dripping bytes could keep it waiting past any deadline.
  DWORD available = 0;
  if (!InternetQueryDataAvailable(request->handle, &available, 0, 0))
    return FailWithError(request, GetLastError());
  if (TimeLeft(request->deadline, 1) == 0) {
    request->expired = true;
    return FailTimedOut(request);
  }
  DWORD ask = size > 0x10000000U ? 0x10000000U : static_cast<DWORD>(size);
  if (available > 0 && available < ask) ask = available;
  DWORD got = 0;
  BOOL ok = InternetReadFile(request->handle, area, ask, &got);
  *delivered = got;
  request->received += got;
  if (!ok) return FailWithError(request, GetLastError());
  // The end of the body: complete only at the announced length.
  if (got == 0 && request->lengthKnown && request->received != request->length)
    return Fail(request, "body cut short");
  return true;
}

// Reads the whole compressed body and decodes it; false when the body was cut short (before
// its announced length or before the stream's end), corrupt, or larger than the limits.
static bool DecodeBody(NetHandle* request) {
  unsigned char* raw = NULL;
  size_t rawSize = 0, rawCapacity = 0;
  bool ok = false;
  for (;;) {
    if (rawSize == rawCapacity) {
      if (rawCapacity == kCompressedLimit) goto done;
      size_t grown = rawCapacity ? 2 * rawCapacity : 65536;
      unsigned char* bigger = static_cast<unsigned char*>(realloc(raw, grown));
      if (bigger == NULL) goto done;
      raw = bigger;
      rawCapacity = grown;
    }
    size_t got = 0;
    if (!ReadTransferred(request, raw + rawSize, rawCapacity - rawSize, &got)) goto done;
    if (got == 0) break;
    rawSize += got;
  }
  {
    InflateResult result =
        InflateBody(raw, rawSize, request->coding == kCodingGzip ? kInflateGzip : kInflateDeflate,
                    kDecodedLimit, &request->decodedBody, &request->decodedSize);
    ok = result == kInflateComplete;
  }
done:
  free(raw);
  return ok;
}

bool NetRead(NetHandle* request, void* area, size_t size, size_t* delivered) {
  *delivered = 0;
  if (request == NULL) return false;
  if (request->coding == kCodingIdentity) return ReadTransferred(request, area, size, delivered);
  if (request->coding == kCodingUnknown) return Fail(request, "body in a coding not asked for");
  if (request->decodeFailed) return false;
  if (request->decodedBody == NULL && !DecodeBody(request)) {
    request->decodeFailed = true;
    if (request->outcome[0] == '\0') Fail(request, "compressed body cut short or corrupt");
    return false;
  }
  size_t left = request->decodedSize - request->handedOut;
  size_t count = left < size ? left : size;
  memcpy(area, request->decodedBody + request->handedOut, count);
  request->handedOut += count;
  *delivered = count;
  return true;
}

int64_t NetAnnouncedLength(NetHandle* request) {
  // A feed's body may decode to another length than the one announced.
  if (request == NULL || !request->lengthKnown || request->feed) return -1;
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

void NetOutcome(NetHandle* handle, char* area, size_t size) {
  if (size == 0) return;
  area[0] = '\0';
  if (handle == NULL) return;
  if (handle->outcome[0] != '\0') {
    CopyText(area, size, handle->outcome);
    return;
  }
  long status = NetStatusCode(handle);
  if (status == 0) return;
  char reason[64];
  DWORD length = sizeof reason;
  if (!HttpQueryInfoA(handle->handle, HTTP_QUERY_STATUS_TEXT, reason, &length, NULL) ||
      length >= sizeof reason)
    length = 0;
  reason[length] = '\0';
  for (DWORD i = 0; i < length; i++)
    if (reason[i] < 0x20 || reason[i] > 0x7e) reason[i] = '?';
  if (length > 0)
    FormatText(area, size, "%ld %s", status, reason);
  else
    FormatText(area, size, "%ld", status);
}

void NetClose(NetHandle* handle) {
  if (handle == NULL) return;
  InternetCloseHandle(handle->handle);
  free(handle->decodedBody);
  delete handle;
}

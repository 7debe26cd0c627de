// Internet access on POSIX over libcurl, read pull-style: each request owns a multi handle and
// a fixed buffer, and the caller's reads drive the transfer until bytes are buffered or it ends.
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <pthread.h>
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/bounded.h"
#include "platform/platform.h"
#include "platform/posix/curl_library.h"

namespace {

const long kMaxRedirects = 10;
const long kDefaultConnectSeconds = 10;
const long kDefaultStallSeconds = 20;
const int kPollMilliseconds = 1000;  // the longest wait between two looks at the transfer
// Only the web: picture addresses come from feed content, and no feed may make the module read
// a local file or speak another protocol, neither directly nor through a redirect.
const char kProtocols[] = "http,https";
// curl hands the write callback at most CURL_MAX_WRITE_SIZE bytes, so an empty buffer always
// takes a whole delivery.
const size_t kBufferCapacity = 2 * CURL_MAX_WRITE_SIZE;
const size_t kUserAgentCapacity = 256;
const size_t kValidatorCapacity = 256;  // the longest ETag or Last-Modified kept
const size_t kReasonCapacity = 64;      // the longest reason phrase kept
const size_t kOutcomeCapacity = 128;    // the longest outcome text kept

bool g_curlStarted = false;  // libcurl is loaded and its global set-up done
bool g_curlRefused = false;  // a start was tried and failed: the internet stays off

// The transfers running now, so that NetAbandonTransfers can wake their waits from another
// thread (curl_multi_wakeup is the one call libcurl allows on a multi handle another thread
// uses). A multi handle leaves the list before it is cleaned up.
const size_t kWatchedTransfers = 8;
pthread_mutex_t g_watchLock = PTHREAD_MUTEX_INITIALIZER;
CURLM* g_watched[kWatchedTransfers];  // NULL: a free place
bool g_abandoned = false;             // NetAbandonTransfers was called; under g_watchLock

enum HandleKind { kSession, kRequest };

}  // namespace

struct NetHandle {
  HandleKind kind;
  // Session
  char userAgent[kUserAgentCapacity];  // sent with every request of the session
  long connectSeconds;                 // connection set-up limit
  long stallSeconds;                   // abort when less than 1 byte/s moves for this long
  long totalMilliseconds;              // abort the whole request after this long; 0: never
  char outcome[kOutcomeCapacity];      // why the latest request opened on it failed; empty: none
  // Request
  CURLM* multi;                        // drives this one transfer
  CURL* easy;                          // the transfer
  bool added;                          // easy is attached to multi
  bool watched;                        // multi is on the list NetAbandonTransfers wakes
  char buffer[kBufferCapacity];        // body bytes received but not yet read
  size_t start;                        // first unread byte in buffer
  size_t end;                          // one past the last unread byte
  bool paused;                         // the write callback paused the transfer (buffer full)
  bool headArrived;                    // the final response's head has been received
  bool sawLocation;                    // the head being received carries a Location
  bool done;                           // the transfer has ended; result says how
  CURLcode result;                     // outcome once done
  bool decoded;                        // the body may come compressed and is handed out decoded
  curl_slist* headers;                 // extra request headers (conditions), NULL when none
  char etag[kValidatorCapacity];       // ETag of the response being received; empty when none
  char lastModified[kValidatorCapacity];  // its Last-Modified
  char reason[kReasonCapacity];        // reason phrase of the response being received
};

namespace {

// Body bytes from curl: taken whole when they fit, else the transfer pauses until read.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  NetHandle* request = static_cast<NetHandle*>(user);
  size_t bytes = size * count;
  if (bytes > kBufferCapacity - request->end && request->start > 0) {
    memmove(request->buffer, request->buffer + request->start, request->end - request->start);
    request->end -= request->start;
    request->start = 0;
  }
  if (bytes > kBufferCapacity - request->end) {
    if (request->end == 0) return 0;  // cannot ever fit: fail rather than pause for good
    request->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  memcpy(request->buffer + request->end, data, bytes);
  request->end += bytes;
  request->headArrived = true;
  return bytes;
}

bool StartsWithNoCase(const char* line, size_t length, const char* prefix) {
  size_t prefixLength = strlen(prefix);
  return length >= prefixLength && strncasecmp(line, prefix, prefixLength) == 0;
}

// Keeps a header's value, without the white space around it, in area; the empty text when it
// does not fit or holds anything but printable ASCII (it is sent back in a later request).
void KeepValidator(const char* value, size_t length, char* area, size_t size) {
  area[0] = '\0';
  while (length > 0 && (value[0] == ' ' || value[0] == '\t')) {
    value++;
    length--;
  }
  while (length > 0 && (value[length - 1] == '\r' || value[length - 1] == '\n' ||
                        value[length - 1] == ' ' || value[length - 1] == '\t'))
    length--;
  if (length == 0 || length > size - 1) return;
  for (size_t i = 0; i < length; i++)
    if (value[i] < 0x20 || value[i] > 0x7e) return;
  memcpy(area, value, length);
  area[length] = '\0';
}

// Keeps the reason phrase of a status line ("HTTP/1.1 404 Not Found") in area, printable ASCII
// only and cut to fit; the empty text when there is none (HTTP/2 sends none).
void KeepReason(const char* line, size_t length, char* area, size_t size) {
  area[0] = '\0';
  size_t i = 0;
  while (i < length && line[i] != ' ') i++;  // the version
  while (i < length && line[i] == ' ') i++;
  while (i < length && line[i] >= '0' && line[i] <= '9') i++;  // the status
  while (i < length && line[i] == ' ') i++;
  size_t used = 0;
  for (; i < length && used + 1 < size; i++) {
    if (line[i] == '\r' || line[i] == '\n') break;
    area[used++] = line[i] >= 0x20 && line[i] <= 0x7e ? line[i] : '?';
  }
  while (used > 0 && area[used - 1] == ' ') used--;
  area[used] = '\0';
}

// Writes into area the reason a transfer ended with code, in the user's terms.
void ErrorText(CURL* easy, CURLcode code, char* area, size_t size) {
  long osError = 0;
  curl_off_t elapsed = 0;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      CopyText(area, size, "could not resolve host");
      return;
    case CURLE_COULDNT_RESOLVE_PROXY:
      CopyText(area, size, "could not resolve proxy");
      return;
    case CURLE_COULDNT_CONNECT:
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
      CopyText(area, size, osError == ECONNREFUSED ? "connection refused" : "could not connect");
      return;
    case CURLE_OPERATION_TIMEDOUT:
      curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &elapsed);
      FormatText(area, size, "timed out after %lld s",
                 static_cast<long long>((elapsed + 500000) / 1000000));
      return;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      CopyText(area, size, "TLS certificate not trusted");
      return;
    case CURLE_SSL_CONNECT_ERROR:
      CopyText(area, size, "TLS handshake failed");
      return;
    case CURLE_UNSUPPORTED_PROTOCOL:
      CopyText(area, size, "not an http or https address");
      return;
    case CURLE_URL_MALFORMAT:
      CopyText(area, size, "malformed address");
      return;
    case CURLE_TOO_MANY_REDIRECTS:
      CopyText(area, size, "too many redirects");
      return;
    case CURLE_GOT_NOTHING:
      CopyText(area, size, "empty reply from server");
      return;
    case CURLE_PARTIAL_FILE:
      CopyText(area, size, "body cut short");
      return;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      CopyText(area, size, "connection broken");
      return;
    default:
      // The library's own words, without its capitals.
      FormatText(area, size, "%s", curl_easy_strerror(code));
      if (area[0] >= 'A' && area[0] <= 'Z' && !(area[1] >= 'A' && area[1] <= 'Z'))
        area[0] = static_cast<char>(area[0] - 'A' + 'a');
      return;
  }
}

// Header lines: the blank line that ends a head marks the response head as arrived, unless the
// head is an interim one or a redirect that curl is about to follow.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  NetHandle* request = static_cast<NetHandle*>(user);
  size_t bytes = size * count;
  if (StartsWithNoCase(data, bytes, "HTTP/")) {
    request->sawLocation = false;
    // A new response begins: validators belong to the final one only.
    request->etag[0] = '\0';
    request->lastModified[0] = '\0';
    KeepReason(data, bytes, request->reason, sizeof request->reason);
  } else if (StartsWithNoCase(data, bytes, "ETag:")) {
    KeepValidator(data + 5, bytes - 5, request->etag, sizeof request->etag);
  } else if (StartsWithNoCase(data, bytes, "Last-Modified:")) {
    KeepValidator(data + 14, bytes - 14, request->lastModified, sizeof request->lastModified);
  } else if (StartsWithNoCase(data, bytes, "Location:")) {
    request->sawLocation = true;
  } else if ((bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n')) {
    long status = 0;
    curl_easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &status);
    bool interim = status >= 100 && status < 200;
    bool followed = status >= 300 && status < 400 && request->sawLocation;
    if (!interim && !followed) request->headArrived = true;
  }
  return bytes;
}

// Puts multi on the list of transfers NetAbandonTransfers wakes. False when transfers are
// abandoned already (or the list is full, which a module doing one transfer at a time never
// meets): the transfer is not to begin.
bool Watch(CURLM* multi) {
  pthread_mutex_lock(&g_watchLock);
  bool placed = false;
  for (size_t i = 0; i < kWatchedTransfers && !g_abandoned && !placed; i++) {
    if (g_watched[i] == NULL) {
      g_watched[i] = multi;
      placed = true;
    }
  }
  pthread_mutex_unlock(&g_watchLock);
  return placed;
}

void Unwatch(CURLM* multi) {
  pthread_mutex_lock(&g_watchLock);
  for (size_t i = 0; i < kWatchedTransfers; i++)
    if (g_watched[i] == multi) g_watched[i] = NULL;
  pthread_mutex_unlock(&g_watchLock);
}

bool Abandoned() {
  pthread_mutex_lock(&g_watchLock);
  bool abandoned = g_abandoned;
  pthread_mutex_unlock(&g_watchLock);
  return abandoned;
}

// Runs the transfer until the request has unread bytes, its head has arrived (when wantHead),
// or it has ended.
void Pump(NetHandle* request, bool wantHead) {
  while (!request->done) {
    if (request->end > request->start) return;
    if (wantHead && request->headArrived) return;
    int running = 0;
    CURLMcode code = curl_multi_perform(request->multi, &running);
    if (code != CURLM_OK) {
      request->done = true;
      request->result = CURLE_RECV_ERROR;
      return;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(request->multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == request->easy) {
        request->done = true;
        request->result = message->data.result;
      }
    }
    if (request->done || request->end > request->start || (wantHead && request->headArrived))
      return;
    if (running == 0) {
      // Ended without a report: nothing more will come, and it did not end well.
      request->done = true;
      request->result = CURLE_RECV_ERROR;
      return;
    }
    if (curl_multi_poll(request->multi, NULL, 0, kPollMilliseconds, NULL) != CURLM_OK ||
        Abandoned()) {
      request->done = true;
      request->result = Abandoned() ? CURLE_ABORTED_BY_CALLBACK : CURLE_RECV_ERROR;
      return;
    }
  }
}

// The certificate authorities the user named in the usual environment, as curl's own tool and
// OpenSSL read it: libcurl keeps to the bundle it was built with otherwise. Peers and host
// names are always verified; this only says whom to trust.
bool ApplyTrustedAuthorities(CURL* easy) {
  const char* bundle = getenv("CURL_CA_BUNDLE");
  if (bundle == NULL || bundle[0] == '\0') bundle = getenv("SSL_CERT_FILE");
  const char* folder = getenv("SSL_CERT_DIR");
  return (bundle == NULL || bundle[0] == '\0' ||
          curl_easy_setopt(easy, CURLOPT_CAINFO, bundle) == CURLE_OK) &&
         (folder == NULL || folder[0] == '\0' ||
          curl_easy_setopt(easy, CURLOPT_CAPATH, folder) == CURLE_OK);
}

// The settings common to every transfer of the module. The time limits cover the name lookup,
// but libcurl's threaded resolver would be waited for until the system's resolver gives up
// (30 s and more for name servers that never answer): told to exit quickly, it leaves the
// lookup's thread to end by itself. That thread runs only libcurl's and the C library's code on
// libcurl's own memory, and libcurl stays mapped until the process ends (CurlLibraryLoad), so
// no unload of the module pulls code from under it. A libcurl older than 7.87 knows no such
// option and waits as before.
bool ApplyCommonOptions(CURL* easy, const char* address, long connectSeconds) {
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  return ApplyTrustedAuthorities(easy) && curl_easy_setopt(easy, CURLOPT_URL, address) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connectSeconds) == CURLE_OK;
}

void CloseRequest(NetHandle* request) {
  if (request->watched) Unwatch(request->multi);
  if (request->added) curl_multi_remove_handle(request->multi, request->easy);
  if (request->easy) curl_easy_cleanup(request->easy);
  curl_slist_free_all(request->headers);
  if (request->multi) curl_multi_cleanup(request->multi);
  delete request;
}

// Host names that can only mean this machine.
bool IsLoopbackHost(const char* host) {
  if (strcasecmp(host, "localhost") == 0) return true;
  size_t length = strlen(host);
  const char kLocalSuffix[] = ".localhost";
  size_t suffixLength = sizeof kLocalSuffix - 1;
  if (length > suffixLength && strcasecmp(host + length - suffixLength, kLocalSuffix) == 0)
    return true;
  if (strcmp(host, "[::1]") == 0 || strcmp(host, "::1") == 0) return true;
  // 127.0.0.0/8 in dotted form.
  if (strncmp(host, "127.", 4) != 0) return false;
  int dots = 0;
  for (const char* c = host; *c; c++) {
    if (*c == '.') {
      dots++;
    } else if (*c < '0' || *c > '9') {
      return false;
    }
  }
  return dots == 3;
}

bool AddressNamesLoopback(const char* address) {
  if (address == NULL) return false;
  CURLU* url = curl_url();
  if (url == NULL) return false;
  bool loopback = false;
  char* host = NULL;
  if (curl_url_set(url, CURLUPART_URL, address, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK)
    loopback = IsLoopbackHost(host);
  curl_free(host);
  curl_url_cleanup(url);
  return loopback;
}

bool NonLoopbackInterfaceUp() {
  ifaddrs* list = NULL;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* entry = list; entry != NULL && !up; entry = entry->ifa_next) {
    unsigned flags = entry->ifa_flags;
    up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return up;
}

}  // namespace

// Nothing at load: a host that answers from fresh copies never needs the internet library,
// which costs more to load than everything else such a run does. CurlStarted loads it.
int PlatformStartup() {
  pthread_mutex_lock(&g_watchLock);
  g_abandoned = false;
  pthread_mutex_unlock(&g_watchLock);
  return 0;
}

void PlatformShutdown() {
  if (g_curlStarted) curl_global_cleanup();
  CurlLibraryUnload();
  g_curlStarted = g_curlRefused = false;
}

namespace {

// Loads and sets up libcurl at its first use (the callers hold the module's lock); true when
// it is ready.
bool CurlStarted() {
  if (g_curlStarted) return true;
  if (g_curlRefused) return false;
  g_curlRefused = true;
  if (!CurlLibraryLoad()) return false;
  // The host may use libcurl on other threads; initialising it here is safe only where the
  // library says its global set-up is thread-safe. Elsewhere the internet stays off.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == NULL || (info->features & CURL_VERSION_THREADSAFE) == 0) return false;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
  g_curlStarted = true;
  g_curlRefused = false;
  return true;
}

}  // namespace

bool NetConnectedState(const char* probeAddress) {
  // Which interfaces are up is only a stand-in for the probe's reach: this platform keeps no
  // connected state of its own, so without a probe a download is always worth trying.
  if (probeAddress == NULL || probeAddress[0] == '\0') return true;
  return (CurlStarted() && AddressNamesLoopback(probeAddress)) || NonLoopbackInterfaceUp();
}

bool NetCheckConnection(const char* address, int timeoutSeconds) {
  if (address == NULL || !CurlStarted()) return false;
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  long seconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultConnectSeconds;
  // Only whether the host answers on its port: connect, send nothing, and never through a
  // proxy, which would answer for the host. Driven through a multi handle so an unload wakes it.
  bool ready = easy != NULL && multi != NULL && ApplyCommonOptions(easy, address, seconds) &&
               curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_NOPROXY, "*") == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_TIMEOUT, seconds) == CURLE_OK;
  bool added = ready && curl_multi_add_handle(multi, easy) == CURLM_OK;
  bool watched = added && Watch(multi);
  bool connected = false;
  for (bool done = !watched; !done;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        done = true;
        connected = message->data.result == CURLE_OK;
      }
    }
    if (done || running == 0) break;
    if (curl_multi_poll(multi, NULL, 0, kPollMilliseconds, NULL) != CURLM_OK || Abandoned())
      break;
  }
  if (watched) Unwatch(multi);
  if (added) curl_multi_remove_handle(multi, easy);
  if (easy != NULL) curl_easy_cleanup(easy);
  if (multi != NULL) curl_multi_cleanup(multi);
  return connected;
}

NetHandle* NetOpenSession(const char* userAgent, int connectSeconds, int stallSeconds,
                          int64_t totalMilliseconds) {
  if (userAgent == NULL || !CurlStarted()) return NULL;
  NetHandle* session = new (std::nothrow) NetHandle();
  if (session == NULL) return NULL;
  session->kind = kSession;
  CopyText(session->userAgent, sizeof session->userAgent, userAgent);
  session->connectSeconds = connectSeconds > 0 ? connectSeconds : kDefaultConnectSeconds;
  session->stallSeconds = stallSeconds > 0 ? stallSeconds : kDefaultStallSeconds;
  session->totalMilliseconds = totalMilliseconds > 0 && totalMilliseconds < LONG_MAX
                                   ? static_cast<long>(totalMilliseconds)
                                   : 0;
  return session;
}

// Appends "name: value" to the request's extra headers. False when memory is short.
static bool AddCondition(NetHandle* request, const char* name, const char* value) {
  char line[kValidatorCapacity + 32];
  size_t nameLength = strlen(name), valueLength = strlen(value);
  if (nameLength + 2 + valueLength + 1 > sizeof line) return true;  // not kept, so not sent
  memcpy(line, name, nameLength);
  memcpy(line + nameLength, ": ", 2);
  memcpy(line + nameLength + 2, value, valueLength + 1);
  curl_slist* added = curl_slist_append(request->headers, line);
  if (added == NULL) return false;
  request->headers = added;
  return true;
}

// Opens a request; a feed request asks for a compressed body and carries the conditions.
static NetHandle* OpenRequest(NetHandle* session, const char* address, bool feed,
                              const char* etag, const char* lastModified) {
  if (session == NULL || session->kind != kSession || address == NULL) return NULL;
  CopyText(session->outcome, sizeof session->outcome, "request could not be made");
  NetHandle* request = new (std::nothrow) NetHandle();
  if (request == NULL) return NULL;
  request->kind = kRequest;
  request->result = CURLE_OK;
  request->decoded = feed;
  request->multi = curl_multi_init();
  request->easy = curl_easy_init();
  // Proxies come from the environment (http_proxy, https_proxy, no_proxy) as curl reads them.
  bool ready =
      request->multi != NULL && request->easy != NULL &&
      ApplyCommonOptions(request->easy, address, session->connectSeconds) &&
      curl_easy_setopt(request->easy, CURLOPT_USERAGENT, session->userAgent) == CURLE_OK &&
      curl_easy_setopt(request->easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(request->easy, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
      curl_easy_setopt(request->easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      curl_easy_setopt(request->easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(request->easy, CURLOPT_LOW_SPEED_TIME, session->stallSeconds) == CURLE_OK &&
      // One deadline for everything, redirects included: a server that drips bytes just above
      // the stall limit, or a chain of slow redirects, cannot hold the lock beyond it.
      curl_easy_setopt(request->easy, CURLOPT_TIMEOUT_MS, session->totalMilliseconds) == CURLE_OK &&
      curl_easy_setopt(request->easy, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
      curl_easy_setopt(request->easy, CURLOPT_WRITEDATA, request) == CURLE_OK &&
      curl_easy_setopt(request->easy, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
      curl_easy_setopt(request->easy, CURLOPT_HEADERDATA, request) == CURLE_OK &&
      // "" offers every encoding this libcurl decodes; the body handed out is decoded.
      (!feed || curl_easy_setopt(request->easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK) &&
      (!feed || etag == NULL || etag[0] == '\0' || AddCondition(request, "If-None-Match", etag)) &&
      (!feed || lastModified == NULL || lastModified[0] == '\0' ||
       AddCondition(request, "If-Modified-Since", lastModified)) &&
      (request->headers == NULL ||
       curl_easy_setopt(request->easy, CURLOPT_HTTPHEADER, request->headers) == CURLE_OK) &&
      curl_multi_add_handle(request->multi, request->easy) == CURLM_OK;
  if (ready) request->added = true;
  if (ready) ready = request->watched = Watch(request->multi);
  if (!ready) {
    if (Abandoned()) CopyText(session->outcome, sizeof session->outcome, "abandoned");
    CloseRequest(request);
    return NULL;
  }
  Pump(request, true);
  // An address that cannot be used fails here; one that answered with a head may still break
  // off later, which its reads report.
  if (!request->headArrived && (request->result != CURLE_OK || !request->done)) {
    ErrorText(request->easy, request->result != CURLE_OK ? request->result : CURLE_GOT_NOTHING,
              session->outcome, sizeof session->outcome);
    CloseRequest(request);
    return NULL;
  }
  session->outcome[0] = '\0';
  return request;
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
  if (request == NULL || request->kind != kRequest) return;
  if (etagSize > strlen(request->etag)) memcpy(etag, request->etag, strlen(request->etag) + 1);
  if (lastModifiedSize > strlen(request->lastModified))
    memcpy(lastModified, request->lastModified, strlen(request->lastModified) + 1);
}

bool NetRead(NetHandle* request, void* area, size_t size, size_t* delivered) {
  *delivered = 0;
  if (request == NULL || request->kind != kRequest) return false;
  if (request->end == request->start) Pump(request, false);
  if (request->end > request->start) {
    size_t count = request->end - request->start;
    if (count > size) count = size;
    memcpy(area, request->buffer + request->start, count);
    request->start += count;
    *delivered = count;
    if (request->start == request->end) request->start = request->end = 0;
    if (request->paused) {
      request->paused = false;
      curl_easy_pause(request->easy, CURLPAUSE_CONT);
    }
    return true;
  }
  return request->done && request->result == CURLE_OK;
}

long NetStatusCode(NetHandle* request) {
  if (request == NULL || request->kind != kRequest) return 0;
  long status = 0;
  if (curl_easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return status;
}

int64_t NetAnnouncedLength(NetHandle* request) {
  // The length a compressed body announces is not the length of what NetRead hands out.
  if (request == NULL || request->kind != kRequest || request->decoded) return -1;
  curl_off_t length = -1;
  if (curl_easy_getinfo(request->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
    return -1;
  return length < 0 ? -1 : static_cast<int64_t>(length);
}

void NetOutcome(NetHandle* handle, char* area, size_t size) {
  if (size == 0) return;
  area[0] = '\0';
  if (handle == NULL) return;
  if (handle->kind == kSession) {
    CopyText(area, size, handle->outcome);
    return;
  }
  if (handle->done && handle->result != CURLE_OK) {
    ErrorText(handle->easy, handle->result, area, size);
    return;
  }
  long status = NetStatusCode(handle);
  if (status == 0) return;
  if (handle->reason[0] != '\0')
    FormatText(area, size, "%ld %s", status, handle->reason);
  else
    FormatText(area, size, "%ld", status);
}

bool NetPrepare() { return CurlStarted(); }

void NetAbandonTransfers() {
  pthread_mutex_lock(&g_watchLock);
  g_abandoned = true;
  for (size_t i = 0; i < kWatchedTransfers; i++)
    if (g_watched[i] != NULL) curl_multi_wakeup(g_watched[i]);
  pthread_mutex_unlock(&g_watchLock);
}

bool NetTransfersAbandoned() { return Abandoned(); }

void NetForked() {
  // The lock may have been held by a thread of the parent's, which is not here to let it go;
  // the multi handles listed are the parent's transfers, whose wake-ups would reach it.
  pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
  g_watchLock = fresh;
  for (size_t i = 0; i < kWatchedTransfers; i++) g_watched[i] = NULL;
}

void NetClose(NetHandle* handle) {
  if (handle == NULL) return;
  if (handle->kind == kRequest) {
    CloseRequest(handle);
  } else {
    delete handle;
  }
}

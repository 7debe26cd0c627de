// libcurl's functions as the POSIX adapter calls them, each handing on to the library loaded
// by CurlLibraryLoad. The adapter is written against libcurl's own interface and the module
// does not link the library, so nothing of it is loaded before a download needs it. Calling
// one of these before CurlLibraryLoad succeeded is a fault of the caller.
#define CURL_DISABLE_TYPECHECK  // the functions are defined here, not only called
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

#include "platform/posix/curl_library.h"

namespace {

const char kLibraryName[] = "libcurl.so.4";  // the name of libcurl's stable interface

struct CurlFunctions {
  curl_version_info_data* (*version_info)(CURLversion);
  CURLcode (*global_init)(long);
  void (*global_cleanup)(void);
  CURL* (*easy_init)(void);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_pause)(CURL*, int);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)(void);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd[], unsigned int, int, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLU* (*url)(void);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  void (*url_cleanup)(CURLU*);
  void (*free)(void*);
  struct curl_slist* (*slist_append)(struct curl_slist*, const char*);
  void (*slist_free_all)(struct curl_slist*);
};

void* g_library = NULL;
bool g_tried = false;   // CurlLibraryLoad ran since the last unload
bool g_loaded = false;  // and every function was found
CurlFunctions g_curl;

template <typename Function>
bool Resolve(const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(g_library, name));
  return *function != NULL;
}

}  // namespace

bool CurlLibraryLoad() {
  if (g_tried) return g_loaded;
  g_tried = true;
  // Never unmapped, not even by the unload's dlclose: a name lookup that a transfer gave up
  // on goes on in a thread of libcurl's own, which must find its code where it left it.
  g_library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (g_library == NULL) return false;
  CurlFunctions& f = g_curl;
  g_loaded = Resolve("curl_version_info", &f.version_info) &&
             Resolve("curl_global_init", &f.global_init) &&
             Resolve("curl_global_cleanup", &f.global_cleanup) &&
             Resolve("curl_easy_init", &f.easy_init) &&
             Resolve("curl_easy_setopt", &f.easy_setopt) &&
             Resolve("curl_easy_perform", &f.easy_perform) &&
             Resolve("curl_easy_cleanup", &f.easy_cleanup) &&
             Resolve("curl_easy_getinfo", &f.easy_getinfo) &&
             Resolve("curl_easy_pause", &f.easy_pause) &&
             Resolve("curl_easy_strerror", &f.easy_strerror) &&
             Resolve("curl_multi_init", &f.multi_init) &&
             Resolve("curl_multi_add_handle", &f.multi_add_handle) &&
             Resolve("curl_multi_remove_handle", &f.multi_remove_handle) &&
             Resolve("curl_multi_perform", &f.multi_perform) &&
             Resolve("curl_multi_info_read", &f.multi_info_read) &&
             Resolve("curl_multi_poll", &f.multi_poll) &&
             Resolve("curl_multi_cleanup", &f.multi_cleanup) &&
             Resolve("curl_multi_wakeup", &f.multi_wakeup) &&
             Resolve("curl_url", &f.url) &&
             Resolve("curl_url_set", &f.url_set) &&
             Resolve("curl_url_get", &f.url_get) &&
             Resolve("curl_url_cleanup", &f.url_cleanup) &&
             Resolve("curl_free", &f.free) &&
             Resolve("curl_slist_append", &f.slist_append) &&
             Resolve("curl_slist_free_all", &f.slist_free_all);
  return g_loaded;
}

void CurlLibraryUnload() {
  if (g_library != NULL) dlclose(g_library);
  g_library = NULL;
  g_tried = g_loaded = false;
}

extern "C" {

curl_version_info_data* curl_version_info(CURLversion age) { return g_curl.version_info(age); }
CURLcode curl_global_init(long flags) { return g_curl.global_init(flags); }
void curl_global_cleanup(void) { g_curl.global_cleanup(); }
CURL* curl_easy_init(void) { return g_curl.easy_init(); }

// The option's number says the type of its one argument.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = g_curl.easy_setopt(easy, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = g_curl.easy_setopt(easy, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = g_curl.easy_setopt(easy, option, va_arg(arguments, void (*)(void)));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = g_curl.easy_setopt(easy, option, va_arg(arguments, curl_off_t));
  } else {
    result = g_curl.easy_setopt(easy, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

CURLcode curl_easy_perform(CURL* easy) { return g_curl.easy_perform(easy); }
void curl_easy_cleanup(CURL* easy) { g_curl.easy_cleanup(easy); }

// Every information item is answered through one pointer.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  va_list arguments;
  va_start(arguments, info);
  CURLcode result = g_curl.easy_getinfo(easy, info, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

CURLcode curl_easy_pause(CURL* easy, int bitmask) { return g_curl.easy_pause(easy, bitmask); }
const char* curl_easy_strerror(CURLcode code) { return g_curl.easy_strerror(code); }
CURLM* curl_multi_init(void) { return g_curl.multi_init(); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  return g_curl.multi_add_handle(multi, easy);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return g_curl.multi_remove_handle(multi, easy);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return g_curl.multi_perform(multi, running);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  return g_curl.multi_info_read(multi, queued);
}
CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count,
                          int milliseconds, int* ready) {
  return g_curl.multi_poll(multi, extra, count, milliseconds, ready);
}
CURLMcode curl_multi_cleanup(CURLM* multi) { return g_curl.multi_cleanup(multi); }
CURLMcode curl_multi_wakeup(CURLM* multi) { return g_curl.multi_wakeup(multi); }
CURLU* curl_url(void) { return g_curl.url(); }
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return g_curl.url_set(url, part, text, flags);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return g_curl.url_get(url, part, text, flags);
}
void curl_url_cleanup(CURLU* url) { g_curl.url_cleanup(url); }
void curl_free(void* block) { g_curl.free(block); }
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  return g_curl.slist_append(list, text);
}
void curl_slist_free_all(struct curl_slist* list) { g_curl.slist_free_all(list); }

}  // extern "C"

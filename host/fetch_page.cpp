// --add's download through libcurl, loaded with dlopen when it is needed: the host's other
// commands download nothing and start without the library and what it pulls in.
#include "host/fetch_page.h"

#ifdef _WIN32
// Gets the page at an address and puts the reason for a failure in why. The Windows build only
// refuses. Elsewhere LoadCurl must fill a Curl table before anything is called through it;
// FetchPage then runs one blocking transfer, during which OnBytes collects the body, and
// afterwards judges first the transfer's result and then the HTTP status.
bool FetchPage(const std::string&, FetchedPage*, std::string* why) {
  *why = "this build downloads nothing; add the feed's address to rdfticker.ini by hand";
  return false;
}
#else
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>

namespace {

// The library's functions the download uses.
struct Curl {
  CURL* (*init)(void);
  CURLcode (*setopt)(CURL*, CURLoption, ...);
  CURLcode (*perform)(CURL*);
  CURLcode (*getinfo)(CURL*, CURLINFO, ...);
  void (*cleanup)(CURL*);
  const char* (*strerror)(CURLcode);
};

// Returns true only when all six pointers are set, so FetchPage calls them without checks of its
// own. The library stays loaded afterwards, as the pointers lead into it.
bool LoadCurl(Curl* curl, std::string* why) {
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    *why = std::string("cannot load libcurl.so.4: ") + (error ? error : "unknown error");
    return false;
  }
  curl->init = reinterpret_cast<CURL* (*)(void)>(dlsym(library, "curl_easy_init"));
  curl->setopt = reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(dlsym(library, "curl_easy_setopt"));
  curl->perform = reinterpret_cast<CURLcode (*)(CURL*)>(dlsym(library, "curl_easy_perform"));
  curl->getinfo = reinterpret_cast<CURLcode (*)(CURL*, CURLINFO, ...)>(dlsym(library, "curl_easy_getinfo"));
  curl->cleanup = reinterpret_cast<void (*)(CURL*)>(dlsym(library, "curl_easy_cleanup"));
  curl->strerror = reinterpret_cast<const char* (*)(CURLcode)>(dlsym(library, "curl_easy_strerror"));
  if (!curl->init || !curl->setopt || !curl->perform || !curl->getinfo || !curl->cleanup ||
      !curl->strerror) {
    *why = "libcurl.so.4 lacks the functions of a download";
    return false;
  }
  return true;
}

// libcurl calls this for each piece of the body as it arrives. Taking fewer bytes than offered
// makes perform return CURLE_WRITE_ERROR, which FetchPage words as a size error. The sum is tested
// before appending, so a body of exactly kPageLimit bytes still fits.
size_t OnBytes(char* bytes, size_t size, size_t count, void* data) {
  std::string* body = static_cast<std::string*>(data);
  size_t n = size * count;
  if (body->size() + n > kPageLimit) return 0;  // too large: the transfer ends with an error
  body->append(bytes, n);
  return n;
}

}  // namespace

bool FetchPage(const std::string& address, FetchedPage* page, std::string* why) {
  Curl curl;
  if (!LoadCurl(&curl, why)) return false;
  CURL* handle = curl.init();
  if (handle == nullptr) {
    *why = "the internet library could not start";
    return false;
  }
  page->body.clear();
  curl.setopt(handle, CURLOPT_URL, address.c_str());
  curl.setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl.setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl.setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  curl.setopt(handle, CURLOPT_TIMEOUT, 60L);
  // Keeps libcurl from using signals for its timeouts, which would act on the whole process.
  curl.setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl.setopt(handle, CURLOPT_USERAGENT, "rdfticker-host");
  // The authorities to trust, named as the module's downloads take them.
  const char* bundle = getenv("CURL_CA_BUNDLE");
  // An empty variable counts as unset; with neither set, libcurl keeps its own default bundle.
  if (bundle == nullptr || bundle[0] == '\0') bundle = getenv("SSL_CERT_FILE");
  const char* folder = getenv("SSL_CERT_DIR");
  if (bundle != nullptr && bundle[0] != '\0') curl.setopt(handle, CURLOPT_CAINFO, bundle);
  if (folder != nullptr && folder[0] != '\0') curl.setopt(handle, CURLOPT_CAPATH, folder);
  curl.setopt(handle, CURLOPT_WRITEFUNCTION, OnBytes);
  curl.setopt(handle, CURLOPT_WRITEDATA, &page->body);
  CURLcode result = curl.perform(handle);
  char* effective = nullptr;
  curl.getinfo(handle, CURLINFO_RESPONSE_CODE, &page->status);
  curl.getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
  // The effective URL is the address after redirects. Its text belongs to the handle, so it is
  // copied before cleanup.
  page->address = effective != nullptr ? effective : address;
  curl.cleanup(handle);
  if (result != CURLE_OK) {
    *why = result == CURLE_WRITE_ERROR ? "it is larger than 8 MiB" : curl.strerror(result);
    return false;
  }
  // With redirects followed, this is the last response's status: 204 passes, while 404 fails with
  // "the server answered 404", though body and address stay filled in.
  if (page->status < 200 || page->status > 299) {
    *why = "the server answered " + std::to_string(page->status);
    return false;
  }
  return true;
}
#endif

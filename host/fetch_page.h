// One download for --add: the page or feed at an address, with the internet library loaded for
// it alone (no other run of the host loads it).
#pragma once

#include <string>

// What a download brought.
struct FetchedPage {
  std::string body;     // the bytes, at most kPageLimit
  std::string address;  // where it came from after redirects
  long status = 0;      // the HTTP status
};

// The most bytes of a page the host reads.
const size_t kPageLimit = 8 << 20;

// Downloads address (http or https, redirects followed, certificates verified). False with *why
// set when it cannot be fetched or answers other than 2xx.
bool FetchPage(const std::string& address, FetchedPage* page, std::string* why);

// Cache paths from a display name and a picture address: whatever the two hold, the formed
// path is empty or names a file directly inside the cache directory (no subfolder, no way out),
// and the cleaned name and the suffix stay within their areas.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cache/cache.h"
#include "fuzz/fuzz_check.h"

namespace {

std::string g_temp;
std::string g_cache;

void RemoveAll() {
  rmdir(g_cache.c_str());
  rmdir(g_temp.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/rdfticker-fuzz-path-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  g_temp = pattern;
  g_cache = g_temp + "/" + kCacheDirectoryName;
  setenv("TEMP", g_temp.c_str(), 1);
  atexit(RemoveAll);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // "name\naddress", each up to its first NUL.
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  std::string name = input.substr(0, split);
  std::string address = split == std::string::npos ? "" : input.substr(split + 1);
  name.resize(strlen(name.c_str()));
  address.resize(strlen(address.c_str()));

  const size_t sizes[] = {1, 5, 260};
  for (size_t areaSize : sizes) {
    std::unique_ptr<char[]> area(new char[areaSize]);
    CleanFileName(name.c_str(), area.get(), areaSize);
    std::string cleaned = area.get();
    FUZZ_CHECK(cleaned.size() < areaSize, "cleaned name overran its area");
    FUZZ_CHECK(cleaned.find('/') == std::string::npos, "cleaned name holds a separator");
    if (areaSize > 3)
      FUZZ_CHECK(!cleaned.empty() && cleaned != "." && cleaned != "..", "cleaned name names no file");
  }

  char suffix[12];
  PictureSuffix(address.c_str(), suffix, sizeof suffix);
  std::string s = suffix;
  FUZZ_CHECK(s.size() < sizeof suffix, "suffix overran its area");
  if (!s.empty()) {
    FUZZ_CHECK(s[0] == '.' && s.size() >= 2, "suffix does not start with its full stop");
    for (size_t i = 1; i < s.size(); i++)
      FUZZ_CHECK(isalnum(static_cast<unsigned char>(s[i])), "suffix holds more than letters and digits");
  }

  std::unique_ptr<char[]> path(new char[260]);
  ImageCachePath(address.c_str(), name.c_str(), path.get(), 260);
  std::string formed = path.get();
  FUZZ_CHECK(formed.size() < 260, "path overran its area");
  if (!formed.empty()) {
    std::string prefix = g_cache + "/";
    FUZZ_CHECK(formed.compare(0, prefix.size(), prefix) == 0, "path leaves the cache directory");
    std::string file = formed.substr(prefix.size());
    FUZZ_CHECK(!file.empty() && file.find('/') == std::string::npos, "path names a subfolder");
    FUZZ_CHECK(file != "." && file != "..", "path names a directory");
  }
  return 0;
}

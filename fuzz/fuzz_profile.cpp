// The settings-file reader and writer on arbitrary file contents: reads stay within their
// areas, a written key reads back as written, every other key reads as before, and the file's
// bytes outside the written key's line are kept.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/platform.h"

namespace {

std::string g_dir;
std::string g_file;

struct Probe {
  const char* section;
  const char* key;
};
const Probe kProbes[] = {
    {"Ticker Options", "NumStreams"}, {"Ticker Options", "DownloadInterval"},
    {"Ticker Options", "ChangeEvery"}, {"Feed List", "feed1"}, {"Feed List", "feed2"},
    {"ticker options", "downloadinterval"}, {"Other", "feed1"},
};
const char* const kValues[] = {"60", "-7", "News|http://127.0.0.1/feed|x", "2147483647", "a"};

void RemoveAll() {
  unlink(g_file.c_str());
  rmdir(g_dir.c_str());
}

std::string ReadBack() {
  std::ifstream in(g_file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // tmpfs where there is one: every write flushes the file and its folder.
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  pattern += "/rdfticker-fuzz-profile-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) abort();
  g_dir = pattern;
  g_file = g_dir + "/rdfticker.ini";
  atexit(RemoveAll);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const Probe& written = kProbes[data[0] % 7];
  const char* value = kValues[(data[0] >> 3) % 5];
  std::string before(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(before.data(), static_cast<std::streamsize>(before.size()));
  }

  std::string seen[7];
  for (int i = 0; i < 7; i++) {
    char small[9];
    memset(small, 'X', sizeof small);
    size_t got = ProfileReadString(kProbes[i].section, kProbes[i].key, "DEF", small, 8,
                                   g_file.c_str());
    FUZZ_CHECK(got < 8 && small[got] == '\0' && small[8] == 'X', "cut read overran its area");
    char area[4096];
    ProfileReadString(kProbes[i].section, kProbes[i].key, "DEF", area, sizeof area, g_file.c_str());
    seen[i] = area;
    ProfileReadInt(kProbes[i].section, kProbes[i].key, 5, g_file.c_str());
  }

  FUZZ_CHECK(ProfileWriteString(written.section, written.key, value, g_file.c_str()) == 0,
             "write failed on a writable file");
  std::string after = ReadBack();
  for (int i = 0; i < 7; i++) {
    char area[4096];
    ProfileReadString(kProbes[i].section, kProbes[i].key, "DEF", area, sizeof area, g_file.c_str());
    bool same = strcasecmp(kProbes[i].section, written.section) == 0 &&
                strcasecmp(kProbes[i].key, written.key) == 0;
    if (same)
      FUZZ_CHECK(strcmp(area, value) == 0, "written key does not read back");
    else
      FUZZ_CHECK(seen[i] == area, "another key changed");
  }

  // Outside one line (the old key line, or the place of the new one) nothing moved: the text
  // before it is a prefix and the text after it a suffix of the old file.
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) prefix++;
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    suffix++;
  std::string removed = before.substr(prefix, before.size() - prefix - suffix);
  std::string added = after.substr(prefix, after.size() - prefix - suffix);
  FUZZ_CHECK(removed.find('\n') == std::string::npos, "the write removed a line break");
  FUZZ_CHECK(removed.empty() || added.find('\n') == std::string::npos,
             "a replaced key line became more than one line");
  return 0;
}

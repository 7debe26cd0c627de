// The settings-file grammar on arbitrary bytes, from memory: reads stay within their areas, a
// file read in chunks of any size and its index answer as the walk over its bytes does, a
// written key reads back as written, every other key reads as before, and the bytes outside
// the written key's line are kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "base/ini.h"

namespace {

struct Probe {
  const char* section;
  const char* key;
};
const Probe kProbes[] = {
    {"Ticker Options", "NumStreams"}, {"Ticker Options", "DownloadInterval"},
    {"Ticker Options", "ChangeEvery"}, {"Feed List", "feed1"}, {"Feed List", "feed2"},
    {"ticker options", "downloadinterval"}, {"Other", "feed1"},
};
const int kProbeCount = 7;
const char* const kValues[] = {"60", "-7", "News|http://127.0.0.1/feed|x", "2147483647", "a"};

// Bytes handed out a few at a time, as a file that reads short would.
struct Chunks {
  const std::string* text;
  size_t at;
  size_t step;
};

size_t ReadChunks(void* context, char* area, size_t size) {
  Chunks* chunks = static_cast<Chunks*>(context);
  size_t n = chunks->text->size() - chunks->at;
  if (n > chunks->step) n = chunks->step;
  if (n > size) n = size;
  memcpy(area, chunks->text->data() + chunks->at, n);
  chunks->at += n;
  return n;
}

std::unique_ptr<IniReader> g_reader(new IniReader());
std::unique_ptr<IniIndex> g_index(new IniIndex());

// The value of probe in text as the walk over its bytes finds it, or "DEF".
std::string Walk(const std::string& text, const Probe& probe) {
  char area[4096];
  IniReadBytes(g_reader.get(), text.data(), text.size(), 0);
  return IniFindValue(g_reader.get(), probe.section, probe.key, area, sizeof area) ? area : "DEF";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const Probe& written = kProbes[data[0] % kProbeCount];
  const char* value = kValues[(data[0] >> 3) % 5];
  std::string before(reinterpret_cast<const char*>(data + 1), size - 1);

  IniIndexBuild(g_index.get(), before.data(), before.size());
  std::string seen[kProbeCount];
  for (int i = 0; i < kProbeCount; i++) {
    const Probe& probe = kProbes[i];
    seen[i] = Walk(before, probe);
    char small[9];
    memset(small, 'X', sizeof small);
    IniReadBytes(g_reader.get(), before.data(), before.size(), 0);
    if (IniFindValue(g_reader.get(), probe.section, probe.key, small, 8))
      FUZZ_CHECK(strlen(small) < 8 && seen[i].compare(0, 7, small) == 0,
                 "a cut read is not the value's start");
    FUZZ_CHECK(small[8] == 'X', "a cut read overran its area");

    Chunks chunks = {&before, 0, static_cast<size_t>(1 + (data[0] + i) % 7)};
    char area[4096];
    IniReadSource(g_reader.get(), ReadChunks, &chunks);
    std::string read = IniFindValue(g_reader.get(), probe.section, probe.key, area, sizeof area)
                           ? area : "DEF";
    FUZZ_CHECK(read == seen[i], "read in chunks, the file answers otherwise");
    if (g_index->valid) {
      std::string indexed = IniIndexFind(g_index.get(), before.data(), before.size(),
                                         probe.section, probe.key, area, sizeof area)
                                ? area : "DEF";
      FUZZ_CHECK(indexed == seen[i], "the index answers otherwise than the walk");
    }
  }

  const char* pieces[kIniPieces];
  size_t lengths[kIniPieces];
  int count = IniWritePieces(before.data(), before.size(), written.section, written.key, value,
                             pieces, lengths);
  FUZZ_CHECK(count > 0 && count <= kIniPieces, "too many pieces");
  std::string after;
  for (int i = 0; i < count; i++) after.append(pieces[i], lengths[i]);
  for (int i = 0; i < kProbeCount; i++) {
    std::string now = Walk(after, kProbes[i]);
    bool same = IniSameName(kProbes[i].section, strlen(kProbes[i].section), written.section) &&
                IniSameName(kProbes[i].key, strlen(kProbes[i].key), written.key);
    if (same)
      FUZZ_CHECK(now == value, "written key does not read back");
    else
      FUZZ_CHECK(now == seen[i], "another key changed");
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

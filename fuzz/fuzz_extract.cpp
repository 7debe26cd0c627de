// Element extraction against a plain reference written with std::string: the same answer code
// and the same content for any text, tag pair, count and area size, and no write past the area.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tests/support/reference_text.h"
#include "text/extract.h"

namespace {

const char* const kTags[][2] = {
    {"<title>", "</title>"}, {"<link>", "</link>"}, {"<url>", "</url>"}, {"<a>", "</a>"}};
const size_t kAreaSizes[] = {1, 2, 7, 256, 2340};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t pick = data[0], count = data[1];
  const char* open = kTags[pick & 3][0];
  const char* close = kTags[pick & 3][1];
  bool itemsOnly = (pick & 4) != 0;
  size_t areaSize = kAreaSizes[(pick >> 3) % 5];
  int n = static_cast<int>(count % 12) - 1;  // -1 .. 10
  // The module hands FindElement zero-terminated text: the input up to its first NUL.
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text.resize(strlen(text.c_str()));

  std::unique_ptr<char[]> area(new char[areaSize]);
  ElementScope scope = itemsOnly ? ElementScope::kFromFirstItem : ElementScope::kWholeText;
  int got = static_cast<int>(
      FindElement(text.c_str(), open, close, n, scope, area.get(), areaSize));
  std::string expected;
  int want = ReferenceFind(text, open, close, n, itemsOnly, &expected);
  if (expected.size() > areaSize - 1) expected.resize(areaSize - 1);  // the area cuts it
  FUZZ_CHECK(got == want, "answer code differs from the reference");
  FUZZ_CHECK(strlen(area.get()) < areaSize, "area not terminated within its size");
  FUZZ_CHECK(expected == area.get(), "content differs from the reference");
  return 0;
}

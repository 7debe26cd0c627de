// Entity decoding against the plain algorithm (every search starts again at the beginning of
// the text), on a heap copy exactly as long as the text so any write past it is caught. Also
// ReplaceAll alone with patterns and shorter replacements taken from the input.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tests/support/reference_text.h"
#include "text/entities.h"

namespace {

std::unique_ptr<char[]> HeapCopy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  input.resize(strlen(input.c_str()));

  if ((data[0] & 1) == 0) {
    std::unique_ptr<char[]> text = HeapCopy(input);
    DecodeEntities(text.get());
    FUZZ_CHECK(ReferenceDecode(input) == text.get(), "DecodeEntities differs from the reference");
    return 0;
  }

  // "pattern\nreplacement\ntext": the replacement cut below the pattern's length, so the
  // reference always ends.
  size_t first = input.find('\n');
  if (first == std::string::npos || first == 0) return 0;
  size_t second = input.find('\n', first + 1);
  if (second == std::string::npos) return 0;
  std::string pattern = input.substr(0, first);
  std::string replacement = input.substr(first + 1, second - first - 1);
  if (replacement.size() >= pattern.size()) replacement.resize(pattern.size() - 1);
  std::string body = input.substr(second + 1);
  std::unique_ptr<char[]> text = HeapCopy(body);
  ReplaceAll(text.get(), pattern.c_str(), replacement.c_str());
  FUZZ_CHECK(ReferenceReplaceAll(body, pattern, replacement) == text.get(), "ReplaceAll differs from the reference");
  return 0;
}

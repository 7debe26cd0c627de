// Entity decoding against the plain algorithm (every search starts again at the beginning of
// the text), on a heap copy exactly as long as the text so any write past it is caught. Also
// ReplaceAll alone with patterns and shorter replacements taken from the input.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "text/entities.h"

namespace {

const char* const kTable[][2] = {
    {"&amp;", "&"},   {"&#038;", "&"},  {"&#032;", " "},   {"&#033;", "!"},  {"&quot;", "\""},
    {"&#034;", "\""}, {"&#035;", "#"},  {"&#36;", "$"},    {"&#036;", "$"},  {"$$", "$"},
    {"&#037;", "%"},  {"&#133;", "..."}, {"&#039;", "'"},  {"&apos;", "'"},  {"&#040;", "("},
    {"&#041;", ")"},  {"&#042;", "*"},  {"&#043;", "+"},   {"&#044;", ","},  {"&#045;", "-"},
    {"&#046;", "."},
};

void ReferenceReplace(std::string* text, const std::string& pattern, const std::string& replacement) {
  size_t found;
  while ((found = text->find(pattern)) != std::string::npos)
    text->replace(found, pattern.size(), replacement);
}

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
    std::string expected = input;
    for (const auto& row : kTable) ReferenceReplace(&expected, row[0], row[1]);
    FUZZ_CHECK(expected == text.get(), "DecodeEntities differs from the reference");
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
  ReferenceReplace(&body, pattern, replacement);
  FUZZ_CHECK(body == text.get(), "ReplaceAll differs from the reference");
  return 0;
}

// rdfticker-host-docs: writes the host's man page or a shell's completion script, made from
// the host's table of options, for the build to install.
//   rdfticker-host-docs man TEMPLATE OUT
//   rdfticker-host-docs completion SHELL OUT
#include <cstdio>
#include <string>

#include "host/option_docs.h"

namespace {

bool ReadAll(const char* path, std::string* text) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
  bool ok = ferror(file) == 0;
  fclose(file);
  return ok;
}

bool WriteAll(const char* path, const std::string& text) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
  return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: rdfticker-host-docs man TEMPLATE OUT | completion SHELL OUT\n", stderr);
    return 2;
  }
  std::string what = argv[1];
  std::string text;
  if (what == "man") {
    std::string page;
    if (!ReadAll(argv[2], &page)) {
      fprintf(stderr, "rdfticker-host-docs: cannot read %s\n", argv[2]);
      return 1;
    }
    text = ManPage(page);
  } else if (what == "completion") {
    text = Completion(argv[2]);
  }
  if (text.empty()) {
    fprintf(stderr, "rdfticker-host-docs: nothing to make for %s %s\n", argv[1], argv[2]);
    return 2;
  }
  if (!WriteAll(argv[3], text)) {
    fprintf(stderr, "rdfticker-host-docs: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

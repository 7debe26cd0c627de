// A small library that answers like a ticker module, for the tests of how the host loads its
// copies. Built twice: the genuine one, and a look-alike (RDFTICKER_LOOKALIKE) that leaves a
// mark at the path $RDFTICKER_LOOKALIKE_MARK as soon as it is loaded, as another user's code
// run as the user would.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#ifdef RDFTICKER_LOOKALIKE
#define FAKE_NAME "lookalike"
namespace {
__attribute__((constructor)) void Mark() {
  const char* mark = getenv("RDFTICKER_LOOKALIKE_MARK");
  if (mark == nullptr) return;
  int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ssize_t written = write(fd, "loaded\n", 7);
    (void)written;
    close(fd);
  }
}
}  // namespace
#else
#define FAKE_NAME "genuine"
#endif

extern "C" {
__attribute__((visibility("default"))) const char* init(void) { return "GetTitle"; }
__attribute__((visibility("default"))) const char* getparam(const char*) { return ""; }
__attribute__((visibility("default"))) const char* GetTitle(const char*) { return FAKE_NAME; }
}

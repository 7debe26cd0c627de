// rdfticker-watch-loop: the least a status-bar loop can do to show a feed's headlines once a
// second while it follows the settings file and the copy: stat both, read the copy again only
// when it changed, print the next title, sleep. The rival of rdfticker-host --watch.
//   rdfticker-watch-loop SETTINGS COPY [COUNT]
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char g_copy[1 << 20];
const char* g_titles[1000];
size_t g_lengths[1000];
int g_count = 0;

bool Same(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void ReadCopy(const char* path, int wanted) {
  FILE* file = fopen(path, "rb");
  size_t n = file ? fread(g_copy, 1, sizeof g_copy - 1, file) : 0;
  if (file) fclose(file);
  g_copy[n] = '\0';
  g_count = 0;
  for (const char* p = strstr(g_copy, "<item>"); p && g_count < wanted; p = strstr(p, "<item>")) {
    const char* open = strstr(p, "<title>");
    const char* close = open ? strstr(open, "</title>") : nullptr;
    if (!close) break;
    g_titles[g_count] = open + 7;
    g_lengths[g_count++] = static_cast<size_t>(close - open - 7);
    p = close;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int wanted = argc > 3 ? atoi(argv[3]) : 5;
  if (wanted < 1 || wanted > 1000) return 2;
  struct stat settings = {}, copy = {}, now;
  int next = 0;
  for (;;) {
    if (stat(argv[1], &now) == 0) settings = now;
    if (stat(argv[2], &now) == 0 && !Same(now, copy)) {
      copy = now;
      ReadCopy(argv[2], wanted);
    }
    if (g_count > 0) {
      next %= g_count;
      printf("%.*s\n", static_cast<int>(g_lengths[next]), g_titles[next]);
      next++;
      if (fflush(stdout) != 0) return 0;
    }
    struct timespec second = {1, 0};
    nanosleep(&second, nullptr);
  }
}

// A notifier for the tests of --on-new: writes what it was started with to DIR/<pid>, renamed
// into place whole: each argument after DIR as its length and bytes, then how it began (blocked
// and ignored signals, its open descriptors and where they lead).
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string said = "argc " + std::to_string(argc - 2) + "\n";
  for (int i = 2; i < argc; i++)
    said += "arg " + std::to_string(strlen(argv[i])) + " " + argv[i] + "\n";
  FILE* status = fopen("/proc/self/status", "r");
  char line[512];
  while (status != nullptr && fgets(line, sizeof line, status) != nullptr)
    if (strncmp(line, "SigBlk:", 7) == 0 || strncmp(line, "SigIgn:", 7) == 0) said += line;
  if (status != nullptr) fclose(status);
  DIR* fds = opendir("/proc/self/fd");
  while (struct dirent* entry = fds != nullptr ? readdir(fds) : nullptr) {
    if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(fds)) continue;
    char target[512];
    ssize_t n = readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof target - 1);
    said += std::string("fd ") + entry->d_name + " " + std::string(target, n > 0 ? n : 0) + "\n";
  }
  if (fds != nullptr) closedir(fds);
  std::string path = std::string(argv[1]) + "/" + std::to_string(getpid());
  FILE* out = fopen((path + ".new").c_str(), "w");
  if (out == nullptr) return 1;
  fwrite(said.data(), 1, said.size(), out);
  fclose(out);
  return rename((path + ".new").c_str(), path.c_str()) == 0 ? 0 : 1;
}

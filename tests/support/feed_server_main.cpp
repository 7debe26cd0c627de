// rdfticker-feed-server: serves the files of a folder over HTTP on 127.0.0.1 until it is
// stopped (SIGINT or SIGTERM), for the demo and the benchmarks. Prints the port it listens on.
//   rdfticker-feed-server --dir D [--port P] [--port-file F]
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/http_server.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: rdfticker-feed-server --dir D [--port P] [--port-file F]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, portFile;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--port-file") == 0 && i + 1 < argc) {
      portFile = argv[++i];
    } else {
      return Usage();
    }
  }
  if (dir.empty() || port < 0 || port > 65535) return Usage();

  // Blocked before the server's threads start, so they inherit the mask and only the wait at
  // the end takes the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  HttpServer server(port);
  if (server.port() == 0) {
    std::fprintf(stderr, "rdfticker-feed-server: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  server.ServeDirectory(dir);
  if (!portFile.empty()) {
    // Written under another name and renamed, so a reader never sees a half-written port.
    std::string part = portFile + ".~part";
    FILE* out = std::fopen(part.c_str(), "w");
    if (out == nullptr || std::fprintf(out, "%d\n", server.port()) < 0 || std::fclose(out) != 0 ||
        std::rename(part.c_str(), portFile.c_str()) != 0) {
      std::fprintf(stderr, "rdfticker-feed-server: cannot write %s\n", portFile.c_str());
      return 1;
    }
  }
  std::printf("%d\n", server.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stopSignals, &received);
  return 0;
}

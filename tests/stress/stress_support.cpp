// Helpers of the crash, load and bad-input suites.
#include "tests/stress/stress_support.h"

#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>

namespace {

// Gives the stress tests folder listings, repeatable random seeds, a slow HTTP server and a driver
// process to kill. ListInto walks a tree for ListTree, and TreeDifference compares two such
// listings. TrickleServer runs Loop and Answer on its own thread from construction until its
// destructor joins it, and SetBody hands that thread a new body through an atomic pointer. With
// KillableChild a test calls WaitReady first and then ends the driver with Kill or Wait.
void ListInto(const std::string& root, const std::string& relative, std::set<std::string>* out) {
  DIR* dir = opendir((root + "/" + relative).c_str());
  // A folder that cannot be opened counts as empty, so one that vanishes during the walk does not
  // stop the listing.
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    // lstat keeps a link to a folder from being entered. It is listed as a plain name, and a link
    // back up the tree cannot cause endless recursion.
    if (lstat((root + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out->insert(path + "/");
      ListInto(root, path, out);
    } else {
      out->insert(path);
    }
  }
  closedir(dir);
}

}  // namespace

std::mt19937_64 SeededRandom(const char* test, uint64_t fixed) {
  uint64_t seed = fixed;
  // Text that does not start with a number gives seed 0.
  if (const char* text = getenv("RDFTICKER_STRESS_SEED")) seed = strtoull(text, nullptr, 10);
  printf("[%s] seed %llu (set RDFTICKER_STRESS_SEED to repeat another)\n", test,
         static_cast<unsigned long long>(seed));
  return std::mt19937_64(seed);
}

std::set<std::string> ListTree(const std::string& root) {
  std::set<std::string> out;
  ListInto(root, "", &out);
  return out;
}

// Additions come before removals: {a, b} against {b, c} gives "+c" and then "-a". Equal sets give
// the empty text, which is what tests compare with.
std::string TreeDifference(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::string text;
  for (const std::string& path : after)
    if (!before.count(path)) text += "+" + path + "\n";
  for (const std::string& path : before)
    if (!after.count(path)) text += "-" + path + "\n";
  return text;
}

TrickleServer::TrickleServer(size_t piece, unsigned pauseMicros)
    : piece_(piece), pauseMicros_(pauseMicros) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 64) != 0)
    abort();
  // The address left the port at 0, so the kernel picked a free one, and it is read back here.
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Must come before the thread starts, because Answer uses body_ without a null check.
  SetBody("");
  thread_ = std::thread([this] { Loop(); });
}

TrickleServer::~TrickleServer() {
  // Set before the join, or Loop would never end. The socket and the bodies are released only
  // after the join, when the thread can no longer use them.
  stopping_ = true;
  thread_.join();
  close(listenFd_);
  for (const std::string* body : bodies_) delete body;
}

std::string TrickleServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Calls must not overlap, since bodies_ has no lock. The server thread reads only body_.
void TrickleServer::SetBody(const std::string& body) {
  // Bodies are kept until the end, so an answer in progress never loses its text.
  const std::string* copy = new std::string(body);
  bodies_.insert(copy);
  body_ = copy;
}

void TrickleServer::Loop() {
  while (!stopping_) {
    pollfd p = {listenFd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ when no client connects.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);  // one at a time: the module's lock lets one download run at once anyway
    close(fd);
  }
}

void TrickleServer::Answer(int fd) {
  // Read the request head (up to the blank line), then send the head and the body in pieces.
  char head[8192];
  size_t used = 0;
  while (memmem(head, used, "\r\n\r\n", 4) == nullptr && used < sizeof head) {
    pollfd p = {fd, POLLIN, 0};
    // A client silent for two seconds is dropped and not counted as a request.
    if (poll(&p, 1, 2000) <= 0) return;
    ssize_t n = recv(fd, head + used, sizeof head - used, 0);
    if (n <= 0) return;
    used += static_cast<size_t>(n);
  }
  requests_++;
  // Taken once, so a SetBody during the answer affects only later ones and Content-Length still
  // fits the bytes sent.
  const std::string& body = *body_.load();
  char reply[256];
  int length = snprintf(reply, sizeof reply,
                        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n"
                        "Content-Length: %zu\r\n\r\n", body.size());
  if (send(fd, reply, static_cast<size_t>(length), MSG_NOSIGNAL) < 0) return;
  // A body of 10 bytes with pieces of 4 goes out as 4, 4 and 2. The piece size must be above 0, or
  // the loop would not advance.
  for (size_t at = 0; at < body.size() && !stopping_; at += piece_) {
    size_t n = body.size() - at < piece_ ? body.size() - at : piece_;
    // A client killed during the transfer shows up as an error here. MSG_NOSIGNAL keeps it from
    // raising SIGPIPE in the test process.
    if (send(fd, body.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return;
    // The pause only makes the transfer last; no outcome depends on its length.
    usleep(pauseMicros_);
  }
}

KillableChild::KillableChild(const DriverRun& run) : driver(StartDriver(run)) {}

bool KillableChild::WaitReady() {
  std::string line;
  // Only the first line read counts, so another line before "ready" also gives false.
  return ReadDriverLine(&driver, &line, 120000) && line == "ready";
}

int KillableChild::Kill() { return FinishDriver(&driver, SIGKILL); }

int KillableChild::Wait() { return FinishDriver(&driver, 0); }

uint64_t MonotonicMicros() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 5,000,000 ns give 2,005,000.
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

bool IsModuleMessage(const std::string& text) {
  static const char* const kMessages[] = {
      "ERROR: Mutex timeout.",     "Invalid configuration file for plugin",
      "ERROR: Internet connection failed.", "ERROR(2): Write error.",
      "Incompatible RDF Stream",   "ERROR(8): problem parsing.",
      "NO IMAGE FOUND",            "Loading feed...",
  };
  for (const char* message : kMessages)
    if (text == message) return true;
  static const std::regex kCacheRead("ERROR\\([123]\\): Cache read error\\.");
  // regex_match needs the whole text to fit, so "ERROR(2): Cache read error." passes and the same
  // text with extra words does not.
  return std::regex_match(text, kCacheRead);
}

// The loopback test server: one thread accepts, one thread per connection reads the request
// head, counts it and answers from the script (or the served folder), then closes.
#include "tests/support/http_server.h"


#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
    // turns a vanished client into a false result instead of a SIGPIPE.
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

std::string TypeOf(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::string e(ext);
    // The length check comes first because substr would get a wrapped-around start for a path
    // shorter than the ending. Case is ignored, so /A.PNG is image/png.
    return path.size() >= e.size() && Lower(path.substr(path.size() - e.size())) == e;
  };
  if (ends(".xml") || ends(".rdf") || ends(".rss")) return "text/xml";
  if (ends(".png")) return "image/png";
  if (ends(".gif")) return "image/gif";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".html") || ends(".htm")) return "text/html";
  return "application/octet-stream";
}

}  // namespace

// A failure at any step returns before the thread starts. Callers notice it by port() being 0.
HttpServer::HttpServer(int port) {
  if (pipe(wakePipe_) != 0) return;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reports.
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 64) != 0) {
    close(listenFd_);
    // Marks the socket as closed, so the destructor does not close it again.
    listenFd_ = -1;
    return;
  }
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, once the pipe and the listening socket that the loop polls are ready.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The flag must be set as well as the pipe written: a stalled Handle watches the flag, while
    // an idle AcceptLoop sleeps in poll and wakes only through the pipe.
    stopping_ = true;
  }
  if (wakePipe_[1] >= 0) {
    char byte = 0;
    (void)!write(wakePipe_[1], &byte, 1);
  }
  // The join comes before the closes, so the thread never polls a descriptor that is already gone.
  if (acceptor_.joinable()) acceptor_.join();
  if (listenFd_ >= 0) close(listenFd_);
  if (wakePipe_[0] >= 0) close(wakePipe_[0]);
  if (wakePipe_[1] >= 0) close(wakePipe_[1]);
}

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::Serve(const std::string& path, const HttpReply& reply) {
  std::lock_guard<std::mutex> hold(mutex_);
  // A second reply for the same path replaces the first, also while the server is running.
  replies_[path] = reply;
}

void HttpServer::ServeBytes(const std::string& path, const std::string& body, int status,
                            const std::string& contentType) {
  HttpReply reply;
  reply.status = status;
  reply.body = body;
  reply.contentType = contentType;
  Serve(path, reply);
}

void HttpServer::Redirect(const std::string& path, const std::string& location, int status) {
  HttpReply reply;
  reply.status = status;
  reply.location = location;
  reply.contentType = "text/html";
  Serve(path, reply);
}

void HttpServer::ServeCut(const std::string& path, const std::string& body, long sentBytes) {
  HttpReply reply;
  reply.body = body;
  reply.cutAfter = sentBytes;
  Serve(path, reply);
}

void HttpServer::ServeStall(const std::string& path, int stallMs, const std::string& body) {
  HttpReply reply;
  reply.body = body;
  reply.stallMs = stallMs;
  Serve(path, reply);
}

void HttpServer::EndStalls() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // No method here resets the flag, so later stalls end at once too. A wait in progress sees it
    // within about 20 ms.
    stallsEnded_ = true;
  }
}

void HttpServer::ServeDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> hold(mutex_);
  dir_ = dir;
}

int HttpServer::Requests(const std::string& path) const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Paths are counted without their query, so ask for /a and not /a?x=1.
  auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

int HttpServer::TotalRequests() const {
  std::lock_guard<std::mutex> hold(mutex_);
  int total = 0;
  for (const auto& entry : counts_) total += entry.second;
  return total;
}

std::string HttpServer::LastHeader(const std::string& path, const std::string& name) const {
  std::string head;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = lastHeads_.find(path);
    if (found == lastHeads_.end()) return "";
    // The head is copied so that the parsing below runs without the lock.
    head = found->second;
  }
  std::istringstream lines(head);
  std::string line;
  // The colon is part of the comparison, so asking for Accept does not match Accept-Language.
  const std::string wanted = Lower(name) + ":";
  while (std::getline(lines, line)) {
    // getline splits at the line feed and leaves the carriage return, which would otherwise end up
    // in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Lower(line.substr(0, wanted.size())) == wanted) {
      std::string value = line.substr(wanted.size());
      // Removes leading blanks only. A value of nothing but blanks gives npos here, and the erase
      // empties it.
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  return "";
}

void HttpServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // There is no timeout, so an idle server wakes only for a client or for the destructor's byte.
    if (poll(fds, 2, -1) < 0) continue;
    // Looked at before the listening socket, so stopping wins over a connection that is already
    // queued.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopping_) {
        close(fd);
        return;
      }
    }
    // One connection at a time: the module downloads under its system-wide lock, so its
    // requests never overlap.
    Handle(fd);
  }
}

// Returns false when the answer should be dropped, because the server stops or the client has
// gone. It returns true when the time is up or EndStalls cut it short, and the answer then goes
// ahead.
bool HttpServer::WaitOrStop(int fd, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool going = true;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      if (stopping_) going = false;
      if (stopping_ || stallsEnded_) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // A client that gave up ends the stall, so the next connection is taken at once.
    pollfd peer = {fd, POLLRDHUP, 0};
    // The 20 ms slices bound how late a stop, an EndStalls or the deadline is noticed.
    if (poll(&peer, 1, 20) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      going = false;
      break;
    }
  }
  return going;
}

// A scripted reply wins over a file of the same path, so a test can override single files of a
// served folder. With neither, false makes Handle answer 404.
bool HttpServer::Lookup(const std::string& path, HttpReply* reply) const {
  std::string dir;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = replies_.find(path);
    if (found != replies_.end()) {
      *reply = found->second;
      return true;
    }
    dir = dir_;
  }
  // Any ".." is refused wherever it stands, so even a file named a..b cannot be served.
  if (dir.empty() || path.empty() || path[0] != '/' || path.find("..") != std::string::npos)
    return false;
  // The file is read after the lock is released, so a large one does not hold up the test's own
  // calls.
  std::ifstream in(dir + path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *reply = HttpReply();
  reply->body = bytes.str();
  reply->contentType = TypeOf(path);
  return true;
}

void HttpServer::Handle(int fd) {
  // A client that never finishes its request must not keep the worker for ever.
  timeval limit{5, 0};
  // The limit applies to each recv, not to the whole request, and also bounds each read of the
  // final drain.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string head;
  char chunk[4096];
  // A head that reaches 65536 bytes without a blank line ends the loop and is handled with what
  // has arrived.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) {
      close(fd);
      return;
    }
    head.append(chunk, static_cast<size_t>(got));
  }
  std::string method, target;
  {
    std::istringstream first(head.substr(0, head.find("\r\n")));
    first >> method >> target;
  }
  // GET /a?x=1 gives /a. Without a '?', find returns npos and substr keeps the whole target.
  std::string path = target.substr(0, target.find('?'));
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Counted before the answer is chosen, so requests that end in a 404, a stall or a cut
    // transfer count too.
    ++counts_[path];
    lastHeads_[path] = head;
  }

  HttpReply reply;
  if (!Lookup(path, &reply)) {
    reply = HttpReply();
    reply.status = 404;
    reply.contentType = "text/html";
    reply.body = "<html><body>Not found</body></html>";
  }
  // What a neighbour does while the client waits for the head.
  if (reply.beforeAnswer) reply.beforeAnswer();
  // When the wait says stop, the client gets a close without a single byte of an answer.
  if (reply.stallMs > 0 && !WaitOrStop(fd, reply.stallMs)) {
    close(fd);
    return;
  }

  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                    "\r\nContent-Type: " + reply.contentType +
                    "\r\nConnection: close\r\n";
  // announce replaces the real size when it is 0 or more, so the header can promise more or less
  // than is sent. noLength leaves the close as the only sign of the end.
  if (!reply.noLength)
    out += "Content-Length: " +
           std::to_string(reply.announce >= 0 ? static_cast<unsigned long long>(reply.announce)
                                              : reply.body.size()) +
           "\r\n";
  if (!reply.location.empty()) out += "Location: " + reply.location + "\r\n";
  // Inserted as it stands, so each extra header must bring its own CRLF.
  out += reply.headers;
  out += "\r\n";
  size_t bodyBytes = reply.body.size();
  // Applied after Content-Length was written: a body of 100 bytes cut after 40 can still announce
  // 100, and the client sees a short transfer.
  if (reply.cutAfter >= 0) bodyBytes = std::min(bodyBytes, static_cast<size_t>(reply.cutAfter));
  // HEAD gets the same headers as GET, with the length of the body it does not receive.
  if (method == "HEAD") bodyBytes = 0;
  if (reply.dripMs > 0) {
    // A server that keeps the transfer just alive: a few bytes, a pause, a few bytes.
    bool going = SendAll(fd, out.data(), out.size());
    // 10 bytes in drips of 4 go out as 4, 4 and 2, with a pause after each. dripBytes must be
    // above 0 for the loop to advance.
    for (size_t at = 0; going && at < bodyBytes; at += reply.dripBytes) {
      size_t n = std::min(reply.dripBytes, bodyBytes - at);
      going = SendAll(fd, reply.body.data() + at, n) && WaitOrStop(fd, reply.dripMs);
    }
  } else {
    SendAll(fd, out.data(), out.size());
    SendAll(fd, reply.body.data(), bodyBytes);
  }
  // Ends only the sending side, which tells the client that the answer is complete while its
  // remaining bytes can still be read.
  shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket goes, so it sees a close, not a reset.
  while (recv(fd, chunk, sizeof chunk, 0) > 0) {
  }
  close(fd);
}

// Bound but not listening: the port stays reserved for this object, yet connecting to it is
// refused. That makes it an offline target until Listen turns it into a reachable one.
ProbePort::ProbePort() {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) abort();
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
}

ProbePort::~ProbePort() { close(fd); }

void ProbePort::Listen() {
  listen(fd, 16);
  // Without this, the accept loop in TakeConnections would block once the queue is empty.
  fcntl(fd, F_SETFL, O_NONBLOCK);
}

// The kernel completes connections into the queue by itself, so they can be counted afterwards.
// Each call reports only those since the last one, and before Listen accept fails and the result
// is 0.
int ProbePort::TakeConnections() {
  int count = 0;
  for (int c; (c = accept(fd, nullptr, nullptr)) >= 0; count++) close(c);
  return count;
}

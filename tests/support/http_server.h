// A small HTTP/1.1 server on 127.0.0.1 for the download tests and the demo: runs on its own
// threads inside the process that creates it, answers each path the way the test scripted it,
// and counts what it received. Every answer closes its connection.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// How the server answers one path.
struct HttpReply {
  int status = 200;
  std::string contentType = "text/xml";
  std::string body;
  std::string location;      // sent as Location when not empty (redirects)
  long cutAfter = -1;        // >= 0: send only this many body bytes under the full length, then close
  int stallMs = 0;           // wait this long before answering (ends early on EndStalls or stop)
  int dripMs = 0;            // > 0: send the body dripBytes at a time, this long apart
  size_t dripBytes = 1;
  bool noLength = false;     // send no Content-Length: the body ends when the connection closes
  long long announce = -1;   // >= 0: the Content-Length sent, whatever the body's size
  std::string headers;       // more header lines, each ending in "\r\n" (ETag, Content-Encoding)
  std::function<void()> beforeAnswer;  // run on the server's thread once the request is in
};

class HttpServer {
 public:
  // Starts listening on a port the kernel chooses (or on port, when not 0); port() is 0 on failure.
  explicit HttpServer(int port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }

  // "http://127.0.0.1:<port><path>".
  std::string Url(const std::string& path) const;

  // Scripts the answer for path (the request target without its query string).
  void Serve(const std::string& path, const HttpReply& reply);

  // Shorthands for the common answers.
  void ServeBytes(const std::string& path, const std::string& body, int status = 200,
                  const std::string& contentType = "text/xml");
  void Redirect(const std::string& path, const std::string& location, int status = 302);
  void ServeCut(const std::string& path, const std::string& body, long sentBytes);
  void ServeStall(const std::string& path, int stallMs, const std::string& body);

  // Ends every stall now and lets later ones answer at once.
  void EndStalls();

  // Paths with no script are looked up as files under dir (for the demo server); "" turns it off.
  void ServeDirectory(const std::string& dir);

  // Requests received for path so far (counted when the request head has arrived).
  int Requests(const std::string& path) const;

  // Requests received for every path together.
  int TotalRequests() const;

  // The value of header name (case-insensitive) in the latest request for path; "" when none.
  std::string LastHeader(const std::string& path, const std::string& name) const;

 private:
  void AcceptLoop();
  void Handle(int fd);
  bool Lookup(const std::string& path, HttpReply* reply) const;
  bool WaitOrStop(int fd, int ms);

  int port_ = 0;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  bool stopping_ = false;
  bool stallsEnded_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, HttpReply> replies_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::string> lastHeads_;
  std::string dir_;
  std::thread acceptor_;
};

// A TCP port on 127.0.0.1 that is bound but refuses connections until Listen(); it stays
// reserved for the object's life, so nothing else can answer on it: an address to probe that
// is offline, or online once listening.
struct ProbePort {
  ProbePort();
  ~ProbePort();
  ProbePort(const ProbePort&) = delete;
  ProbePort& operator=(const ProbePort&) = delete;

  // Starts accepting connections into the backlog.
  void Listen();

  // Connections made since the last call (they wait in the backlog until counted here).
  int TakeConnections();

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

  int fd = -1;
  int port = 0;
};

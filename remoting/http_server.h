// The loopback HTTP server: one listener on 127.0.0.1 and one dispatcher at one path.
//
// Every web page on the PC can reach a loopback port, so each request first passes one gate
// (gateRequest) right after its header is read and before its body is read or anything is
// performed. The limits below keep a hostile or broken client from holding the server: a capped
// header and body, a deadline for the whole request, and a bound on the connections served at
// once. At the bound a new connection takes the place of the one that has waited longest for its
// client (still reading its request, or lingering after its reply), so clients that connect and
// send nothing cannot keep out one that sends its request at once; only when every connection
// is being worked on does the server stop accepting, and the kernel's backlog holds the rest.
//
// Threads: one listening thread at a time; each accepted connection gets a worker thread of its
// own, on which its request is performed. The connection is closed after each reply; its thread
// then rests for a later connection (at most MAX_RESTING_THREADS do) or ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace remoting {

inline constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;  // larger bodies get 413
inline constexpr std::size_t MAX_HEADER_BYTES = 8 * 1024;   // larger headers get 431
inline constexpr std::chrono::milliseconds REQUEST_DEADLINE{5000};  // whole request, from accept
inline constexpr std::size_t MAX_CONNECTIONS = 64;          // served at once
inline constexpr std::size_t MAX_RESTING_THREADS = 8;       // kept between connections
inline constexpr std::chrono::milliseconds STOP_GRACE{2000};  // for replies under way at stop
inline constexpr int MAX_PORT = 65535;

struct HttpServerLimits {
  std::size_t maxBodyBytes = MAX_BODY_BYTES;
  std::size_t maxHeaderBytes = MAX_HEADER_BYTES;
  std::chrono::milliseconds requestDeadline = REQUEST_DEADLINE;
  std::size_t maxConnections = MAX_CONNECTIONS;
  std::chrono::milliseconds stopGrace = STOP_GRACE;
};
// The one place where the server's tunables can be changed (tests shorten the deadline).

struct DispatchResult {
  int status = 200;
  std::string body;
};

class HttpDispatcher {
 public:
  virtual ~HttpDispatcher() = default;
  // Performs one request body and returns the reply. Called on connection worker threads,
  // possibly at the same time for different connections.
  virtual DispatchResult dispatch(std::string_view body) = 0;
};

struct RequestHead {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> fields;  // as received, in order
  std::optional<std::uint64_t> contentLength;               // none for a chunked body
};
// What the gate sees of a request: its header only.

// The one media type a request body may be declared as: no HTML form can send it, so a page
// cannot post a message with a form whatever its browser sends of Origin and Sec-Fetch-Site.
inline constexpr std::string_view MESSAGE_CONTENT_TYPE = "application/octet-stream";

// 0 when the request may go on, otherwise the status to refuse it with: 403 for any Origin
// header, a Sec-Fetch-Site other than "none", or a Host that is missing, repeated or not
// loopback; 415 for a POST whose Content-Type is missing, repeated or not MESSAGE_CONTENT_TYPE;
// 413 for a Content-Length over the body cap.
int gateRequest(const RequestHead& head, const HttpServerLimits& limits);

// Exactly one Content-Type, whose media type (before any ";" parameters, blanks trimmed, any
// letter case) is MESSAGE_CONTENT_TYPE.
bool isMessageContentType(const RequestHead& head);

// "127.0.0.1", "localhost" or "[::1]", optionally with ":port"; a trailing dot and any letter
// case allowed.
bool isLoopbackHost(std::string_view host);

// The dispatcher's path, compared without regard to letter case, with or without the leading
// "/", a trailing "/" ignored; a query string is not part of the path.
bool matchesDispatcherPath(std::string_view target, std::string_view dispatcherPath);

class HttpServer {
 public:
  // `dispatcher` must outlive the server (or its last stop()).
  HttpServer(std::string dispatcherPath, HttpDispatcher& dispatcher, HttpServerLimits limits = {});
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void setPort(int port);  // takes effect at the next start; 0 picks a free port
  int port() const;

  // Binds 127.0.0.1:port and listens. A port outside 0..65535, or one that cannot be bound,
  // raises RemotingError with SERVER_ERROR_CLASS (for a bind failure, the network library's
  // message) and leaves the server stopped. Does nothing while listening.
  void start();
  // Closes the listener and the connections that are reading their request or idle at once;
  // a request already being performed finishes and writes its reply (within stopGrace of the
  // stop, else its connection is dropped too): a reply whose operation was performed is not
  // lost to a restart. Then waits for the worker threads: once it returns, nothing more is
  // performed. Does nothing while stopped. Not to be called from a request (it would wait for
  // its own thread).
  void stop();
  bool listening() const;
  int boundPort() const;  // the port actually bound, 0 while stopped

 private:
  struct Listener;
  std::string dispatcherPath_;
  HttpDispatcher& dispatcher_;
  HttpServerLimits limits_;
  mutable std::mutex mutex_;  // guards the fields below; start and stop may come from any thread
  int port_ = 0;
  int boundPort_ = 0;
  std::unique_ptr<Listener> listener_;
};

}  // namespace remoting

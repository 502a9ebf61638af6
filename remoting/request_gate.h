// The gate every request to the loopback server passes, and the replies the server composes: on
// plain strings, with no network library, so that they can be tested and fuzzed on their own
// bytes. The server (http_server) runs the gate right after a request's header is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

struct RequestHead {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> fields;  // as received, in order
  std::optional<std::uint64_t> contentLength;               // none for a chunked body
};
// What the gate sees of a request: its header only.

// The one media type a request body may be declared as: no HTML form can send it, so a page
// cannot post a message with a form whatever its browser sends of Origin and Sec-Fetch-Site. A
// page's script can send it only after a CORS preflight, which this road never answers: it is
// what proves that a request without Origin comes from a local program, not from a page.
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

// A reply of the binary road, composed by composeHttpReply (remoting/http_reply.h): Content-Type
// MESSAGE_CONTENT_TYPE, nosniff, then Allow for 405 and Accept-Post for 415. A status outside
// 100..599 is sent as 500.
std::string composeReply(int status, std::string_view body);

}  // namespace remoting

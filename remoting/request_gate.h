// The gate of the binary road, and its replies: on plain strings, with no network library, so
// that they can be tested and fuzzed on their own bytes. The server admits each request
// (remoting/request_admission.h) right after its header is read; a request that is not for the
// browser road passes this gate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remoting/http_server_limits.h"

namespace remoting {

inline constexpr int MAX_PORT = 65535;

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

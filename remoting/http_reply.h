// The one composer of the loopback server's replies: every reply of both roads, refusals,
// preflights and the events stream's head among them, is written by composeHttpReply as it goes
// out in one write. Each road says what its replies carry (remoting/request_gate.h,
// remoting/browser_gate.h); the frame is written here alone. On plain strings, with no network
// library.
#pragma once

#include <string>
#include <string_view>

namespace remoting {

struct HttpReply {
  int status = 200;              // one outside 100..599 is sent as 500
  std::string_view contentType;  // empty: no Content-Type
  std::string_view fields;       // header lines, each ending in CR LF, before nosniff
  std::string_view lateFields;   // header lines after nosniff
  bool streamed = false;         // no Content-Length: the body follows, up to the close
  std::string_view body;
};

// "HTTP/1.1 <status> <phrase>", Content-Type, `fields`, X-Content-Type-Options: nosniff,
// `lateFields`, Content-Length (unless streamed), Connection: close, the empty line, the body.
std::string composeHttpReply(const HttpReply& reply);

}  // namespace remoting

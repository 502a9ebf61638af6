// The admission of a request to the loopback server: the one decision, right after its header is
// read and before its body is read or anything is performed, of which road and path it is for and
// whether it goes on. A target of the browser road (json, events, phonelet.js), while that road is
// served, passes the browser road's gate (remoting/browser_gate.h) and is refused 404 on a path
// not served; any other passes the binary road's gate (remoting/request_gate.h), then is refused
// 404 on another path than the dispatcher's and 405 for another method than POST. On plain
// strings, with no network library, like the gates.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "remoting/browser_gate.h"
#include "remoting/http_server_limits.h"
#include "remoting/origin.h"
#include "remoting/request_gate.h"

namespace remoting {

struct ServedRoads {
  std::string_view dispatcherPath;          // the binary road's
  const AllowedOrigins* allowed = nullptr;  // the browser road's listed origins; none: no road
  bool json = false;                        // the browser road's paths that are served
  bool events = false;
  bool library = false;
};

struct RequestAdmission {
  int status = 0;  // 0: the request goes on; 204: a preflight, answered; else the refusal
  std::optional<BrowserPath> browserPath;  // a request of the browser road
  BrowserAdmission browser;                // that road's gate's verdict: the origin it names
  std::optional<std::uint64_t> resume;     // where an events stream resumes
  bool reconnect = false;                  // the browser's reconnect of a stream (Last-Event-ID)
};

RequestAdmission admitRequest(const RequestHead& head, const ServedRoads& roads,
                              const HttpServerLimits& limits);

}  // namespace remoting

// The gate of the browser road (docs/browser-road.md): the JSON calls at `json`, the events
// stream at `events` and the library at `phonelet.js`, for pages in today's browsers.
//
// Where the binary road refuses every Origin, this road serves a page whose origin IT has listed
// in AllowedSites, and that origin alone: its replies name it in Access-Control-Allow-Origin, and
// its preflights are answered. Everything else of the binary road's gate holds: a loopback Host,
// the body cap, and (for a request without Origin, a local program) a Sec-Fetch-Site of "none"
// or none at all.
//
// A request without Origin is served only when it carries what no page's plain request can: a
// header that a page may send only after a preflight, which an unlisted origin fails. A call must
// be declared application/json, which no HTML form or element can send without one; the events
// stream and the library, plain GETs that an <img>, <iframe>, <script> or a style's url() can
// make from any page (the engine that hosts ActiveX controls sends them with neither Origin nor
// Sec-Fetch-Site), must carry LOCAL_CLIENT_FIELD.
//
// On plain strings, like the binary road's gate, so that it is tested on the bytes a browser or
// an attacker sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "remoting/origin.h"
#include "remoting/request_gate.h"

namespace remoting {

enum class BrowserPath { Json, Events, Library };

inline constexpr std::string_view JSON_PATH = "json";
inline constexpr std::string_view EVENTS_PATH = "events";
inline constexpr std::string_view LIBRARY_PATH = "phonelet.js";
inline constexpr std::string_view JSON_CONTENT_TYPE = "application/json";

// The field a local program sends on `events` and `phonelet.js`: exactly one, this value in any
// letter case. No preflight lets a page send it, so no page reaches those paths without Origin.
inline constexpr std::string_view LOCAL_CLIENT_FIELD = "X-Ringdesk-Client: local";
inline constexpr std::string_view LOCAL_CLIENT_NAME =
    LOCAL_CLIENT_FIELD.substr(0, LOCAL_CLIENT_FIELD.find(':'));
inline constexpr std::string_view LOCAL_CLIENT_VALUE =
    LOCAL_CLIENT_FIELD.substr(LOCAL_CLIENT_FIELD.find(':') + 2);

// The browser path a request's target names (matched as the binary road's path is), if any.
std::optional<BrowserPath> browserPathOf(std::string_view target);

struct BrowserAdmission {
  int status = 0;  // 0: the request goes on; 204: a preflight, answered; else the refusal
  std::optional<std::string> allowOrigin;  // the listed origin the reply names, if any
  bool privateNetwork = false;  // a preflight that asked for the private network's permission
};

// The gate for a request on `path`, right after its header is read. Refusals, in this order:
// 403 for a Host that is missing, repeated or not loopback, for an Origin that is repeated,
// unreadable or not listed, and, without Origin, for a Sec-Fetch-Site other than "none" or (on
// events and phonelet.js) for a missing, repeated or other LOCAL_CLIENT_NAME field; 405
// for a method the path does not take (json: POST; events and phonelet.js: GET; OPTIONS for a
// preflight from a listed origin, which must ask for that method and for no header but
// Content-Type and, on events, Last-Event-ID, else 403); 415 for a call not declared
// application/json (a charset other than UTF-8 included); 413 for a body over the cap.
BrowserAdmission admitBrowserRequest(const RequestHead& head, BrowserPath path,
                                     const AllowedOrigins& allowed, const HttpServerLimits& limits);

// The header lines (each ending in CR LF) that name the admitted origin on a reply: none for a
// local program.
std::string corsHeaderLines(const BrowserAdmission& admission);

// Where a page's events stream resumes: the number in Last-Event-ID (which EventSource sends
// when it reconnects), else in the query's "after=", else none. Text that is not a number is
// none.
std::optional<std::uint64_t> resumePoint(const RequestHead& head);

// A reply on the browser road, composed by composeHttpReply (remoting/http_reply.h): the status
// (one this road does not send as it is goes out as 400 or 500), `contentType` (none for a
// body-less reply), the CORS lines, Allow for 405, Accept-Post for 415, no-store, nosniff, the
// length and the close.
std::string composeBrowserReply(int status, std::string_view contentType, std::string_view cors,
                                std::string_view body);

// The head of an events stream's reply; its body is the events, up to the close.
std::string composeEventStreamHead(std::string_view cors);

inline constexpr std::chrono::milliseconds EVENTS_KEEPALIVE{15000};  // a comment when idle
// How long an events stream waits for items before it looks whether its page has closed.
inline constexpr std::chrono::milliseconds EVENTS_PEER_CHECK{100};
inline constexpr std::string_view EVENTS_KEEPALIVE_TEXT = ": keepalive\n\n";
// An events stream's send buffer, fixed. An event counts as delivered once the system has taken
// it, so what a page whose connection is cut never read lies in this buffer (and the page's own):
// the log keeps what streams wrote for a resume, and this must stay well within what it keeps
// while no page streams. A buffer the system grows holds megabytes for a page that falls behind.
inline constexpr int EVENTS_SEND_BUFFER_BYTES = 64 * 1024;
inline constexpr std::string_view LIBRARY_CONTENT_TYPE = "text/javascript; charset=utf-8";
inline constexpr std::string_view JSON_REPLY_CONTENT_TYPE = "application/json; charset=utf-8";

// The whole reply to an answered preflight: the path's method, the headers it takes.
std::string composePreflightReply(const BrowserAdmission& admission, BrowserPath path);

}  // namespace remoting

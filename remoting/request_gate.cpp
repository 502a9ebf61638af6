#include "remoting/request_gate.h"

#include <algorithm>
#include <string>

#include "remoting/header_text.h"
#include "remoting/http_reply.h"

namespace remoting {

namespace {

std::string_view trimOneSlashEachEnd(std::string_view s) {
  if (!s.empty() && s.front() == '/') s.remove_prefix(1);
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string composeReply(int status, std::string_view body) {
  static const std::string ACCEPT_POST =
      "Accept-Post: " + std::string(MESSAGE_CONTENT_TYPE) + "\r\n";
  HttpReply reply;
  reply.status = status;
  reply.contentType = MESSAGE_CONTENT_TYPE;
  if (status == 405) reply.lateFields = "Allow: POST\r\n";
  if (status == 415) reply.lateFields = ACCEPT_POST;
  reply.body = body;
  return composeHttpReply(reply);
}

int gateRequest(const RequestHead& head, const HttpServerLimits& limits) {
  int hosts = 0;
  bool loopbackHost = false;
  for (const auto& [name, rawValue] : head.fields) {
    const auto value = trimBlanks(rawValue);
    // A browser of today adds Origin to every cross-site request and Sec-Fetch-Site to every
    // request; our own clients send neither. The engine that hosts ActiveX controls sends no
    // Sec-Fetch-Site and leaves Origin out of what it counts as same-origin (any page on a
    // loopback host, trusted and intranet zones): against its forms the Content-Type below
    // is the rule that holds.
    if (equalsIgnoreCase(name, "Origin")) return 403;
    if (equalsIgnoreCase(name, "Sec-Fetch-Site") && !equalsIgnoreCase(value, "none")) return 403;
    if (equalsIgnoreCase(name, "Host")) {
      ++hosts;
      loopbackHost = isLoopbackHost(value);  // a DNS name rebound to 127.0.0.1 fails here
    }
  }
  if (hosts != 1 || !loopbackHost) return 403;
  // Only a POST is performed; any other method is answered 405 after the gate, whatever it sends.
  // Its Content-Type is a local program's proof: a page can set it only after a preflight.
  if (head.method == "POST" && !isMessageContentType(head)) return 415;
  if (head.contentLength && *head.contentLength > limits.maxBodyBytes) return 413;
  return 0;
}

bool isMessageContentType(const RequestHead& head) {
  int types = 0;
  bool message = false;
  for (const auto& [name, value] : head.fields) {
    if (!equalsIgnoreCase(name, "Content-Type")) continue;
    ++types;
    const std::string_view text = value;
    message = equalsIgnoreCase(trimBlanks(text.substr(0, text.find(';'))), MESSAGE_CONTENT_TYPE);
  }
  return types == 1 && message;
}

bool isLoopbackHost(std::string_view host) {
  std::string_view name;
  std::string_view rest;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    rest = host.substr(close + 1);
  } else {
    const auto colon = host.find(':');
    name = host.substr(0, colon);
    if (colon != std::string_view::npos) rest = host.substr(colon);
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  }
  if (!rest.empty()) {
    const auto digits = rest.substr(1);
    if (rest.front() != ':' || digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(digits)) > MAX_PORT)
      return false;
  }
  return equalsIgnoreCase(name, "127.0.0.1") || equalsIgnoreCase(name, "localhost") ||
         equalsIgnoreCase(name, "[::1]");
}

bool matchesDispatcherPath(std::string_view target, std::string_view dispatcherPath) {
  const auto path = trimOneSlashEachEnd(target.substr(0, target.find_first_of("?#")));
  const auto wanted = trimOneSlashEachEnd(dispatcherPath);
  return !path.empty() && equalsIgnoreCase(path, wanted);
}

}  // namespace remoting

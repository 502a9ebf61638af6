#include "remoting/browser_gate.h"

#include <algorithm>
#include <vector>

#include "remoting/header_text.h"
#include "remoting/http_reply.h"

namespace remoting {

namespace {

// The fields of one name, trimmed, in order.
std::vector<std::string_view> fieldsNamed(const RequestHead& head, std::string_view name) {
  std::vector<std::string_view> values;
  for (const auto& [field, value] : head.fields) {
    if (equalsIgnoreCase(field, name)) values.push_back(trimBlanks(value));
  }
  return values;
}

std::string_view methodOf(BrowserPath path) { return path == BrowserPath::Json ? "POST" : "GET"; }

// application/json, with no parameter but a charset of UTF-8.
bool isJsonContentType(const RequestHead& head) {
  const auto types = fieldsNamed(head, "Content-Type");
  if (types.size() != 1) return false;
  std::string_view rest = types.front();
  bool first = true;
  for (;;) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view part = trimBlanks(rest.substr(0, semicolon));
    if (first) {
      if (!equalsIgnoreCase(part, JSON_CONTENT_TYPE)) return false;
      first = false;
    } else if (!part.empty()) {
      const std::size_t equals = part.find('=');
      if (equals == std::string_view::npos) return false;
      std::string_view value = trimBlanks(part.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      if (!equalsIgnoreCase(trimBlanks(part.substr(0, equals)), "charset") ||
          !(equalsIgnoreCase(value, "utf-8") || equalsIgnoreCase(value, "utf8"))) {
        return false;
      }
    }
    if (semicolon == std::string_view::npos) return true;
    rest.remove_prefix(semicolon + 1);
  }
}

// A preflight's Access-Control-Request-Headers: nothing, or only Content-Type and, on events,
// Last-Event-ID (which a stream client built on fetch sends when it resumes).
bool asksOnlyForAllowedHeaders(const RequestHead& head, BrowserPath path) {
  for (std::string_view list : fieldsNamed(head, "Access-Control-Request-Headers")) {
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view name = trimBlanks(list.substr(0, comma));
      const bool allowed = name.empty() || equalsIgnoreCase(name, "content-type") ||
                           (path == BrowserPath::Events && equalsIgnoreCase(name, "last-event-id"));
      if (!allowed) return false;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  return true;
}

}  // namespace

std::optional<BrowserPath> browserPathOf(std::string_view target) {
  if (matchesDispatcherPath(target, JSON_PATH)) return BrowserPath::Json;
  if (matchesDispatcherPath(target, EVENTS_PATH)) return BrowserPath::Events;
  if (matchesDispatcherPath(target, LIBRARY_PATH)) return BrowserPath::Library;
  return std::nullopt;
}

BrowserAdmission admitBrowserRequest(const RequestHead& head, BrowserPath path,
                                     const AllowedOrigins& allowed,
                                     const HttpServerLimits& limits) {
  BrowserAdmission admission;
  const auto refuse = [&](int status) {
    admission.status = status;
    if (status == 403) admission.allowOrigin.reset();  // a refused origin is never named
    return admission;
  };
  const auto hosts = fieldsNamed(head, "Host");
  if (hosts.size() != 1 || !isLoopbackHost(hosts.front())) return refuse(403);

  const auto origins = fieldsNamed(head, "Origin");
  if (origins.size() > 1) return refuse(403);
  if (origins.size() == 1) {
    const auto origin = parseSerializedOrigin(origins.front());
    if (!origin || !allowed.lists(*origin)) return refuse(403);
    admission.allowOrigin = origin->text();
  } else {
    // A local program; a page's request without Origin (a form, a plain script tag) is not one.
    for (std::string_view site : fieldsNamed(head, "Sec-Fetch-Site")) {
      if (!equalsIgnoreCase(site, "none")) return refuse(403);
    }
    // Its proof: on json the Content-Type checked below, on the plain GETs a field of its own.
    // The engine that hosts ActiveX controls sends an element's request with neither Origin nor
    // Sec-Fetch-Site, so only a field that needs a preflight tells a page from a program.
    if (path != BrowserPath::Json) {
      const auto clients = fieldsNamed(head, LOCAL_CLIENT_NAME);
      if (clients.size() != 1 || !equalsIgnoreCase(clients.front(), LOCAL_CLIENT_VALUE)) {
        return refuse(403);
      }
    }
  }

  if (head.method == "OPTIONS" && admission.allowOrigin) {
    const auto asked = fieldsNamed(head, "Access-Control-Request-Method");
    if (asked.size() != 1 || asked.front() != methodOf(path) ||
        !asksOnlyForAllowedHeaders(head, path)) {
      return refuse(403);
    }
    for (std::string_view value : fieldsNamed(head, "Access-Control-Request-Private-Network")) {
      if (equalsIgnoreCase(value, "true")) admission.privateNetwork = true;
    }
    return refuse(204);
  }
  if (head.method != methodOf(path)) return refuse(405);
  if (path == BrowserPath::Json && !isJsonContentType(head)) return refuse(415);
  if (head.contentLength && *head.contentLength > limits.maxBodyBytes) return refuse(413);
  return admission;
}

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  text = trimBlanks(text);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The statuses the browser road sends as they are; any other goes out as 400 or 500.
int statusSent(int status) {
  switch (status) {
    case 200:
    case 204:
    case 403:
    case 404:
    case 405:
    case 413:
    case 415: return status;
    default: return status < 500 ? 400 : 500;
  }
}

constexpr std::string_view NO_STORE = "Cache-Control: no-store\r\n";

}  // namespace

std::optional<std::uint64_t> resumePoint(const RequestHead& head) {
  const auto ids = fieldsNamed(head, "Last-Event-ID");
  if (!ids.empty()) return ids.size() == 1 ? number(ids.front()) : std::nullopt;
  const std::size_t query = head.target.find('?');
  if (query == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(head.target).substr(query + 1);
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    const std::string_view pair = rest.substr(0, rest.find('&'));
    if (pair.substr(0, 6) == "after=") return number(pair.substr(6));
    if (pair.size() == rest.size()) break;
    rest.remove_prefix(pair.size() + 1);
  }
  return std::nullopt;
}

std::string composeBrowserReply(int status, std::string_view contentType, std::string_view cors,
                                std::string_view body) {
  std::string fields(cors);
  if (status == 405) fields += "Allow: POST, GET, OPTIONS\r\n";
  if (status == 415) {
    fields += "Accept-Post: ";
    fields += JSON_CONTENT_TYPE;
    fields += "\r\n";
  }
  fields += NO_STORE;
  HttpReply reply;
  reply.status = statusSent(status);
  reply.contentType = contentType;
  reply.fields = fields;
  reply.body = body;
  return composeHttpReply(reply);
}

std::string composeEventStreamHead(std::string_view cors) {
  std::string fields(cors);
  fields += NO_STORE;
  HttpReply reply;
  reply.contentType = "text/event-stream; charset=utf-8";
  reply.fields = fields;
  reply.streamed = true;
  return composeHttpReply(reply);
}

std::string corsHeaderLines(const BrowserAdmission& admission) {
  if (!admission.allowOrigin) return {};
  return "Access-Control-Allow-Origin: " + *admission.allowOrigin + "\r\nVary: Origin\r\n";
}

std::string composePreflightReply(const BrowserAdmission& admission, BrowserPath path) {
  std::string fields = corsHeaderLines(admission);
  fields += "Access-Control-Allow-Methods: ";
  fields += methodOf(path);
  fields += path == BrowserPath::Events
                ? "\r\nAccess-Control-Allow-Headers: Content-Type, Last-Event-ID\r\n"
                : "\r\nAccess-Control-Allow-Headers: Content-Type\r\n";
  fields += "Access-Control-Max-Age: 600\r\n";
  if (admission.privateNetwork) fields += "Access-Control-Allow-Private-Network: true\r\n";
  HttpReply reply;
  reply.status = 204;
  reply.fields = fields;
  return composeHttpReply(reply);
}

}  // namespace remoting

#include "remoting/origin.h"

#include <algorithm>

namespace remoting {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lower);
  return result;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

int defaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

// A registered name or an IPv4 address: letters, digits, '-', '.' and '_'. Anything else (a
// percent escape, a non-ASCII letter) is not compared at all, so it can never match by accident.
bool isPlainHost(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_';
  });
}

bool isIpv6Literal(std::string_view inside) {
  return !inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) {
    return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.';
  });
}

}  // namespace

std::string Origin::text() const {
  std::string result;
  result.append(scheme).append("://").append(host);
  if (port != -1 && port != defaultPort(scheme)) result.append(":").append(std::to_string(port));
  return result;
}

namespace {

struct SchemeSplit {
  std::string scheme;          // lower case
  std::string_view authority;  // what follows "scheme://", to the end of the text
};

// "scheme://" and what follows it, or nullopt when the text does not start so.
std::optional<SchemeSplit> splitScheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
      }))
    return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  return SchemeSplit{lowered(scheme), rest.substr(2)};
}

// "host" or "host:port", the whole text. `serialized`: the port as an origin is written, one to
// five digits without a leading zero; else also as a URL may write it, empty (the default) or
// with leading zeros.
std::optional<Origin> originOf(std::string scheme, std::string_view authority, bool serialized) {
  std::string_view host;
  std::optional<std::string_view> port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !isIpv6Literal(authority.substr(1, close - 1)))
      return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const std::size_t portColon = authority.find(':');
    host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
    if (!isPlainHost(host)) return std::nullopt;
  }

  Origin origin;
  origin.scheme = std::move(scheme);
  origin.host = lowered(host);
  origin.port = defaultPort(origin.scheme);
  if (port && (serialized || !port->empty())) {
    if (port->empty() || port->size() > 5 || !std::all_of(port->begin(), port->end(), isDigit))
      return std::nullopt;
    if (serialized && port->front() == '0') return std::nullopt;
    const int number = std::stoi(std::string(*port));
    if (number < 1 || number > 65535) return std::nullopt;
    origin.port = number;
  }
  return origin;
}

}  // namespace

std::optional<Origin> parseOrigin(std::string_view url) {
  const auto split = splitScheme(trimmed(url));
  if (!split) return std::nullopt;
  // The authority ends at the path, query or fragment; browsers read '\' as '/' here.
  std::string_view authority = split->authority.substr(0, split->authority.find_first_of("/?#\\"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  return originOf(split->scheme, authority, false);
}

std::optional<Origin> parseSerializedOrigin(std::string_view text) {
  const auto split = splitScheme(text);
  if (!split) return std::nullopt;
  return originOf(split->scheme, split->authority, true);
}

std::optional<Origin> parseAllowedSite(std::string_view entry) {
  const auto split = splitScheme(trimmed(entry));
  if (!split) return std::nullopt;
  return originOf(split->scheme, split->authority.substr(0, split->authority.find('/')), true);
}

AllowedOrigins::AllowedOrigins(std::string_view setting) {
  while (!setting.empty()) {
    const std::size_t end = setting.find(';');
    if (auto origin = parseAllowedSite(setting.substr(0, end))) origins_.push_back(*origin);
    if (end == std::string_view::npos) break;
    setting.remove_prefix(end + 1);
  }
}

bool AllowedOrigins::lists(const Origin& origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

}  // namespace remoting

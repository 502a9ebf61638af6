// Web origins and the list of them that IT allows: the setting `AllowedSites`, origins separated
// by ";" (e.g. "https://crm.example.com;http://intranet:8080").
//
// Both the control's site lock and Ringdesk's browser road judge a page by it. A page's origin is
// listed when its scheme, host and port equal those of one listed origin: default ports filled
// in, host compared without regard to letter case; no wildcards, no prefixes, no parent domains.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remoting {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  int port = -1;       // explicit or the scheme's default; -1 when the scheme has none

  bool operator==(const Origin&) const = default;
  std::string text() const;  // "scheme://host", with ":port" unless it is the default
};

// The origin of an absolute URL "scheme://[userinfo@]host[:port][/path][?query][#fragment]" (a
// page's address), or nullopt when the text is not such a URL (no "//" authority, an empty or
// unusual host, a port that is not a number in 1..65535).
std::optional<Origin> parseOrigin(std::string_view url);

// An Origin header's value: exactly "scheme://host" or "scheme://host:port" as a browser
// serializes an origin (the port 1..65535 without a leading zero; a default port given
// explicitly is that origin's), else nullopt: a path, a user info, a backslash, an empty or
// padded port, the opaque origin "null". Scheme and host in any letter case.
std::optional<Origin> parseSerializedOrigin(std::string_view text);

// An entry of the setting: a serialized origin, blanks around it and a path after it ignored
// (IT may paste "https://crm.example.com/" or a page's address).
std::optional<Origin> parseAllowedSite(std::string_view entry);

class AllowedOrigins {
 public:
  AllowedOrigins() = default;
  // The setting's text; entries that parseAllowedSite does not read are ignored.
  explicit AllowedOrigins(std::string_view setting);

  bool lists(const Origin& origin) const;
  const std::vector<Origin>& origins() const { return origins_; }

 private:
  std::vector<Origin> origins_;
};

}  // namespace remoting

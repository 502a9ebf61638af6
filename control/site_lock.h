// The control's site lock: which web pages may script it.
//
// The control dials from the agent's phone, and it declares itself safe for scripting so that
// the agent's page can use it; without a lock any page the browser opens could do the same. IT
// lists the allowed origins at deployment (remoting/origin.h says how they are written and
// compared); a page is allowed when its URL's origin is listed. A host that names
// no page is a local program (a script host, a C++ host), not a web page, and is allowed, as long
// as none of its sites ever named one (PageVerdict); a page whose URL is empty or unreadable is
// refused like any page that is not listed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remoting/origin.h"

namespace control {

using remoting::Origin;
using remoting::parseOrigin;

class SiteLock {
 public:
  // The setting's text; entries that are not origins are ignored.
  explicit SiteLock(std::string_view allowedSites);

  // True for a local host (nullopt) and for a page whose origin is listed.
  bool allows(const std::optional<std::string>& pageUrl) const;

  const std::vector<Origin>& allowed() const { return allowed_.origins(); }

 private:
  remoting::AllowedOrigins allowed_;
};

// The page that one control is judged by, for the object's whole life. The first page that its
// sites name, when a site is set or at the first judgement after that, is the page for good:
// sites lost later (the frame torn down, the client site taken away, a browser service that no
// longer answers) or the site of another page change nothing. The setting is applied to that
// page at each judgement, and a refusal, once given, stays. Until a page is named the host is a
// local program.
class PageVerdict {
 public:
  // What the control's sites name now: a page's URL ("" for a page that cannot say where it
  // is), or nullopt for no page. Only the first page named is kept.
  void sitesName(const std::optional<std::string>& pageUrl);
  bool pageNamed() const { return page_.has_value(); }

  // nullopt while the control is allowed; else the message of the refusal, which is kept.
  std::optional<std::string> refusal(const SiteLock& lock);

 private:
  std::optional<std::string> page_;
  std::optional<std::string> refusal_;
};

// The message of a refused call, naming the page's origin (or, when the URL has none, the URL;
// "(unnamed page)" when it is empty).
std::string refusedSiteMessage(std::string_view pageUrl);

}  // namespace control

// Where the control is sited, for the site lock: the URL of the page that contains it, and the
// origins that IT allowed.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <optional>
#include <string>

namespace control::win {

// The URL of the page that `site` belongs to, or nullopt when the site names no page: a local
// program hosting the control, or no site at all. A browser names the page in one of three ways:
// - the container's moniker, on the client site of a control that the page embeds;
// - the document, which the site reaches through IServiceProvider (SID_SContainerDispatch): the
//   site that the page's script engine gives a control made with `new ActiveXObject`, which has
//   no client site;
// - its web browser service (SID_SWebBrowserApp), reached the same way, when there is no
//   document to ask.
// A site that answers as a browser but yields no address (a moniker without a readable name, a
// document or a browser that cannot say where it is, a browser service that is not a web
// browser) gives an empty URL, which the site lock refuses.
std::optional<std::string> pageUrl(IUnknown* site);

}  // namespace control::win

// Where the control is sited, for the site lock: the URL of the page that contains it, and the
// origins that IT allowed.
#pragma once

#include <windows.h>
#include <oleidl.h>

#include <optional>
#include <string>

namespace phonelet {

// The registry value, REG_SZ, with origins separated by ";". The machine's and the user's are
// both read and joined; registration never writes them.
inline constexpr wchar_t ALLOWED_SITES_KEY[] = L"Software\\ROREV\\CALL";
inline constexpr wchar_t ALLOWED_SITES_VALUE[] = L"AllowedSites";

// The display name of the container's moniker (the document's URL in a browser), or nullopt
// when there is no site or the site has no moniker (a local program hosting the control). A
// moniker whose name is empty or cannot be read gives a text that is not a URL, so the page is
// refused.
std::optional<std::string> pageUrl(IOleClientSite* site);

// HKLM (both registry views, since a 32-bit control on 64-bit Windows sees only one of them by
// default) and HKCU, joined with ";".
std::string allowedSitesSetting();

}  // namespace phonelet

// The setting AllowedSites as both programs read it: the origins IT allows to use the control
// and to reach Ringdesk's browser road (remoting/origin.h says how they are written and
// compared). A REG_SZ under HKLM and HKCU `Software\ROREV\CALL`; registration never writes it.
#pragma once

#include <string>

namespace com {

inline constexpr wchar_t ALLOWED_SITES_KEY[] = L"Software\\ROREV\\CALL";
inline constexpr wchar_t ALLOWED_SITES_VALUE[] = L"AllowedSites";

// HKLM (both registry views, since a 32-bit program on 64-bit Windows sees only one of them by
// default) and HKCU, joined with ";", in UTF-8.
std::string allowedSitesSetting();

}  // namespace com

// The setting AllowedSites as both programs read it: the origins IT allows to use the control
// and to reach Ringdesk's browser road (remoting/origin.h says how they are written and
// compared). A REG_SZ under HKLM and HKCU `Software\ROREV\CALL`; registration never writes it.
// Group policy (packaging/policy/) writes the same value under `Software\Policies\ROREV\CALL`,
// and a value there takes over from the plain one.
#pragma once

#include <string>

namespace com {

inline constexpr wchar_t ALLOWED_SITES_KEY[] = L"Software\\ROREV\\CALL";
inline constexpr wchar_t ALLOWED_SITES_POLICY_KEY[] = L"Software\\Policies\\ROREV\\CALL";
inline constexpr wchar_t ALLOWED_SITES_VALUE[] = L"AllowedSites";

// In UTF-8, the first of: the machine's policy, the user's policy, and the plain values of HKLM
// and HKCU joined with ";". A policy value that is there takes over even when it is empty (then
// no page is allowed), so that a user's own HKCU value cannot widen what IT set. HKLM is read in
// both registry views, since a 32-bit program on 64-bit Windows sees only one of them by default.
std::string allowedSitesSetting();

}  // namespace com

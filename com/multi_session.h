// The multi-session mode (terminal servers, VDI), which IT sets on hosts where several users are
// logged on at once: each session's Ringdesk then serves its own session on the session pipe
// (sessions/), binds no TCP port, and the broker owns the browser road's port.
//
// The setting is MultiSession, a REG_DWORD under HKLM alone (a user must not switch off what IT
// set): the policy key `Software\Policies\ROREV\CALL` first, then `Software\ROREV\CALL`, each in
// both registry views. Non-zero: on. The package writes the installed programs' full paths
// (REG_SZ) beside it under `Software\ROREV\CALL`; the checks of the pipe's peers compare
// against them.
#pragma once

#include <optional>
#include <string>

namespace com {

inline constexpr wchar_t MULTI_SESSION_POLICY_KEY[] = L"Software\\Policies\\ROREV\\CALL";
inline constexpr wchar_t MULTI_SESSION_KEY[] = L"Software\\ROREV\\CALL";
inline constexpr wchar_t MULTI_SESSION_VALUE[] = L"MultiSession";
inline constexpr wchar_t RINGDESK_PATH_VALUE[] = L"RingdeskPath";
inline constexpr wchar_t BROKER_PATH_VALUE[] = L"BrokerPath";

bool multiSessionMode();

// The installed program's full path (RINGDESK_PATH_VALUE, BROKER_PATH_VALUE), nullopt when the
// package did not write it (or wrote it empty).
std::optional<std::wstring> installedProgramPath(const wchar_t* value);

}  // namespace com

#include "com/multi_session.h"

#include <windows.h>

#include "com/registry.h"

namespace com {

namespace {

constexpr REGSAM VIEWS[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

std::optional<DWORD> readDword(const wchar_t* key, const wchar_t* name, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG status =
      RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return std::nullopt;
  return value;
}

}  // namespace

bool multiSessionMode() {
  // A policy value in either view decides; only without one does the plain key count.
  for (const wchar_t* key : {MULTI_SESSION_POLICY_KEY, MULTI_SESSION_KEY}) {
    std::optional<bool> on;
    for (const REGSAM view : VIEWS) {
      if (const auto value = readDword(key, MULTI_SESSION_VALUE, view)) {
        on = on.value_or(false) || *value != 0;
      }
    }
    if (on) return *on;
  }
  return false;
}

std::optional<std::wstring> installedProgramPath(const wchar_t* value) {
  for (const REGSAM view : VIEWS) {
    auto path = readString(HKEY_LOCAL_MACHINE, MULTI_SESSION_KEY, value, view);
    if (path && !path->empty()) return path;
  }
  return std::nullopt;
}

}  // namespace com

#include "com/allowed_sites.h"

#include <windows.h>

#include <optional>

#include "com/registry.h"
#include "com/wide.h"

namespace com {

namespace {

// The values of `key` in HKLM's two views, each ending in ";", or nullopt when neither has one.
std::optional<std::wstring> machineValue(const wchar_t* key) {
  std::optional<std::wstring> joined;
  for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    const auto value = readString(HKEY_LOCAL_MACHINE, key, ALLOWED_SITES_VALUE, view);
    if (!value) continue;
    if (!joined) joined.emplace();
    if (!value->empty()) *joined += *value + L";";
  }
  return joined;
}

// The value of `key` in HKCU, ending in ";" when it is not empty; nullopt when there is none.
std::optional<std::wstring> userValue(const wchar_t* key) {
  auto value = readString(HKEY_CURRENT_USER, key, ALLOWED_SITES_VALUE);
  if (value && !value->empty()) *value += L";";
  return value;
}

}  // namespace

std::string allowedSitesSetting() {
  if (const auto policy = machineValue(ALLOWED_SITES_POLICY_KEY)) return toUtf8(*policy);
  if (const auto policy = userValue(ALLOWED_SITES_POLICY_KEY)) return toUtf8(*policy);
  return toUtf8(machineValue(ALLOWED_SITES_KEY).value_or(L"") +
                userValue(ALLOWED_SITES_KEY).value_or(L""));
}

}  // namespace com

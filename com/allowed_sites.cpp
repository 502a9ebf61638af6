#include "com/allowed_sites.h"

#include <windows.h>

#include <optional>

#include "com/registry.h"
#include "com/wide.h"

namespace com {

std::string allowedSitesSetting() {
  std::wstring joined;
  const auto add = [&joined](const std::optional<std::wstring>& value) {
    if (value && !value->empty()) joined += *value + L";";
  };
  add(readString(HKEY_LOCAL_MACHINE, ALLOWED_SITES_KEY, ALLOWED_SITES_VALUE, KEY_WOW64_64KEY));
  add(readString(HKEY_LOCAL_MACHINE, ALLOWED_SITES_KEY, ALLOWED_SITES_VALUE, KEY_WOW64_32KEY));
  add(readString(HKEY_CURRENT_USER, ALLOWED_SITES_KEY, ALLOWED_SITES_VALUE));
  return toUtf8(joined);
}

}  // namespace com

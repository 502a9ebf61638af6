#include "control/win/server_module.h"

namespace control::win {

std::wstring ServerModule::serverPath() const {
  std::wstring path = filePath();
  if (path.find(L' ') == std::wstring::npos) return path;
  const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return path;  // no short names on this volume: the long path it is
  std::wstring shortPath(needed, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), needed);
  if (length == 0 || length >= needed) return path;
  shortPath.resize(length);
  return shortPath;
}

}  // namespace control::win

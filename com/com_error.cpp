#include "com/com_error.h"

#include <cstdio>
#include <string_view>

#include "com/wide.h"

namespace com {

std::string hresultText(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view text(buffer ? buffer : L"", buffer ? length : 0);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.remove_suffix(1);
  std::string result = toUtf8(text);
  if (buffer) LocalFree(buffer);
  if (result.empty()) {
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "OLE error 0x%08lX", static_cast<unsigned long>(hr));
    result = fallback;
  }
  return result;
}

}  // namespace com

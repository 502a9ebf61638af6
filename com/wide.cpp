#include "com/wide.h"

#include <windows.h>

#include <limits>
#include <stdexcept>

namespace com {

std::wstring toWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("text too long");
  const int size = static_cast<int>(utf8.size());
  // Without MB_ERR_INVALID_CHARS the system substitutes U+FFFD for malformed input.
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, result.data(), count);
  return result;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  if (wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 3))
    throw std::length_error("text too long");
  const int size = static_cast<int>(wide.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, result.data(), count, nullptr, nullptr);
  return result;
}

}  // namespace com

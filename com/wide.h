// Conversion between the program's UTF-8 text and the UTF-16 of Win32 and COM.
//
// Invalid input never throws: a malformed UTF-8 sequence or an unpaired surrogate becomes
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace com {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// A BSTR is a plain wchar_t*, and through the overload above it would be read up to its first
// null, with a null BSTR (COM's empty string) read at address 0. So a mutable wchar_t* does not
// convert here: a BSTR goes through bstrToUtf8 (com/bstr.h), which takes its own length; a
// null-terminated buffer says so with std::wstring_view(text).
std::string toUtf8(wchar_t* text) = delete;

}  // namespace com

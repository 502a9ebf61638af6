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

}  // namespace com

// What the conversion of remoting/ansi.h leaves to each platform's file: ansi_win.cpp (the
// system's conversion through UTF-16) or ansi_posix.cpp (iconv's, through tables), of which the
// build takes one. Each file also holds the code page setting, whose default is the platform's.
// For the ANSI conversion's own files only.
#pragma once

#include <string>
#include <string_view>

namespace remoting {

inline constexpr char REPLACEMENT_ANSI = '?';  // the code pages' replacement character

// Text that is not plain ASCII (which needs no conversion) in `codePage`, or from it.
std::string convertUtf8ToAnsi(std::string_view utf8, int codePage);
std::string convertAnsiToUtf8(std::string_view ansi, int codePage);

// Every ANSI code page agrees with ASCII below 0x80, so for a code page the converter does not
// know, the rest becomes the replacement: one per character of UTF-8 (or per byte that begins
// none), one U+FFFD per byte of ANSI text.
std::string utf8AsAsciiOnly(std::string_view utf8);
std::string ansiAsAsciiOnly(std::string_view ansi);

}  // namespace remoting

// Conversion between the program's UTF-8 text and the machine's ANSI code page, which is how
// AnsiString values travel on the wire.
//
// On Windows the code page is the machine's (GetACP()) unless a test has set another. Natively it
// is a process setting (949 by default) converted as iconv converts it, through tables that
// iconv fills on the code page's first use, so that every text costs the same per character. A
// character the code page cannot hold becomes the code page's replacement character ("?");
// conversion never throws. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace remoting {

int ansiCodePage();
void setAnsiCodePage(int codePage);  // process-wide; set once before the first call

std::string utf8ToAnsi(std::string_view utf8);
std::string ansiToUtf8(std::string_view ansi);  // bytes the code page does not define become U+FFFD

}  // namespace remoting

// The form in which a text is written into the bridge log: one line, readable by people, never
// a line break or a control sequence of its own.
//
// Values that clients and the PBX send reach the log as they are; a CR or LF in one would make
// the log view show a second, forged line (a separator and a "Login Method" of the sender's
// choosing) and would break the saved file's CR LF rule. So every character that a view acts on
// instead of showing is written as a visible escape:
//
//   CR, LF, TAB                  \r  \n  \t
//   other C0 controls and DEL    \xHH (two upper-case hex digits: \x00, \x1B, \x7F)
//   C1 controls U+0080..U+009F,  \uHHHH (\u0085 is NEL, which some views break on)
//   U+2028, U+2029               \u2028  \u2029 (line and paragraph separators)
//
// Every other byte is kept as it is: Korean and all other text, bytes that are not UTF-8, and the
// backslash, so that a recording's path reads as the PBX gave it. A value that holds the two
// characters "\n" therefore reads like an escaped line feed, but stays on its line: what forges an
// entry is a real line break, and none gets through. A text without such a character comes back
// unchanged, which the system's own log texts all are.
#pragma once

#include <string>
#include <string_view>

namespace bridge {

std::string escapeLogText(std::string_view text);

}  // namespace bridge

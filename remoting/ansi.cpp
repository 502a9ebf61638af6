#include "remoting/ansi.h"

#include "remoting/ansi_platform.h"
#include "remoting/utf8.h"

namespace remoting {

namespace {

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Every ANSI code page agrees with ASCII below 0x80, so plain ASCII text (all names, most
// values) needs no conversion at all.
std::string utf8ToAnsi(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  return convertUtf8ToAnsi(utf8, ansiCodePage());
}

std::string ansiToUtf8(std::string_view ansi) {
  if (isAscii(ansi)) return std::string(ansi);
  return convertAnsiToUtf8(ansi, ansiCodePage());
}

std::string utf8AsAsciiOnly(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = utf8CharLength(utf8.substr(i));
    out += n == 1 ? utf8[i] : REPLACEMENT_ANSI;
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::string ansiAsAsciiOnly(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out.append(UTF8_REPLACEMENT);
    }
  }
  return out;
}

}  // namespace remoting

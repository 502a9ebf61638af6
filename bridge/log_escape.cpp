#include "bridge/log_escape.h"

namespace bridge {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

void appendHex(std::string& out, unsigned value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += HEX_DIGITS[(value >> shift) & 0xF];
  }
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c >= 0x80; }

}  // namespace

std::string escapeLogText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !needsEscape(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) return std::string(text);  // the common case: nothing to do

  std::string out(text.substr(0, i));
  out.reserve(text.size() + 16);
  auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  while (i < text.size()) {
    const unsigned char c = byte(i);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      appendHex(out, c, 2);
    } else if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {  // U+0080..U+009F
      out += "\\u";
      appendHex(out, byte(i + 1), 4);
      ++i;
    } else if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
      out += byte(i + 2) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

}  // namespace bridge

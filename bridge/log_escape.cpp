#include "bridge/log_escape.h"

#include "remoting/utf8.h"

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
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      appendHex(out, c, 2);
    } else if (c >= 0x80) {
      // A whole character at a time; a byte that begins none is kept as it is.
      const remoting::Utf8Char character = remoting::decodeUtf8(text.substr(i));
      const std::size_t length = character.length == 0 ? 1 : character.length;
      if (character.codePoint >= 0x80 && character.codePoint <= 0x9F) {
        out += "\\u";
        appendHex(out, character.codePoint, 4);
      } else if (character.codePoint == 0x2028 || character.codePoint == 0x2029) {
        out += character.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

}  // namespace bridge

#include "remoting/utf8.h"

namespace remoting {

Utf8Char decodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const auto continuation = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
    return k < bytes.size() && at(k) >= low && at(k) <= high;
  };
  const auto bits = [&](std::size_t k) { return static_cast<char32_t>(at(k) & 0x3F); };
  const unsigned lead = at(0);
  if (lead < 0x80) return {lead, 1};
  // The second byte's range excludes the overlong forms (after E0, F0), the surrogates (after
  // ED) and what lies beyond U+10FFFF (after F4); C0, C1 and F5..FF never begin a character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (!continuation(1)) return {};
    return {(lead & 0x1F) << 6 | bits(1), 2};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    if (!continuation(1, low, high) || !continuation(2)) return {};
    return {(lead & 0x0F) << 12 | bits(1) << 6 | bits(2), 3};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    if (!continuation(1, low, high) || !continuation(2) || !continuation(3)) return {};
    return {(lead & 0x07) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3), 4};
  }
  return {};
}

std::size_t utf8CharLength(std::string_view bytes) { return decodeUtf8(bytes).length; }

bool isScalarValue(char32_t codePoint) {
  return codePoint <= MAX_CODE_POINT && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

void appendUtf8(std::string& out, char32_t codePoint) {
  if (!isScalarValue(codePoint)) codePoint = REPLACEMENT_CODE_POINT;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | codePoint >> 6);
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | codePoint >> 12);
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | codePoint >> 18);
    out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string encodeUtf8(char32_t codePoint) {
  std::string out;
  appendUtf8(out, codePoint);
  return out;
}

}  // namespace remoting

// UTF-8 (RFC 3629), one character at a time: the one decoder and encoder of the program's text.
//
// A character is well formed when it is the shortest form of a Unicode scalar value: one byte
// below 0x80; or a lead byte C2..F4 followed by all its continuation bytes (80..BF), where the
// second byte after E0 is A0..BF (no overlong three-byte form), after ED 80..9F (no surrogate,
// U+D800..U+DFFF), after F0 90..BF (no overlong four-byte form) and after F4 80..8F (nothing
// beyond U+10FFFF). Anything else is not a character: C0, C1 and F5..FF, a continuation byte
// where a character should begin, and a sequence cut short by another byte or by the end of the
// text. The decoder reports that and no code point; what to do then (refuse the text, write
// U+FFFD or "?" for the first byte, keep the byte as it is) is the caller's rule, and every
// caller goes on at the byte after the first one.
//
// Plain C++20 with nothing but the standard library: a tool of the build machine compiles this
// module beside its own sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace remoting {

inline constexpr char32_t REPLACEMENT_CODE_POINT = 0xFFFD;
inline constexpr std::string_view UTF8_REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
inline constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

struct Utf8Char {
  char32_t codePoint = 0;
  std::size_t length = 0;  // bytes taken; 0: no well-formed character begins there
};

// The character at the start of `bytes`; length 0 for an empty text or one that does not begin
// with a well-formed character. Inline: the text conversions call it for every character that is
// not ASCII.
inline Utf8Char decodeUtf8(std::string_view bytes) {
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

// The length of the well-formed character at the start of `bytes`, 0 when none begins there.
inline std::size_t utf8CharLength(std::string_view bytes) { return decodeUtf8(bytes).length; }

// Whether `codePoint` is a Unicode scalar value: at most U+10FFFF and no surrogate.
bool isScalarValue(char32_t codePoint);

// Appends `codePoint` in UTF-8: one to four bytes; U+FFFD for what is not a scalar value, so
// that what it writes is always well formed.
void appendUtf8(std::string& out, char32_t codePoint);
std::string encodeUtf8(char32_t codePoint);

}  // namespace remoting

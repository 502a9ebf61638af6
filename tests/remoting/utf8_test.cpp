#include "remoting/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace remoting {
namespace {

std::string hex(std::string_view bytes) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += DIGITS[b >> 4];
    out += DIGITS[b & 0x0F];
    out += ' ';
  }
  return out;
}

TEST(Utf8, DecodesTheFirstCharacterOrNone) {
  struct Case {
    const char* name;
    std::string bytes;
    char32_t codePoint;  // 0 where none begins
    std::size_t length;  // 0: not a well-formed character
  };
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"NUL", std::string(1, '\0'), 0, 1},
      {"ASCII, the rest left alone", "AB", 'A', 1},
      {"DEL", "\x7F", 0x7F, 1},
      {"two bytes: the first", "\xC2\x80", 0x80, 2},
      {"two bytes: the last", "\xDF\xBF", 0x7FF, 2},
      {"two bytes, then ASCII", "\xC3\xA9X", 0xE9, 2},
      {"three bytes: the first", "\xE0\xA0\x80", 0x800, 3},
      {"three bytes: Hangul", "\xEC\x83\x81", 0xC0C1, 3},
      {"three bytes: before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"three bytes: after the surrogates", "\xEE\x80\x80", 0xE000, 3},
      {"three bytes: U+FFFD", "\xEF\xBF\xBD", 0xFFFD, 3},
      {"three bytes: U+FFFF", "\xEF\xBF\xBF", 0xFFFF, 3},
      {"four bytes: the first", "\xF0\x90\x80\x80", 0x10000, 4},
      {"four bytes: an emoji", "\xF0\x9F\x93\x9E", 0x1F4DE, 4},
      {"four bytes: U+10FFFF", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"overlong two bytes: C0", "\xC0\x80", 0, 0},
      {"overlong two bytes: C1", "\xC1\xBF", 0, 0},
      {"overlong three bytes: the least", "\xE0\x80\x80", 0, 0},
      {"overlong three bytes: the most", "\xE0\x9F\xBF", 0, 0},
      {"overlong four bytes: the least", "\xF0\x80\x80\x80", 0, 0},
      {"overlong four bytes: the most", "\xF0\x8F\xBF\xBF", 0, 0},
      {"surrogate: the first high", "\xED\xA0\x80", 0, 0},
      {"surrogate: the last low", "\xED\xBF\xBF", 0, 0},
      {"surrogate pair written as two characters", "\xED\xA0\xBD\xED\xB2\x9E", 0, 0},
      {"beyond U+10FFFF: F4 90", "\xF4\x90\x80\x80", 0, 0},
      {"beyond U+10FFFF: F5", "\xF5\x80\x80\x80", 0, 0},
      {"the old five-byte form", "\xF8\x88\x80\x80\x80", 0, 0},
      {"the old six-byte form", "\xFC\x84\x80\x80\x80\x80", 0, 0},
      {"FE", "\xFE", 0, 0},
      {"FF", "\xFF", 0, 0},
      {"truncated at the end: two bytes", "\xC2", 0, 0},
      {"truncated at the end: three bytes", "\xE2\x82", 0, 0},
      {"truncated at the end: four bytes", "\xF0\x9F\x93", 0, 0},
      {"cut short by ASCII: two bytes",
       "\xC2"
       "A",
       0, 0},
      {"cut short by ASCII: three bytes",
       "\xE2\x82"
       "A",
       0, 0},
      {"cut short by ASCII: four bytes",
       "\xF0\x9F\x93"
       "A",
       0, 0},
      {"cut short by a lead byte", "\xE2\xC3\xA9", 0, 0},
      {"stray continuation byte: the least", "\x80", 0, 0},
      {"stray continuation byte: the most", "\xBF", 0, 0},
      {"stray continuation byte before ASCII",
       "\x80"
       "A",
       0, 0},
      {"stray continuation byte after a whole character", "\xBF\xC3\xA9", 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Char decoded = decodeUtf8(c.bytes);
    EXPECT_EQ(decoded.length, c.length) << c.name << ": " << hex(c.bytes);
    EXPECT_EQ(decoded.codePoint, c.codePoint) << c.name << ": " << hex(c.bytes);
    EXPECT_EQ(utf8CharLength(c.bytes), c.length) << c.name << ": " << hex(c.bytes);
  }
}

TEST(Utf8, EncodesInTheShortestFormAndWhatIsNoScalarValueAsTheReplacement) {
  struct Case {
    char32_t codePoint;
    std::string bytes;
  };
  const Case cases[] = {
      {0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(encodeUtf8(c.codePoint)), hex(c.bytes)) << std::hex << "U+" << +c.codePoint;
    std::string appended = "a";
    appendUtf8(appended, c.codePoint);
    EXPECT_EQ(appended, "a" + c.bytes) << std::hex << "U+" << +c.codePoint;
  }
}

TEST(Utf8, EveryScalarValueComesBackWholeAndCutShortIsNone) {
  for (char32_t codePoint = 0; codePoint <= MAX_CODE_POINT; ++codePoint) {
    if (codePoint == 0xD800) codePoint = 0xE000;  // the surrogates are no scalar values
    const std::string bytes = encodeUtf8(codePoint);
    const Utf8Char decoded = decodeUtf8(bytes + "\x80");  // a byte after it is not taken
    ASSERT_EQ(decoded.length, bytes.size()) << std::hex << "U+" << +codePoint;
    ASSERT_EQ(decoded.codePoint, codePoint) << std::hex << "U+" << +codePoint;
    // Cut short anywhere, it is no character.
    for (std::size_t n = 1; n < bytes.size(); ++n) {
      ASSERT_EQ(decodeUtf8(std::string_view(bytes).substr(0, n)).length, 0u)
          << std::hex << "U+" << +codePoint << " cut to " << n;
    }
  }
}

}  // namespace
}  // namespace remoting

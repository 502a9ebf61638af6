#include "remoting/ansi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

#include "remoting/message_codec.h"

namespace remoting {
namespace {

using namespace std::string_literals;

const std::string KOREAN = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";  // "한국어"
const std::string KOREAN_949 = "\xC7\xD1\xB1\xB9\xBE\xEE";          // the same in CP949

// Sets a code page for one test and puts the previous one back after it.
class CodePageTest : public testing::Test {
 protected:
  void TearDown() override { setAnsiCodePage(saved_); }
  int saved_ = ansiCodePage();
};

// True if `text` is well-formed UTF-8 (what the program holds inside).
bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC2 ? 2
                                         : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST_F(CodePageTest, KoreanTravelsUnchangedUnder949) {
  setAnsiCodePage(949);
  EXPECT_EQ(ansiCodePage(), 949);
  EXPECT_EQ(utf8ToAnsi(KOREAN), KOREAN_949);
  EXPECT_EQ(ansiToUtf8(KOREAN_949), KOREAN);
  const std::string mixed = "Dial " + KOREAN + " *72";
  EXPECT_EQ(ansiToUtf8(utf8ToAnsi(mixed)), mixed);
}

TEST_F(CodePageTest, KoreanIsReplacedUnder1252) {
  setAnsiCodePage(1252);
  EXPECT_EQ(utf8ToAnsi(KOREAN + " ok"), "??? ok");
  EXPECT_EQ(utf8ToAnsi("caf\xC3\xA9"), "caf\xE9");  // what 1252 holds still travels
  EXPECT_EQ(ansiToUtf8("caf\xE9"), "caf\xC3\xA9");
}

TEST_F(CodePageTest, ACharacterBeyondTheBasicPlaneIsOneReplacement) {
  // U+1F600 needs two UTF-16 units; it is still one character that the code page lacks.
  for (int codePage : {949, 1252}) {
    setAnsiCodePage(codePage);
    EXPECT_EQ(utf8ToAnsi("a\xF0\x9F\x98\x80"
                         "b"),
              "a?b")
        << codePage;
  }
}

TEST_F(CodePageTest, KoreanTextThroughAMessage) {
  setAnsiCodePage(949);
  MessageWriter w(MessageKind::Message, ClientId{});
  w.writeAnsiString("Msg", KOREAN);
  EXPECT_EQ(w.bytes().substr(HEADER_SIZE), "\x06\0\0\0"s + KOREAN_949);
  MessageReader r949(w.bytes());
  EXPECT_EQ(r949.readAnsiString("Msg"), KOREAN);

  setAnsiCodePage(1252);
  MessageWriter w1252(MessageKind::Message, ClientId{});
  w1252.writeAnsiString("Msg", KOREAN);
  MessageReader r1252(w1252.bytes());
  EXPECT_EQ(r1252.readAnsiString("Msg"), "???");
}

TEST_F(CodePageTest, MalformedUtf8BecomesReplacementAndNeverThrows) {
  setAnsiCodePage(1252);
  EXPECT_EQ(utf8ToAnsi("a\xFF"
                       "b"),
            "a?b");
  EXPECT_EQ(utf8ToAnsi("a\xC0\xAF"
                       "b"),
            "a??b");  // an overlong "/" is not a "/"
  EXPECT_THAT(utf8ToAnsi("a\xED\x95"), testing::MatchesRegex("a\\?+"));  // cut short
  setAnsiCodePage(949);
  EXPECT_THAT(utf8ToAnsi("a\xFF" + KOREAN), testing::MatchesRegex("a\\?+" + KOREAN_949));
}

TEST_F(CodePageTest, BytesTheCodePageDoesNotDefineStillGiveUtf8) {
  setAnsiCodePage(949);
  for (const std::string& bytes : {"x\xC7"s, "x\xFF"s, "\x80\x81\x82"s, "\xC7\xD1\xC7"s}) {
    const std::string text = ansiToUtf8(bytes);
    EXPECT_TRUE(isUtf8(text)) << testing::PrintToString(text);
    EXPECT_FALSE(text.empty());
  }
#ifndef _WIN32
  EXPECT_EQ(ansiToUtf8("x\xFF"), "x\xEF\xBF\xBD");  // U+FFFD
#endif
}

TEST_F(CodePageTest, UnknownCodePageKeepsAsciiOnly) {
  setAnsiCodePage(12345);
  EXPECT_EQ(utf8ToAnsi("a" + KOREAN), "a???");
  EXPECT_TRUE(isUtf8(ansiToUtf8("a\xC7\xD1")));
}

#ifndef _WIN32

// ---- The conversion is the one iconv gives for the whole text at once
//
// `wholeByIconv` converts a text with one iconv call over all of it and the rules of the
// conversion: ASCII text unchanged, whatever the code page; a character the code page lacks or a
// malformed byte of UTF-8 becomes one "?" (the character skipped whole, the byte alone), a byte
// the code page does not define one U+FFFD (one byte skipped), and a text cut short at its end
// one replacement there.

std::size_t wellFormedLength(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto trail = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return trail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    return trail(1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF) && trail(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return trail(1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF) && trail(2) && trail(3)
               ? 4
               : 0;
  }
  return 0;
}

std::string wholeByIconv(iconv_t cd, bool toAnsi, std::string_view in) {
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (std::all_of(in.begin(), in.end(), ascii)) return std::string(in);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(in.size() * 4 + 16, '\0');
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
    const bool cutShort = errno == EINVAL;
    const std::string_view replacement = toAnsi ? "?" : "\xEF\xBF\xBD";
    std::copy(replacement.begin(), replacement.end(), outPtr);
    outPtr += replacement.size();
    outLeft -= replacement.size();
    const std::size_t n = toAnsi ? wellFormedLength(std::string_view(inPtr, inLeft)) : 0;
    const std::size_t skip = n == 0 ? 1 : n;
    if (cutShort || skip > inLeft) break;
    inPtr += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out.size() - outLeft);
  return out;
}

std::string utf8Of(char32_t c) {  // also the three-byte forms of surrogates, which are malformed
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  if (c < 0x10000) {
    return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  }
  return {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
          static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

// Compares many conversions with iconv's and reports the first few that differ.
class SameAsIconv {
 public:
  explicit SameAsIconv(int codePage)
      : codePage_(codePage),
        name_(codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage)),
        toAnsi_(iconv_open(name_.c_str(), "UTF-8")),
        toUtf8_(iconv_open("UTF-8", name_.c_str())) {}
  ~SameAsIconv() {
    EXPECT_EQ(differences_, 0) << "conversions under " << codePage_ << " differ";
    for (iconv_t cd : {toAnsi_, toUtf8_}) {
      if (cd != UNKNOWN) iconv_close(cd);
    }
  }
  SameAsIconv(const SameAsIconv&) = delete;
  SameAsIconv& operator=(const SameAsIconv&) = delete;

  void check(bool toAnsi, const std::string& in) {
    const iconv_t cd = toAnsi ? toAnsi_ : toUtf8_;
    ASSERT_NE(cd, UNKNOWN) << "iconv does not know " << name_;
    const std::string expected = wholeByIconv(cd, toAnsi, in);
    const std::string actual = toAnsi ? utf8ToAnsi(in) : ansiToUtf8(in);
    if (actual == expected) return;
    if (++differences_ <= 5) {
      ADD_FAILURE() << (toAnsi ? "utf8ToAnsi(" : "ansiToUtf8(") << testing::PrintToString(in)
                    << ") under " << codePage_ << ": " << testing::PrintToString(actual)
                    << ", iconv gives " << testing::PrintToString(expected);
    }
  }

 private:
  static inline const iconv_t UNKNOWN = reinterpret_cast<iconv_t>(-1);
  int codePage_;
  std::string name_;
  iconv_t toAnsi_;
  iconv_t toUtf8_;
  int differences_ = 0;
};

TEST_F(CodePageTest, EveryCharacterAndEveryShortSequenceConvertsAsIconvGivesIt) {
  for (int codePage : {949, 1252}) {
    setAnsiCodePage(codePage);
    SameAsIconv same(codePage);
    // Every character of the basic plane, the surrogates' malformed forms among them, and
    // beyond it a sample, with the tags U+E0000 to U+E007F that iconv drops.
    for (char32_t c = 0; c < 0x10000; ++c) same.check(true, utf8Of(c));
    for (char32_t c = 0x10000; c < 0x110000; c += 61) same.check(true, utf8Of(c));
    for (char32_t c = 0xE0000; c < 0xE0080; ++c) same.check(true, "a" + utf8Of(c) + "b");
    same.check(true, utf8Of(0x10FFFF));
    // Every sequence of one and two bytes, both ways.
    for (unsigned a = 0; a < 256; ++a) {
      for (bool toAnsi : {true, false}) same.check(toAnsi, std::string(1, static_cast<char>(a)));
      for (unsigned b = 0; b < 256; ++b) {
        const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
        for (bool toAnsi : {true, false}) same.check(toAnsi, bytes);
      }
    }
    // A lead byte of UTF-8 and a continuation byte, then a continuation byte or another:
    // where a text is cut short.
    std::vector<unsigned> thirds = {0x00, 0x41, 0x7F, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    for (unsigned c = 0x80; c < 0xC0; ++c) thirds.push_back(c);
    for (unsigned a = 0xE0; a < 256; ++a) {
      for (unsigned b = 0x80; b < 0xC0; ++b) {
        for (unsigned c : thirds) {
          same.check(true, {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        }
      }
    }
  }
}

// Texts of characters held and lacking, malformed and cut-short UTF-8, defined and undefined
// bytes, long enough to cross the slices in which iconv converts the code pages without tables
// (65001, 1255, 1258: iconv joins accents to the letter before them in the last two).
TEST_F(CodePageTest, MixedTextsConvertAsIconvGivesThem) {
  const std::vector<std::string> pieces = {"a",
                                           " ",
                                           "1234",
                                           "\xED\x95\x9C",
                                           "\xEA\xB5\xAD",
                                           "\xC3\xA9",
                                           "\xE2\x82\xAC",  // 한 국 é €
                                           "\xE0\xB8\x81",
                                           "\xF0\x9F\x98\x80",
                                           "\xF3\xA0\x80\x81",
                                           "\xD7\x90",
                                           "\xCC\x81",  // ก 😀 tag א ◌́
                                           "\xFF",
                                           "\x80",
                                           "\xC0\xAF",
                                           "\xED\xA0\x80",
                                           "\xE0\x80",
                                           "\xF5\x80",
                                           "\xC7",
                                           "\xD1",
                                           "\xA2\xE8",
                                           "\xC9\xFE",
                                           "\xA1",
                                           "\xE9"};
  std::mt19937 random(949);
  for (int codePage : {949, 1252, 65001, 1255, 1258}) {
    setAnsiCodePage(codePage);
    SameAsIconv same(codePage);
    for (int i = 0; i < 1500; ++i) {
      std::string text;
      const int count = static_cast<int>(random() % 160);
      for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
      same.check(true, text);
      same.check(false, text);
      same.check(false, utf8ToAnsi(text));
    }
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace remoting

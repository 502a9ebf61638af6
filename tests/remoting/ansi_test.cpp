#include "remoting/ansi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "remoting/binmessage.h"

namespace remoting {
namespace {

using namespace std::string_literals;

const std::string KOREAN = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";  // "한국어"
const std::string KOREAN_949 = "\xC7\xD1\xB1\xB9\xBE\xEE";            // the same in CP949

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
    const std::size_t n =
        lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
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
    EXPECT_EQ(utf8ToAnsi("a\xF0\x9F\x98\x80" "b"), "a?b") << codePage;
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
  EXPECT_EQ(utf8ToAnsi("a\xFF" "b"), "a?b");
  EXPECT_EQ(utf8ToAnsi("a\xC0\xAF" "b"), "a??b");  // an overlong "/" is not a "/"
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

}  // namespace
}  // namespace remoting

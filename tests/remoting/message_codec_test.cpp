#include "remoting/message_codec.h"

#include <cctype>
#include <climits>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace remoting {
namespace {

using namespace std::string_literals;

const ClientId CLIENT{{0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8}};

std::string le32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
          static_cast<char>(u >> 24)};
}

std::string header(std::uint8_t kind = 0x00) {
  std::string h = "RO107"s + '\0' + static_cast<char>(kind) + std::string(5, '\0');
  h.append(reinterpret_cast<const char*>(CLIENT.bytes.data()), 16);
  return h;
}

// A reader over a body that follows a valid message header.
MessageReader readerOf(const std::string& body) { return MessageReader(header() + body); }

TEST(MessageWriterTest, RequestIsHeaderThenBothNamesAsLengthPrefixedText) {
  const std::string bytes = MessageWriter::call(CLIENT, "PBX", "Sum").bytes();
  const std::string expected = header() + le32(3) + "PBX" + le32(3) + "Sum";
  EXPECT_EQ(bytes, expected);
  ASSERT_EQ(bytes.substr(12, 16),
            "\x78\x56\x34\x12\xBC\x9A\xF0\xDE\x01\x02\x03\x04\x05\x06\x07\x08"s);
}

TEST(MessageWriterTest, ValuesAreLittleEndianWithoutNames) {
  MessageWriter w(MessageKind::Message, CLIENT);
  w.writeInteger("A", -2);
  w.writeBoolean("B", true);
  w.writeBoolean("C", false);
  w.writeDouble("D", 1.5);
  w.writeDateTime("E", 2.25);
  w.writeAnsiString("F", "");
  w.writeStructBegin("G", "TUser");
  w.writeNil("H");
  w.writeArrayBegin("I", 0);
  const std::string expected = header() + "\xFE\xFF\xFF\xFF"s + le32(1) + le32(0) +
                               "\0\0\0\0\0\0\xF8\x3F"s + "\0\0\0\0\0\0\x02\x40"s + le32(0) +
                               "\x01"s + le32(5) + "TUser" + "\0"s + "\x01"s + le32(0);
  EXPECT_EQ(w.bytes(), expected);
}

TEST(MessageWriterTest, ExceptionReplyCarriesClassNameAndMessage) {
  MessageReader r(MessageWriter::exception(CLIENT, "EPBXError", "Not logged in"));
  EXPECT_EQ(r.kind(), MessageKind::Exception);
  EXPECT_EQ(r.clientId(), CLIENT);
  EXPECT_EQ(r.readAnsiString("ClassName"), "EPBXError");
  EXPECT_EQ(r.readAnsiString("Message"), "Not logged in");
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(MessageReaderTest, ReadsBackWhatTheWriterWrote) {
  MessageWriter w = MessageWriter::call(CLIENT, "PBX", "Values");
  w.writeInteger("min", INT_MIN);
  w.writeInteger("max", INT_MAX);
  w.writeBoolean("yes", true);
  w.writeDouble("pi", 3.141592653589793);
  w.writeDateTime("when", 45351.75);
  w.writeAnsiString("text", "Hello, 123");
  w.writeStructBegin("user", "TUser");
  w.writeNil("none");
  w.writeArrayBegin("list", 2);
  w.writeInteger("0", 10);
  w.writeInteger("1", 20);

  MessageReader r(std::move(w).take());
  EXPECT_EQ(r.kind(), MessageKind::Message);
  EXPECT_EQ(r.clientId(), CLIENT);
  EXPECT_EQ(r.readAnsiString("InterfaceName"), "PBX");
  EXPECT_EQ(r.readAnsiString("MessageName"), "Values");
  EXPECT_EQ(r.readInteger("min"), INT_MIN);
  EXPECT_EQ(r.readInteger("max"), INT_MAX);
  EXPECT_TRUE(r.readBoolean("yes"));
  EXPECT_EQ(r.readDouble("pi"), 3.141592653589793);
  EXPECT_EQ(r.readDateTime("when"), 45351.75);
  EXPECT_EQ(r.readAnsiString("text"), "Hello, 123");
  EXPECT_TRUE(r.readStructBegin("user", "TUser"));
  EXPECT_FALSE(r.readStructBegin("none", "TUser"));
  EXPECT_EQ(r.readArrayBegin("list", 4), 2);
  EXPECT_EQ(r.readInteger("0"), 10);
  EXPECT_EQ(r.readInteger("1"), 20);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(MessageReaderTest, LenientWhereThePeerMayDiffer) {
  // Any non-zero Boolean is true; a lone 0x00 is a nil structure or array.
  MessageReader r = readerOf(le32(7) + "\0"s + "\0"s + le32(42));
  EXPECT_TRUE(r.readBoolean("value"));
  EXPECT_FALSE(r.readStructBegin("item", "TItem"));
  EXPECT_EQ(r.readArrayBegin("list", 1), std::nullopt);
  EXPECT_EQ(r.readInteger("after"), 42);
}

TEST(MessageReaderTest, ArrayCountThatExactlyFitsIsAccepted) {
  MessageReader r = readerOf("\x01"s + le32(2) + le32(10) + le32(20));
  EXPECT_EQ(r.readArrayBegin("list", 4), 2);
  EXPECT_EQ(r.readInteger("0"), 10);
  EXPECT_EQ(r.readInteger("1"), 20);
}

TEST(ClientIdTest, RandomIdsDifferAndAreVersion4Guids) {
  const ClientId a = ClientId::random();
  const ClientId b = ClientId::random();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.bytes[7] & 0xF0, 0x40);
  EXPECT_EQ(a.bytes[8] & 0xC0, 0x80);
}

// A test name from a case's description: letters and digits kept, the rest "_".
std::string caseName(const char* what) {
  std::string name;
  for (const char* c = what; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

struct HeaderCase {
  const char* what;
  std::function<std::string()> bytes;
  const char* messagePart;
};

class HeaderRejectionTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRejectionTest, FailsWithAClearMessage) {
  try {
    MessageReader r(GetParam().bytes());
    FAIL() << "accepted " << GetParam().what;
  } catch (const RemotingError& e) {
    EXPECT_EQ(e.className(), "EROException");
    EXPECT_THAT(e.what(), testing::HasSubstr(GetParam().messagePart));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderRejectionTest,
    testing::Values(HeaderCase{"empty", [] { return ""s; }, "too short"},
                    HeaderCase{"27 bytes", [] { return header().substr(0, 27); }, "too short"},
                    HeaderCase{"wrong signature", [] { return "RO106" + header().substr(5); },
                               "wrong signature"},
                    HeaderCase{"an HTTP request",
                               [] { return "POST /bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"s; },
                               "wrong signature"},
                    HeaderCase{"compressed",
                               [] {
                                 std::string h = header();
                                 h[5] = 0x01;
                                 return h;
                               },
                               "Compressed messages are not supported"},
                    HeaderCase{"event kind", [] { return header(0x02); }, "kind 0x02"},
                    HeaderCase{"poll kind", [] { return header(0x80); }, "kind 0x80"}),
    [](const auto& info) { return caseName(info.param.what); });

struct ReadCase {
  const char* what;
  std::string body;
  std::function<void(MessageReader&)> read;
  std::string message;
};

class FieldReadErrorTest : public testing::TestWithParam<ReadCase> {};

TEST_P(FieldReadErrorTest, NamesTheInnerErrorAndTheField) {
  MessageReader r = readerOf(GetParam().body);
  try {
    GetParam().read(r);
    FAIL() << "read " << GetParam().what;
  } catch (const RemotingError& e) {
    EXPECT_EQ(e.className(), "EROException");
    EXPECT_EQ(e.what(), GetParam().message);
  }
}

std::string streamReadError(const char* field) {
  return "Exception \"EReadError\" with message \"Stream read error\" happens during reading "
         "field \""s +
         field + "\".";
}

INSTANTIATE_TEST_SUITE_P(
    Values, FieldReadErrorTest,
    testing::Values(
        ReadCase{"an integer from 3 bytes", "\x01\x02\x03"s,
                 [](MessageReader& r) { r.readInteger("call_idx"); }, streamReadError("call_idx")},
        ReadCase{"a double from 7 bytes", std::string(7, '\0'),
                 [](MessageReader& r) { r.readDateTime("Result"); }, streamReadError("Result")},
        ReadCase{"a text of 2^31-1 bytes", le32(INT_MAX) + "abc",
                 [](MessageReader& r) { r.readAnsiString("caller"); }, streamReadError("caller")},
        ReadCase{"a text one byte short", le32(4) + "abc",
                 [](MessageReader& r) { r.readAnsiString("callee"); }, streamReadError("callee")},
        ReadCase{"a negative text length", le32(-1) + "abc",
                 [](MessageReader& r) { r.readAnsiString("Value"); },
                 "Exception \"EReadError\" with message \"Invalid length -1\" happens during "
                 "reading field \"Value\"."},
        ReadCase{"a structure with nothing left", "",
                 [](MessageReader& r) { r.readStructBegin("TItem", "TItem"); },
                 streamReadError("TItem")},
        ReadCase{"a structure flag of 2", "\x02"s,
                 [](MessageReader& r) { r.readStructBegin("TItem", "TItem"); },
                 "Exception \"EReadError\" with message \"Invalid structure flag 0x02\" happens "
                 "during reading field \"TItem\"."},
        ReadCase{"a structure of another type", "\x01"s + le32(5) + "TUser",
                 [](MessageReader& r) { r.readStructBegin("Result", "TItem"); },
                 "Exception \"EROException\" with message \"Structure of type \"TUser\" where "
                 "\"TItem\" was expected\" happens during reading field \"Result\"."},
        ReadCase{"a type name of 1000 bytes, quoted back only in part",
                 "\x01"s + le32(1000) + std::string(1000, 'T'),
                 [](MessageReader& r) { r.readStructBegin("Result", "TItem"); },
                 "Exception \"EROException\" with message \"Structure of type \"" +
                     std::string(256, 'T') +
                     "...\" where \"TItem\" was expected\" happens during reading field "
                     "\"Result\"."},
        ReadCase{"a type name longer than the message", "\x01"s + le32(INT_MAX) + "TItem",
                 [](MessageReader& r) { r.readStructBegin("Result", "TItem"); },
                 streamReadError("Result")},
        ReadCase{"an array count of 2^31-1", "\x01"s + le32(INT_MAX) + "\0\0\0\0"s,
                 [](MessageReader& r) { r.readArrayBegin("Result", 1); },
                 streamReadError("Result")},
        ReadCase{"a negative array count", "\x01"s + le32(-5),
                 [](MessageReader& r) { r.readArrayBegin("Result", 1); },
                 "Exception \"EReadError\" with message \"Invalid array count -5\" happens "
                 "during reading field \"Result\"."},
        ReadCase{"more elements than the bytes can hold", "\x01"s + le32(3) + le32(1) + le32(2),
                 [](MessageReader& r) { r.readArrayBegin("Result", 4); },
                 streamReadError("Result")},
        ReadCase{"an array flag of 0xFF", "\xFF"s,
                 [](MessageReader& r) { r.readArrayBegin("Result", 1); },
                 "Exception \"EReadError\" with message \"Invalid array flag 0xFF\" happens "
                 "during reading field \"Result\"."}),
    [](const auto& info) { return caseName(info.param.what); });

}  // namespace
}  // namespace remoting

// The JSON reader on the bytes a hostile page or program could send, and the writer's escapes.
#include "remoting/json.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace remoting {
namespace {

using namespace std::string_literals;

std::string rewritten(std::string_view text, const JsonLimits& limits = {}) {
  return writeJson(parseJson(text, limits));
}

// The reason a text is refused, or "" when it is read.
std::string refusal(std::string_view text, const JsonLimits& limits = {}) {
  try {
    parseJson(text, limits);
    return "";
  } catch (const JsonParseError& e) {
    EXPECT_EQ(e.className(), "EJsonParse");
    return e.what();
  }
}

TEST(JsonReaderTest, ReadsEveryFormOfValueAndWritesItBackCompact) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"null", "null"},
      {" \t\r\n true \n", "true"},
      {"false", "false"},
      {"0", "0"},
      {"-0", "-0"},
      {"-2147483648", "-2147483648"},
      {"1.5", "1.5"},
      {"-0.0e-0", "-0.0e-0"},
      {"1E+2", "1E+2"},  // a number is kept as written, never rounded through a double
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {R"("")", R"("")"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\u00C9")", R"("éÉ")"},
      {R"("\ud55c\uAD6D")", R"("한국")"},  // escaped, either case
      {R"("한국어")", R"("한국어")"},
      {R"("\uD83D\uDE00")", R"("😀")"},                   // a surrogate pair, joined
      {"\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x8F\xBF\xBF\""},  // U+10FFFF, the last code point
      {"\"\xEF\xBF\xBF\"", "\"\xEF\xBF\xBF\""},          // a noncharacter is still text
      {R"("\u0000")", R"("\u0000")"},
      {"\"\x7F\"", R"("\u007f")"},  // DEL may stand raw in JSON
      {R"([1, [2, {"a": []}], {}])", R"([1,[2,{"a":[]}],{}])"},
      {R"({"a": {"a": 1}, "b": 2})", R"({"a":{"a":1},"b":2})"},  // one name in two objects
      {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},                  // members keep their order
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rewritten(c.in), c.out) << c.in;
  }
}

TEST(JsonReaderTest, RefusesWhatIsNotStrictJson) {
  const struct {
    std::string in, reason;
  } cases[] = {
      {"", "ends where a value should begin"},
      {"  \n", "ends where a value should begin"},
      {"\xEF\xBB\xBFnull", "byte order mark"},
      {"nul", "unexpected 'n'"},
      {"True", "unexpected 'T'"},
      {"NaN", "unexpected 'N'"},
      {"Infinity", "unexpected 'I'"},
      {"-Infinity", "a digit must follow '-'"},
      {"undefined", "unexpected 'u'"},
      {"'a'", "unexpected '''"},
      {"01", "may not begin with 0"},
      {"-01", "may not begin with 0"},
      {"+1", "unexpected '+'"},
      {".5", "unexpected '.'"},
      {"1.", "digits must follow the decimal point"},
      {"1.e2", "digits must follow the decimal point"},
      {"1e", "digits must follow the exponent"},
      {"1e+", "digits must follow the exponent"},
      {"-", "a digit must follow '-'"},
      {"0x10", "'x' follows the value"},
      {"1 2", "'2' follows the value"},
      {"null\0"s, "byte 0x00 follows the value"},
      {"[1]]", "']' follows the value"},
      {"[1,]", "unexpected ']'"},
      {"[,1]", "unexpected ','"},
      {"[1 2]", "',' or ']' must follow an element"},
      {"[", "ends where a value should begin"},
      {"[1", "ends inside an array"},
      {"{", "ends inside an object"},
      {R"({"a":1,})", "must begin with its name in quotes"},
      {"{a:1}", "must begin with its name in quotes"},
      {"{'a':1}", "must begin with its name in quotes"},
      {R"({"a" 1})", "':' must follow the name"},
      {R"({"a":1 "b":2})", "',' or '}' must follow a member"},
      {R"("abc)", "ends inside a string"},
      {"\"a\tb\"", "control character (byte 0x09) must be escaped"},
      {"\"\n\"", "control character (byte 0x0A) must be escaped"},
      {"\"\x01\"", "control character (byte 0x01) must be escaped"},
      {R"("\x41")", "\\x is not an escape"},
      {R"("\U0041")", "\\U is not an escape"},
      {R"("\'")", "\\' is not an escape"},
      {R"("\u12")", "four hex digits"},
      {R"("\u12G4")", "four hex digits"},
      {R"("\)", "ends inside an escape"},
      // Surrogates: only a high one followed at once by a low one makes a character.
      {R"("\uD800")", "high surrogate escape without a low one"},
      {R"("\uDBFF\uDBFF")", "high surrogate escape without a low one"},
      {R"("\uD800\u0041")", "high surrogate escape without a low one"},
      {R"("\uD800x")", "high surrogate escape without a low one"},
      {R"("\uD800\n")", "high surrogate escape without a low one"},
      {R"("\uDC00")", "low surrogate escape without a high one"},
      {R"("\uDE00\uD83D")", "low surrogate escape without a high one"},
      // UTF-8: overlong forms, surrogates, beyond U+10FFFF, stray and missing continuations.
      {"\"\xC0\x80\"", "invalid UTF-8 (byte 0xC0)"},
      {"\"\xC1\xBF\"", "invalid UTF-8 (byte 0xC1)"},
      {"\"\xE0\x80\x80\"", "invalid UTF-8 (byte 0xE0)"},
      {"\"\xE0\x9F\xBF\"", "invalid UTF-8 (byte 0xE0)"},
      {"\"\xF0\x80\x80\x80\"", "invalid UTF-8 (byte 0xF0)"},
      {"\"\xF0\x8F\xBF\xBF\"", "invalid UTF-8 (byte 0xF0)"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 (byte 0xED)"},              // U+D800 encoded in UTF-8
      {"\"\xED\xBF\xBF\"", "invalid UTF-8 (byte 0xED)"},              // U+DFFF
      {"\"\xED\xA0\xBD\xED\xB8\x80\"", "invalid UTF-8 (byte 0xED)"},  // a pair in CESU-8
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 (byte 0xF4)"},          // U+110000
      {"\"\xF5\x80\x80\x80\"", "invalid UTF-8 (byte 0xF5)"},
      {"\"\xFF\"", "invalid UTF-8 (byte 0xFF)"},
      {"\"\x80\"", "invalid UTF-8 (byte 0x80)"},
      {"\"\xE2\x82\"", "invalid UTF-8 (byte 0xE2)"},
      {"\"\xC3", "invalid UTF-8 (byte 0xC3)"},
      {"\xC3\xA9", "unexpected byte 0xC3"},  // text outside a string
      // A repeated name, also when only its escapes differ.
      {R"({"a":1,"a":2})", "the name \"a\" occurs twice"},
      {R"({"a":1,"b":0,"\u0061":2})", "the name \"a\" occurs twice"},
      {R"([{"x":{"Value":1,"Value":1}}])", "the name \"Value\" occurs twice"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(refusal(c.in).find(c.reason), std::string::npos)
        << "input: " << c.in << "\nrefusal: " << refusal(c.in);
  }
}

TEST(JsonReaderTest, NamesTheByteWhereReadingStopped) {
  try {
    parseJson("[1,2,x]");
    FAIL() << "read";
  } catch (const JsonParseError& e) {
    EXPECT_EQ(e.offset(), 5u);
    EXPECT_STREQ(e.what(), "Invalid JSON at byte 5: unexpected 'x'");
  }
  // A repeated name is quoted back in part only.
  const std::string name(1000, 'n');
  const std::string text = "{\"" + name + "\":1,\"" + name + "\":2}";
  EXPECT_NE(refusal(text).find("\"" + std::string(256, 'n') + "...\" occurs twice"),
            std::string::npos);
}

TEST(JsonReaderTest, DepthValuesAndSizeAreBounded) {
  const auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "0";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_EQ(refusal(nested(MAX_JSON_DEPTH, "[", "]")), "");
  EXPECT_EQ(refusal(nested(MAX_JSON_DEPTH, "{\"a\":", "}")), "");
  EXPECT_NE(refusal(nested(MAX_JSON_DEPTH + 1, "[", "]")).find("nested deeper than 32"),
            std::string::npos);
  EXPECT_NE(refusal(nested(MAX_JSON_DEPTH + 1, "{\"a\":", "}")).find("nested deeper than 32"),
            std::string::npos);
  // A megabyte of brackets is refused at the 33rd, without recursing further.
  EXPECT_NE(refusal(std::string(MAX_JSON_BYTES, '[')).find("at byte 32: arrays and objects"),
            std::string::npos);

  // Each value costs a node: their number is capped, the array itself counting as one.
  const auto zeros = [](std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
    return text + "]";
  };
  EXPECT_EQ(refusal(zeros(MAX_JSON_VALUES - 1)), "");
  EXPECT_NE(refusal(zeros(MAX_JSON_VALUES)).find("more than 16384 values"), std::string::npos);

  JsonLimits small;
  small.maxBytes = 10;
  EXPECT_EQ(refusal("\"12345678\"", small), "");
  EXPECT_EQ(refusal("\"123456789\"", small),
            "Invalid JSON at byte 10: the text is larger than 10 bytes");
  EXPECT_EQ(refusal("[[[[" + std::string(MAX_JSON_BYTES, ' ') + "]]]]"),
            "Invalid JSON at byte 1048576: the text is larger than 1048576 bytes");
}

TEST(JsonReaderTest, AHugeNumberIsKeptAsTextAndIsNoInteger) {
  const std::string digits = "9" + std::string(MAX_JSON_BYTES - 10, '0');
  const JsonValue value = parseJson(digits);
  EXPECT_EQ(value.text(), digits);
  EXPECT_EQ(value.int32(), std::nullopt);
}

TEST(JsonReaderTest, TellsA32BitIntegerFromEverythingElse) {
  const struct {
    std::string in;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"7", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967303", std::nullopt},  // 2^32 + 7 must not wrap to 7
      {"99999999999", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
      {"10E0", std::nullopt},
      {"-0.0", std::nullopt},
      {"\"7\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseJson(c.in).int32(), c.value) << c.in;
  }
}

TEST(JsonWriterTest, EscapesControlsQuotesAndLineSeparatorsAndEmitsUtf8) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"\"\\/", R"("\"\\/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x00\x01\x1F\x7F"s, R"("\u0000\u0001\u001f\u007f")"},
      {"상담 😀", "\"상담 😀\""},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       R"("a\u2028b\u2029")"},
      // Bytes that begin no well-formed character become U+FFFD, one each.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string out;
    writeJsonString(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
    EXPECT_EQ(refusal(out), "") << "the writer's own output must read back: " << out;
  }
}

TEST(JsonWriterTest, BuildsRepliesMemberByMember) {
  JsonValue reply = JsonValue::object();
  reply.add("id", JsonValue::integer(-2147483648LL));
  JsonValue& list = reply.add("result", JsonValue::array());
  list.push(JsonValue::boolean(false));
  list.push(JsonValue());
  list.push(JsonValue::string("x"));
  EXPECT_EQ(writeJson(reply), R"({"id":-2147483648,"result":[false,null,"x"]})");
  EXPECT_EQ(reply.find("id")->int32(), -2147483647 - 1);
  EXPECT_EQ(reply.find("ID"), nullptr);  // names are compared exactly
  EXPECT_THROW(reply.asBoolean(), std::logic_error);
  EXPECT_THROW(list.add("x", JsonValue()), std::logic_error);
}

}  // namespace
}  // namespace remoting

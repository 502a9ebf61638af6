#include "remoting/json.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "remoting/utf8.h"

namespace remoting {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte as an error message names it: a printable character in quotes, anything else in hex.
std::string describeByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  constexpr char DIGITS[] = "0123456789ABCDEF";
  return std::string("byte 0x") + DIGITS[byte >> 4] + DIGITS[byte & 0x0F];
}

[[noreturn]] void wrongKind(const char* wanted) {
  throw std::logic_error(std::string("JSON value is not ") + wanted);
}

}  // namespace

JsonParseError::JsonParseError(std::size_t offset, const std::string& what)
    : RemotingError(std::string(JSON_PARSE_ERROR_CLASS),
                    "Invalid JSON at byte " + std::to_string(offset) + ": " + what),
      offset_(offset) {}

// ---- JsonValue ----

JsonValue JsonValue::boolean(bool value) {
  JsonValue v;
  v.kind_ = Kind::Boolean;
  v.boolean_ = value;
  return v;
}

JsonValue JsonValue::integer(std::int64_t value) {
  JsonValue v;
  v.kind_ = Kind::Number;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  v.text_.assign(digits, end);
  return v;
}

JsonValue JsonValue::string(std::string utf8) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.text_ = std::move(utf8);
  return v;
}

JsonValue JsonValue::array(Array items) {
  JsonValue v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::object(Object members) {
  JsonValue v;
  v.kind_ = Kind::Object;
  v.members_ = std::move(members);
  return v;
}

bool JsonValue::asBoolean() const {
  if (kind_ != Kind::Boolean) wrongKind("a Boolean");
  return boolean_;
}

const std::string& JsonValue::text() const {
  if (kind_ != Kind::String && kind_ != Kind::Number) wrongKind("a String or a Number");
  return text_;
}

std::optional<std::int32_t> JsonValue::int32() const {
  if (kind_ != Kind::Number) return std::nullopt;
  std::string_view digits = text_;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  // Ten digits hold every 32-bit value; a fraction or an exponent is not an integer as written.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

const JsonValue::Array& JsonValue::items() const {
  if (kind_ != Kind::Array) wrongKind("an Array");
  return items_;
}

const JsonValue::Object& JsonValue::members() const {
  if (kind_ != Kind::Object) wrongKind("an Object");
  return members_;
}

const JsonValue* JsonValue::find(std::string_view name) const {
  for (const Member& member : members()) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

JsonValue& JsonValue::push(JsonValue value) {
  if (kind_ != Kind::Array) wrongKind("an Array");
  items_.push_back(std::move(value));
  return items_.back();
}

JsonValue& JsonValue::add(std::string name, JsonValue value) {
  if (kind_ != Kind::Object) wrongKind("an Object");
  members_.emplace_back(std::move(name), std::move(value));
  return members_.back().second;
}

// ---- reader ----

class JsonParser {
 public:
  JsonParser(std::string_view text, const JsonLimits& limits) : in_(text), limits_(limits) {}

  JsonValue parseText() {
    if (in_.size() > limits_.maxBytes) {
      throw JsonParseError(limits_.maxBytes, "the text is larger than " +
                                                 std::to_string(limits_.maxBytes) + " bytes");
    }
    if (in_.starts_with(BYTE_ORDER_MARK)) fail("a byte order mark does not belong to JSON");
    JsonValue value = parseValue(0);
    skipBlanks();
    if (pos_ != in_.size()) fail(describeByte(in_[pos_]) + " follows the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw JsonParseError(pos_, what); }
  [[noreturn]] void failAt(std::size_t offset, const std::string& what) const {
    throw JsonParseError(offset, what);
  }

  bool atEnd() const { return pos_ >= in_.size(); }
  char peek() const { return atEnd() ? '\0' : in_[pos_]; }
  void skipBlanks() {
    while (!atEnd() && isBlank(in_[pos_])) ++pos_;
  }

  // `depth` is the number of arrays and objects around the value.
  JsonValue parseValue(std::size_t depth) {
    skipBlanks();
    if (atEnd()) fail("the text ends where a value should begin");
    if (++values_ > limits_.maxValues) {
      fail("more than " + std::to_string(limits_.maxValues) + " values");
    }
    const char c = in_[pos_];
    if (c == '{' || c == '[') {
      if (depth + 1 > limits_.maxDepth) {
        fail("arrays and objects nested deeper than " + std::to_string(limits_.maxDepth));
      }
      return c == '{' ? parseObject(depth + 1) : parseArray(depth + 1);
    }
    if (c == '"') return JsonValue::string(parseString());
    if (c == '-' || isDigit(c)) return parseNumber();
    if (c == 't') return literal("true", JsonValue::boolean(true));
    if (c == 'f') return literal("false", JsonValue::boolean(false));
    if (c == 'n') return literal("null", JsonValue());
    fail("unexpected " + describeByte(c));
  }

  JsonValue literal(std::string_view word, JsonValue value) {
    if (in_.substr(pos_, word.size()) != word) fail("unexpected " + describeByte(in_[pos_]));
    pos_ += word.size();
    return value;
  }

  JsonValue parseArray(std::size_t depth) {
    ++pos_;  // '['
    JsonValue array = JsonValue::array();
    skipBlanks();
    if (peek() == ']') {
      ++pos_;
      return array;
    }
    for (;;) {
      array.items_.push_back(parseValue(depth));
      skipBlanks();
      if (atEnd()) fail("the text ends inside an array");
      const char c = in_[pos_++];
      if (c == ']') return array;
      if (c != ',') failAt(pos_ - 1, "',' or ']' must follow an element, not " + describeByte(c));
    }
  }

  JsonValue parseObject(std::size_t depth) {
    const std::size_t start = pos_;
    ++pos_;  // '{'
    JsonValue object = JsonValue::object();
    skipBlanks();
    if (peek() == '}') {
      ++pos_;
      return object;
    }
    for (;;) {
      skipBlanks();
      if (atEnd()) fail("the text ends inside an object");
      if (in_[pos_] != '"') fail("a member must begin with its name in quotes");
      std::string name = parseString();
      skipBlanks();
      if (peek() != ':') fail("':' must follow the name of a member");
      ++pos_;
      object.members_.emplace_back(std::move(name), parseValue(depth));
      skipBlanks();
      if (atEnd()) fail("the text ends inside an object");
      const char c = in_[pos_++];
      if (c == '}') break;
      if (c != ',') failAt(pos_ - 1, "',' or '}' must follow a member, not " + describeByte(c));
    }
    refuseRepeatedNames(object, start);
    return object;
  }

  void refuseRepeatedNames(const JsonValue& object, std::size_t start) const {
    if (object.members_.size() < 2) return;
    std::vector<std::string_view> names;
    names.reserve(object.members_.size());
    for (const auto& member : object.members_) names.push_back(member.first);
    std::sort(names.begin(), names.end());
    const auto repeat = std::adjacent_find(names.begin(), names.end());
    if (repeat != names.end()) {
      failAt(start, "the name \"" + echoed(*repeat) + "\" occurs twice in one object");
    }
  }

  std::string parseString() {
    ++pos_;  // '"'
    std::string out;
    for (;;) {
      if (atEnd()) fail("the text ends inside a string");
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        parseEscape(out);
      } else if (c < 0x20) {
        fail("a control character (" + describeByte(static_cast<char>(c)) +
             ") must be escaped in a string");
      } else if (c < 0x80) {
        const std::size_t run = pos_++;  // this byte at least: every turn moves on
        while (!atEnd()) {
          const auto b = static_cast<unsigned char>(in_[pos_]);
          if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
          ++pos_;
        }
        out.append(in_.substr(run, pos_ - run));
      } else {
        const std::size_t length = utf8CharLength(in_.substr(pos_));
        if (length == 0) fail("invalid UTF-8 (" + describeByte(static_cast<char>(c)) + ")");
        out.append(in_.substr(pos_, length));
        pos_ += length;
      }
    }
  }

  void parseEscape(std::string& out) {
    const std::size_t start = pos_;
    ++pos_;  // '\'
    if (atEnd()) fail("the text ends inside an escape");
    const char c = in_[pos_++];
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: failAt(start, "\\" + std::string(1, c) + " is not an escape");
    }
    std::uint32_t unit = hex4(start);
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      failAt(start, "a low surrogate escape without a high one");
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A character beyond U+FFFF: the low half must follow at once.
      if (in_.substr(pos_, 2) != "\\u") failAt(start, "a high surrogate escape without a low one");
      const std::size_t lowStart = pos_;
      pos_ += 2;
      const std::uint32_t low = hex4(lowStart);
      if (low < 0xDC00 || low > 0xDFFF) failAt(start, "a high surrogate escape without a low one");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, unit);
  }

  std::uint32_t hex4(std::size_t escapeStart) {
    if (in_.size() - pos_ < 4) failAt(escapeStart, "\\u must be followed by four hex digits");
    std::uint32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = hexValue(in_[pos_ + k]);
      if (digit < 0) failAt(escapeStart, "\\u must be followed by four hex digits");
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    pos_ += 4;
    return unit;
  }

  JsonValue parseNumber() {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (!isDigit(peek())) fail("a digit must follow '-'");
    if (in_[pos_] == '0') {
      ++pos_;
      if (isDigit(peek())) fail("a number may not begin with 0 and more digits");
    } else {
      while (isDigit(peek())) ++pos_;
    }
    if (peek() == '.') {
      ++pos_;
      if (!isDigit(peek())) fail("digits must follow the decimal point");
      while (isDigit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!isDigit(peek())) fail("digits must follow the exponent's 'e'");
      while (isDigit(peek())) ++pos_;
    }
    JsonValue number;
    number.kind_ = JsonValue::Kind::Number;
    number.text_.assign(in_.substr(start, pos_ - start));
    return number;
  }

  std::string_view in_;
  const JsonLimits& limits_;
  std::size_t pos_ = 0;
  std::size_t values_ = 0;
};

JsonValue parseJson(std::string_view text, const JsonLimits& limits) {
  return JsonParser(text, limits).parseText();
}

// ---- writer ----

void writeJsonString(std::string& out, std::string_view utf8) {
  constexpr char DIGITS[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      const std::size_t run = i++;  // this byte at least: every turn moves on
      while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') break;
        ++i;
      }
      out.append(utf8.substr(run, i - run));
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:  // the other control characters and DEL
          out += "\\u00";
          out += DIGITS[c >> 4];
          out += DIGITS[c & 0x0F];
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8CharLength(utf8.substr(i));
    if (length == 0) {
      out += UTF8_REPLACEMENT;
      ++i;
      continue;
    }
    const std::string_view character = utf8.substr(i, length);
    if (character == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (character == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += character;
    }
    i += length;
  }
  out += '"';
}

void writeJson(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null: out += "null"; return;
    case JsonValue::Kind::Boolean: out += value.asBoolean() ? "true" : "false"; return;
    case JsonValue::Kind::Number: out += value.text(); return;
    case JsonValue::Kind::String: writeJsonString(out, value.text()); return;
    case JsonValue::Kind::Array: {
      out += '[';
      bool first = true;
      for (const JsonValue& item : value.items()) {
        if (!first) out += ',';
        first = false;
        writeJson(out, item);
      }
      out += ']';
      return;
    }
    case JsonValue::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.members()) {
        if (!first) out += ',';
        first = false;
        writeJsonString(out, name);
        out += ':';
        writeJson(out, member);
      }
      out += '}';
      return;
    }
  }
}

std::string writeJson(const JsonValue& value) {
  std::string out;
  writeJson(out, value);
  return out;
}

}  // namespace remoting

// JSON text (RFC 8259): a strict reader and a writer, for the JSON road at `json`.
//
// What the reader accepts, byte by byte:
//   - one value, with blanks (space, tab, LF, CR) around it and nothing else; no byte order mark
//   - literals `true`, `false`, `null` as written; numbers `-? (0 | [1-9][0-9]*) (.[0-9]+)?
//     ([eE][+-]?[0-9]+)?`, kept as the text they were written in (never rounded through a
//     double), so that an integer is told from anything else exactly
//   - strings of UTF-8 that is well formed: no overlong form, no code point above U+10FFFF, no
//     surrogate (U+D800..U+DFFF) encoded in UTF-8, no raw control character below U+0020; the
//     escapes \" \\ \/ \b \f \n \r \t and \uXXXX, where a high surrogate escape must be followed
//     at once by a low one and the two are joined into one character; a lone surrogate is refused
//   - objects whose names are unique after their escapes are decoded: a repeated name is refused,
//     for a reader that took the first and one that took the last would act on different calls
//
// The bytes come from a socket, so the reader is bounded in everything it does (JsonLimits): the
// text's size, the nesting depth (the reader recurses once per level, so this bounds its stack),
// and the number of values (each costs a node, so this bounds what it allocates beyond the
// text's own size). Its time is linear in the text but for the names of each object, which are
// sorted once to find a repeat. Anything it refuses raises JsonParseError and nothing of the text
// is used.
//
// The writer emits UTF-8: it escapes `"`, `\`, every control character and DEL, and U+2028 and
// U+2029 (which older JavaScript takes for line ends); any byte of a text that does not begin a
// well-formed UTF-8 character becomes U+FFFD, so what it writes is always valid JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remoting/errors.h"

namespace remoting {

inline constexpr std::size_t MAX_JSON_BYTES = 1024 * 1024;  // the server's cap on a body
inline constexpr std::size_t MAX_JSON_DEPTH = 32;           // arrays and objects, one in another
inline constexpr std::size_t MAX_JSON_VALUES = 16384;       // values of every kind in one text

struct JsonLimits {
  std::size_t maxBytes = MAX_JSON_BYTES;
  std::size_t maxDepth = MAX_JSON_DEPTH;  // arrays and objects nested: `[[1]]` is 2 deep
  std::size_t maxValues = MAX_JSON_VALUES;
};

inline constexpr std::string_view JSON_PARSE_ERROR_CLASS = "EJsonParse";

class JsonParseError : public RemotingError {
 public:
  JsonParseError(std::size_t offset, const std::string& what);
  std::size_t offset() const noexcept { return offset_; }  // the byte where reading stopped

 private:
  std::size_t offset_;
};
// "Invalid JSON at byte N: <what>". Its text never quotes more than MAX_ECHOED_BYTES of the
// input.

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  using Object = std::vector<Member>;  // in the order written

  JsonValue() = default;  // null
  static JsonValue boolean(bool value);
  static JsonValue integer(std::int64_t value);
  static JsonValue string(std::string utf8);
  static JsonValue array(Array items = {});
  static JsonValue object(Object members = {});

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }

  // The accessors of one kind raise std::logic_error on a value of another kind.
  bool asBoolean() const;
  const std::string& text() const;  // a String's text (UTF-8), or a Number as it was written
  // A Number written as an integer (no fraction, no exponent) within the 32-bit signed range;
  // nullopt for anything else, including 1.0, 1e2 and 2147483648.
  std::optional<std::int32_t> int32() const;
  const Array& items() const;
  const Object& members() const;
  const JsonValue* find(std::string_view name) const;  // an Object's member, or nullptr

  // Building a reply: appends to an Array or an Object.
  JsonValue& push(JsonValue value);
  JsonValue& add(std::string name, JsonValue value);

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  std::string text_;  // String: the text; Number: the number as written
  Array items_;
  Object members_;
};
// A value owns everything in it. Values the reader makes are at most JsonLimits::maxDepth deep,
// so destroying or writing one never recurses beyond that.

// Reads one JSON text; raises JsonParseError for anything that is not one within `limits`.
JsonValue parseJson(std::string_view text, const JsonLimits& limits = {});

// The value as compact JSON text (no blanks), members in their order.
std::string writeJson(const JsonValue& value);
void writeJson(std::string& out, const JsonValue& value);
// A text as a JSON string, quotes included.
void writeJsonString(std::string& out, std::string_view utf8);

}  // namespace remoting

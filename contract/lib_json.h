// The Lib library on the JSON road: the JSON form of its types and the PBX service's thirty
// operations as JSON-RPC methods, made from contract/lib.def like the binary invoker.
//
// The JSON form of each library type:
//   Integer      a JSON integer from -2147483648 to 2147483647, written without fraction or
//                exponent (1.0 and 1e2 are refused, as is 2147483648)
//   Boolean      true or false
//   AnsiString   a JSON string, the program's own Unicode text as it is: no code page on this
//                road, so any script travels (the binary road converts with the ANSI code page
//                at its codec, remoting/message_codec.h, and TPBX only ever sees UTF-8)
//   DateTime     local time as the text "YYYY-MM-DDTHH:MM:SS.mmm" (remoting/oledate_text.h)
//   TItems, TUsers  an array of objects, each with the structure's fields by name in
//                declaration order; an empty slot is null,
//                a missing list goes out empty
//
// A method takes its parameters by their declared names in exact case (an object) or in
// declared order (an array); an operation without parameters also takes none at all. Every
// parameter is checked before the operation is called: a missing one, an unknown one, one too
// many or one of the wrong type raises JsonRpcError (-32602) and nothing is performed.
#pragma once

#include <optional>
#include <string_view>

#include "contract/Lib_Intf.h"
#include "remoting/json.h"

namespace Lib {

template <class T>
struct JsonForm;
template <>
struct JsonForm<Integer> {
  static constexpr std::string_view DESCRIPTION =
      "an Integer (a JSON integer from -2147483648 to 2147483647)";
  static std::optional<Integer> read(const remoting::JsonValue& value) { return value.int32(); }
  static remoting::JsonValue write(Integer value) { return remoting::JsonValue::integer(value); }
};
template <>
struct JsonForm<Boolean> {
  static constexpr std::string_view DESCRIPTION = "a Boolean (true or false)";
  static std::optional<Boolean> read(const remoting::JsonValue& value);
  static remoting::JsonValue write(Boolean value) { return remoting::JsonValue::boolean(value); }
};
template <>
struct JsonForm<AnsiString> {
  static constexpr std::string_view DESCRIPTION = "an AnsiString (a JSON string)";
  static std::optional<AnsiString> read(const remoting::JsonValue& value);
  static remoting::JsonValue write(const AnsiString& value) {
    return remoting::JsonValue::string(value);
  }
};
template <>
struct JsonForm<DateTime> {
  static constexpr std::string_view DESCRIPTION =
      "a DateTime (local time as \"YYYY-MM-DDTHH:MM:SS.mmm\")";
  static std::optional<DateTime> read(const remoting::JsonValue& value);
  // Raises RemotingError (EConvertError) for a date outside the years 0100..9999.
  static remoting::JsonValue write(DateTime value);
};
template <>
struct JsonForm<TItems> {
  static remoting::JsonValue write(const std::unique_ptr<TItems>& items);
};
template <>
struct JsonForm<TUsers> {
  static remoting::JsonValue write(const std::unique_ptr<TUsers>& users);
};

inline constexpr std::string_view CONVERT_ERROR_CLASS = "EConvertError";

// One structure as a JSON object, its fields by name in declaration order; also the `data` of
// an event on the events stream.
remoting::JsonValue itemToJson(const TItem& item);
remoting::JsonValue userToJson(const TUser& user);

// Performs the operation `method` (its exact name) on `service` with `params` (an object, an
// array, or nullptr for none) and returns its result in JSON form (null for an operation without
// one). An unknown method raises JsonRpcError -32601, parameters it cannot take -32602, both
// before the service is called; what the operation raises passes through unchanged.
remoting::JsonValue invokeJson(IPBX& service, std::string_view method,
                               const remoting::JsonValue* params);

// Whether the operation `method` (its exact name) has a result type; false
// for an operation without one and for an unknown name.
bool hasResult(std::string_view method);

}  // namespace Lib

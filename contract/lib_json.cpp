#include "contract/lib_json.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#include "contract/Lib_Invk.h"
#include "remoting/json_rpc.h"
#include "remoting/oledate_text.h"

namespace Lib {

using remoting::JsonRpcError;
using remoting::JsonValue;

// ---- the JSON form of the library's types ----

std::optional<Boolean> JsonForm<Boolean>::read(const JsonValue& value) {
  if (value.kind() != JsonValue::Kind::Boolean) return std::nullopt;
  return value.asBoolean();
}

std::optional<AnsiString> JsonForm<AnsiString>::read(const JsonValue& value) {
  // The reader has checked the UTF-8 and joined the surrogate escapes: the text is the UTF-8
  // that TPBX takes on either road.
  if (value.kind() != JsonValue::Kind::String) return std::nullopt;
  return value.text();
}

std::optional<DateTime> JsonForm<DateTime>::read(const JsonValue& value) {
  if (value.kind() != JsonValue::Kind::String) return std::nullopt;
  return remoting::oleDateFromText(value.text());
}

JsonValue JsonForm<DateTime>::write(DateTime value) {
  std::optional<std::string> text = remoting::oleDateText(value);
  if (!text) {
    char number[40];
    std::snprintf(number, sizeof number, "%g", value);
    throw remoting::RemotingError(
        std::string(CONVERT_ERROR_CLASS),
        "The date-time " + std::string(number) + " lies outside the years 0100 to 9999");
  }
  return JsonValue::string(std::move(*text));
}

namespace {

template <class A, class ToJson>
JsonValue arrayToJson(const A* array, ToJson toJson) {
  JsonValue out = JsonValue::array();
  if (!array) return out;
  for (const auto& element : *array) out.push(element ? toJson(*element) : JsonValue());
  return out;
}

}  // namespace

JsonValue JsonForm<TItems>::write(const std::unique_ptr<TItems>& items) {
  return arrayToJson(items.get(), itemToJson);
}

JsonValue JsonForm<TUsers>::write(const std::unique_ptr<TUsers>& users) {
  return arrayToJson(users.get(), userToJson);
}

// The invoker that the "PBX" class factory makes serves the JSON road on the same service object.
JsonValue TPBX_Invoker::invokeJson(std::string_view method, const JsonValue* params) {
  return Lib::invokeJson(*service_, method, params);
}

bool TPBX_Invoker::hasResult(std::string_view method) const { return Lib::hasResult(method); }

}  // namespace Lib

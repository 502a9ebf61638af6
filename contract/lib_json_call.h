// What the generated JSON operations (contract/lib_json_operations.cpp, made from lib.def) share:
// the parameters of one call, checked against the operation's declared names, and its result in
// JSON form.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "contract/lib_json.h"
#include "remoting/errors.h"
#include "remoting/json_rpc.h"

namespace Lib {
namespace json_call {

using remoting::JsonRpcError;
using remoting::JsonValue;

inline JsonRpcError paramsError(const std::string& message) {
  return JsonRpcError(remoting::JSON_RPC_INVALID_PARAMS, remoting::JSON_PARAMS_ERROR_CLASS,
                      message);
}

// The parameters of one call, checked against the operation's declared names as a whole before
// any is taken, then taken one by one in declaration order, each checked for its type.
class JsonParameters {
 public:
  JsonParameters(std::string_view operation, std::initializer_list<std::string_view> names,
                 const JsonValue* params)
      : operation_(operation), params_(params) {
    const std::string declared = declaredNames(names);
    if (params_ && params_->kind() == JsonValue::Kind::Array) {
      if (params_->items().size() != names.size()) {
        throw paramsError(quoted(operation_) + " takes " + std::to_string(names.size()) +
                          " parameter" + (names.size() == 1 ? "" : "s") + declared + ", not " +
                          std::to_string(params_->items().size()));
      }
      return;
    }
    // By name: every name given must be declared, and every declared name given. (The reader
    // has already refused a name given twice.)
    if (params_) {
      for (const auto& [name, value] : params_->members()) {
        if (!contains(names, name)) {
          throw paramsError("Unknown parameter " + quoted(name) + " of " + quoted(operation_) +
                            declared);
        }
      }
    }
    for (const std::string_view name : names) {
      if (!params_ || !params_->find(name)) {
        throw paramsError("Missing parameter " + quoted(name) + " of " + quoted(operation_) +
                          declared);
      }
    }
  }

  template <class T>
  Out<T> take(std::string_view name) {
    const JsonValue& value = params_->kind() == JsonValue::Kind::Array
                                 ? params_->items()[position_++]
                                 : *params_->find(name);
    std::optional<T> taken = JsonForm<T>::read(value);
    if (!taken) {
      throw paramsError("Parameter " + quoted(name) + " of " + quoted(operation_) + " must be " +
                        std::string(JsonForm<T>::DESCRIPTION));
    }
    return std::move(*taken);
  }

 private:
  static std::string quoted(std::string_view name) { return "\"" + remoting::echoed(name) + "\""; }
  static bool contains(std::initializer_list<std::string_view> names, std::string_view name) {
    for (const std::string_view declared : names) {
      if (declared == name) return true;
    }
    return false;
  }
  // " (A, B)", or " (none)": appended to each refusal, so that the page sees what to send.
  static std::string declaredNames(std::initializer_list<std::string_view> names) {
    std::string text = " (";
    for (const std::string_view name : names) {
      if (text.size() > 2) text += ", ";
      text.append(name);
    }
    return text.size() > 2 ? text + ")" : " (none)";
  }

  std::string_view operation_;
  const JsonValue* params_;
  std::size_t position_ = 0;
};

template <class R, class Perform>
JsonValue jsonResult(Perform perform) {
  if constexpr (std::is_void_v<R>) {
    perform();
    return JsonValue();
  } else {
    return JsonForm<R>::write(perform());
  }
}

}  // namespace json_call
}  // namespace Lib

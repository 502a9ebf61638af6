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
    throw remoting::RemotingError(std::string(CONVERT_ERROR_CLASS),
                                  "The date-time " + std::string(number) +
                                      " lies outside the years 0100 to 9999");
  }
  return JsonValue::string(std::move(*text));
}

#define LIB_JSON_FIELD(type, name) object.add(#name, JsonForm<type>::write(structure.name()));

JsonValue itemToJson(const TItem& structure) {
  JsonValue object = JsonValue::object();
  LIB_TITEM_FIELDS(LIB_JSON_FIELD)
  return object;
}

JsonValue userToJson(const TUser& structure) {
  JsonValue object = JsonValue::object();
  LIB_TUSER_FIELDS(LIB_JSON_FIELD)
  return object;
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

// ---- the operations ----

namespace {

JsonRpcError paramsError(const std::string& message) {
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
  static std::string quoted(std::string_view name) {
    return "\"" + remoting::echoed(name) + "\"";
  }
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

// Parameters are taken into locals first, one statement each, in declaration order, so that an
// array's elements are taken in the order they were sent; only then is the operation called.
#define LIB_JSON_NAME(type, name) #name
#define LIB_JSON_TAKE_PARAMETER(type, name) const Out<type> name = args.take<type>(#name);
#define LIB_JSON_ARGUMENT(type, name) name
#define LIB_JSON_INVOKE(operation, result, documentation, ...)                                \
  JsonValue invokeJson_##operation(IPBX& service, const JsonValue* params) {                 \
    JsonParameters args(#operation, {RD_PP_LIST(LIB_JSON_NAME, __VA_ARGS__)}, params);       \
    RD_PP_EACH(LIB_JSON_TAKE_PARAMETER, __VA_ARGS__)                                          \
    return jsonResult<result>(                                                                \
        [&] { return service.operation(RD_PP_LIST(LIB_JSON_ARGUMENT, __VA_ARGS__)); });       \
  }
LIB_PBX_OPERATIONS(LIB_JSON_INVOKE)

struct JsonOperation {
  std::string_view name;
  JsonValue (*invoke)(IPBX&, const JsonValue*);
  bool hasResult;
};
#define LIB_JSON_ENTRY(operation, result, ...) \
  {#operation, &invokeJson_##operation, !std::is_void_v<result>},
constexpr JsonOperation JSON_OPERATIONS[] = {LIB_PBX_OPERATIONS(LIB_JSON_ENTRY)};

const JsonOperation* findOperation(std::string_view method) {
  for (const JsonOperation& operation : JSON_OPERATIONS) {
    if (operation.name == method) return &operation;
  }
  return nullptr;
}

}  // namespace

JsonValue invokeJson(IPBX& service, std::string_view method, const JsonValue* params) {
  if (const JsonOperation* operation = findOperation(method)) {
    return operation->invoke(service, params);
  }
  throw remoting::unknownMethodError(method, PBX_SERVICE_NAME);
}

bool hasResult(std::string_view method) {
  const JsonOperation* operation = findOperation(method);
  return operation && operation->hasResult;
}

// The invoker that the "PBX" class factory makes serves the JSON road on the same service object.
JsonValue TPBX_Invoker::invokeJson(std::string_view method, const JsonValue* params) {
  return Lib::invokeJson(*service_, method, params);
}

bool TPBX_Invoker::hasResult(std::string_view method) const { return Lib::hasResult(method); }

}  // namespace Lib

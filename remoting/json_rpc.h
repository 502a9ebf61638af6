// JSON-RPC 2.0 on the JSON road: its error codes, the class names its errors carry in
// `data.class`, and the error that an invoker raises for a call it cannot perform.
#pragma once

#include <string>
#include <string_view>

#include "remoting/errors.h"
#include "remoting/json.h"

namespace remoting {

// The codes of an error reply, and when each is sent.
inline constexpr int JSON_RPC_PARSE_ERROR = -32700;       // the body is not JSON (or not UTF-8)
inline constexpr int JSON_RPC_INVALID_REQUEST = -32600;   // not a request object, a batch, or a
                                                          // notification of one with a result
inline constexpr int JSON_RPC_METHOD_NOT_FOUND = -32601;  // no such operation
inline constexpr int JSON_RPC_INVALID_PARAMS = -32602;    // parameters missing, unknown, mistyped
inline constexpr int JSON_RPC_OPERATION_FAILED = -32000;  // the operation raised an error

// `data.class` of the first four; an operation's failure carries its own error's class, as the
// binary road's exception reply names it (GENERIC_ERROR_CLASS for a plain std::exception). The
// parse error's is JSON_PARSE_ERROR_CLASS (remoting/json.h).
inline constexpr std::string_view JSON_REQUEST_ERROR_CLASS = "EJsonRequest";
inline constexpr std::string_view JSON_METHOD_ERROR_CLASS = "EJsonMethod";
inline constexpr std::string_view JSON_PARAMS_ERROR_CLASS = "EJsonParams";

inline constexpr std::string_view JSON_RPC_VERSION = "2.0";

class JsonRpcError : public RemotingError {
 public:
  JsonRpcError(int code, std::string_view className, const std::string& message)
      : RemotingError(std::string(className), message), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};
// Raised by an invoker before it performs anything: an unknown method (METHOD_NOT_FOUND) or
// parameters it cannot take (INVALID_PARAMS). Whatever the operation itself raises is its
// failure and goes out as OPERATION_FAILED with its own class.

inline JsonRpcError unknownMethodError(std::string_view method, std::string_view serviceName) {
  return JsonRpcError(
      JSON_RPC_METHOD_NOT_FOUND, JSON_METHOD_ERROR_CLASS,
      "Unknown method \"" + echoed(method) + "\" of service \"" + std::string(serviceName) + "\"");
}
// The binary road's text for the same fault, the client's name quoted in part.

}  // namespace remoting

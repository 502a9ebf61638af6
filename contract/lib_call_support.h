// What the generated proxy, invoker and event writer share (contract/Lib_Intf.cpp and
// Lib_Invk.cpp, made from lib.def): reading an operation's result from its reply, answering a
// request with one, and the head of an event message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "contract/lib_array.h"
#include "contract/lib_identity.h"
#include "remoting/errors.h"
#include "remoting/message_codec.h"

namespace Lib {

// The result of an operation, read from its reply; an operation without one reads nothing.
template <class R>
Out<R> resultOf(std::optional<remoting::MessageReader> reply, std::string_view operation) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    if (!reply) {
      throw remoting::RemotingError(
          std::string(remoting::MESSAGE_ERROR_CLASS),
          "The reply of \"" + std::string(operation) + "\" carries no result");
    }
    return WireValue<R>::read(*reply, "Result");
  }
}

// Performs one operation and answers "<Op>Response" with its result; an operation without a
// result answers the empty reply. The result is freed here, once written.
template <class R, class Perform>
std::string respond(const remoting::MessageReader& request, std::string_view operation,
                    Perform perform) {
  if constexpr (std::is_void_v<R>) {
    perform();
    return {};
  } else {
    const Out<R> result = perform();
    auto reply = remoting::MessageWriter::call(request.clientId(), PBX_SERVICE_NAME,
                                               std::string(operation) + "Response");
    WireValue<R>::write(reply, "Result", result);
    return std::move(reply).take();
  }
}

inline remoting::MessageWriter eventMessage(const remoting::ClientId& clientId,
                                            std::string_view eventName) {
  return remoting::MessageWriter::call(clientId, EVN_SINK_NAME, eventName);
}

}  // namespace Lib

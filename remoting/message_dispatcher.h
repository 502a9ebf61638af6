// The "Message" dispatcher: performs one binary-message request and answers its reply.
//
// It reads the header and the interface and message names, makes an invoker (and with it a new
// service object) through the registry's class factory for that interface, and invokes it. Any
// failure becomes an exception reply with status 500, so nothing a request sends escapes as a
// C++ exception.
#pragma once

#include <string_view>

#include "remoting/http_server.h"
#include "remoting/registry.h"

namespace remoting {

inline constexpr std::string_view MESSAGE_DISPATCHER_NAME = "Message";
inline constexpr std::string_view MESSAGE_DISPATCHER_PATH = "Bin";

class MessageDispatcher : public HttpDispatcher {
 public:
  explicit MessageDispatcher(const Registry& registry) : registry_(registry) {}

  // {200, reply}, or {200, ""} for an operation without a result. On failure {500, exception
  // reply}: the class name of a RemotingError, or "Exception" for another std::exception, and
  // the client id of the request when its header could be read (else all zero).
  DispatchResult dispatch(std::string_view body) override;

 private:
  const Registry& registry_;
};

}  // namespace remoting

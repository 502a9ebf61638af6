// The JSON road's dispatcher: performs one JSON-RPC 2.0 request and answers its reply.
//
// A request is one object in UTF-8, read strictly (remoting/json.h):
//
//   {"jsonrpc": "2.0", "id": 7, "method": "Dial", "params": {"Value": "3006"}}
//
// with exactly these members: "jsonrpc" the text "2.0"; "method" a text, the operation's name
// in its exact case; "params" absent, an object (by the parameters' names) or an array (in their
// order); "id" a number or a text, echoed as it was written, or absent for a notification. Any
// other member, or one of another type, makes the request invalid. The dispatcher makes an
// invoker, and with it a new service object, through the registry's class factory of its service
// (the very factory the binary road's dispatcher uses) and hands it the method and parameters
// (Invoker::invokeJson).
//
// Replies (status, body):
//   200 {"jsonrpc":"2.0","id":7,"result":R}     R the operation's value, null for none
//   200 {"jsonrpc":"2.0","id":7,"error":{"code":C,"message":M,"data":{"class":K}}}
//   204 and no body                              for a notification, whatever became of it: a
//                                                notification is never answered, not even with
//                                                an error (JSON-RPC 2.0), but for the one below
// The codes and classes are those of remoting/json_rpc.h. A body that is not JSON (-32700) or
// not a request object (-32600, a batch included) is answered with "id": null, since its id
// cannot be relied on, and also when it had no id, since it is not a notification either. An
// invalid request whose id could be read echoes that id. A notification of an operation that
// has a result (Invoker::hasResult) is invalid too, answered -32600 with "id": null: what it
// performed would be lost with the result that nobody receives, as Events' items would be.
// Nothing is performed for any of these, nor for an unknown method (-32601) or parameters the
// operation cannot take (-32602). An error the operation raises is -32000 with the class that
// the binary road's exception reply names: a RemotingError's class, "Exception" for any other
// std::exception.
//
// The server serves this at JSON_DISPATCHER_PATH and sends its replies as JSON (the 204 without
// a body; the browser road's gate, remoting/browser_gate.h, names the media types). Nothing a
// request sends escapes as a C++ exception.
//
// Threads: stateless; dispatch() may run on many connection threads at once (the registry is
// safe for that).
#pragma once

#include <string>
#include <string_view>

#include "remoting/http_server.h"
#include "remoting/json.h"
#include "remoting/registry.h"

namespace remoting {

inline constexpr std::string_view JSON_DISPATCHER_PATH = "Json";

class JsonDispatcher : public HttpDispatcher {
 public:
  // Serves the service that `registry` makes under `serviceName` ("PBX"). The registry must
  // outlive the dispatcher.
  JsonDispatcher(const Registry& registry, std::string serviceName, JsonLimits limits = {})
      : registry_(registry), serviceName_(std::move(serviceName)), limits_(limits) {}

  DispatchResult dispatch(std::string_view body) override;

 private:
  DispatchResult perform(std::string_view body) const;

  const Registry& registry_;
  std::string serviceName_;
  JsonLimits limits_;
};

}  // namespace remoting

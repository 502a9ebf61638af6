// The server side of a service: invokers, class factories and the registrations a program makes
// at start.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "remoting/json.h"
#include "remoting/message_codec.h"

namespace remoting {

class Invoker {
 public:
  virtual ~Invoker() = default;
  // Reads the parameters of `method` from `request` (positioned after the two names), performs
  // the operation on the service object and returns the whole reply message, or an empty string
  // for an operation without a result. An unknown method raises RemotingError.
  virtual std::string invoke(std::string_view method, MessageReader& request) = 0;

  // The same service on the JSON road (remoting/json_dispatcher.h): performs `method` with
  // `params` (an object by the parameters' names, an array in their order, or nullptr when the
  // request had none) and returns the result as JSON, null for an operation without one. An
  // unknown method or parameters it cannot take raise JsonRpcError before anything is performed.
  // An invoker that does not serve this road refuses every method as unknown.
  virtual JsonValue invokeJson(std::string_view method, const JsonValue* params);
  // Whether `method` answers a result; false for one it does not know. A notification of such an
  // operation is refused unperformed: its result, Events' items say, would reach nobody.
  virtual bool hasResult(std::string_view method) const;
};
// One invoker wraps one service object, made for one call and released after it, whichever road
// the call came by: both dispatchers make it through the same class factory.

using ClassFactory = std::function<std::unique_ptr<Invoker>()>;

class Registry {
 public:
  // What a deliverable registers, in the order it registers them: structure and array types by
  // namespace, client proxies by interface id, event invokers and writers, class factories.
  void registerType(std::string_view nameSpace, std::string_view typeName);
  void registerProxy(std::string_view interfaceId, std::string_view proxyName);
  void registerEventInvoker(std::string_view sinkName, std::string_view invokerName);
  void registerEventWriter(std::string_view interfaceId, std::string_view writerName);
  void registerClassFactory(std::string_view serviceName, ClassFactory factory);
  // At the end: removes every registration, the last first, and returns them in that order.
  std::vector<std::string> unregisterAll();

  // An invoker with a new service object, or nullptr when no factory has that name.
  std::unique_ptr<Invoker> createInvoker(std::string_view serviceName) const;

  std::vector<std::string> entries() const;  // e.g. "type Lib.TItem", "factory PBX", in order

 private:
  struct Factory {
    std::string name;
    ClassFactory make;
  };
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
  std::vector<Factory> factories_;
};
// Made by the program entry and handed to whoever needs it; there is no global registry.

}  // namespace remoting

// The server side of the Lib library: the PBX invoker and the Evn writer.
#pragma once

#include <functional>
#include <memory>

#include "contract/Lib_Intf.h"
#include "remoting/registry.h"

namespace Lib {

class TPBX_Invoker : public remoting::Invoker {
 public:
  explicit TPBX_Invoker(std::unique_ptr<IPBX> service) : service_(std::move(service)) {}
  // Checks the roles (the service declares none: every caller passes), reads the parameters in
  // declaration order, refuses a request with bytes left after them, calls the operation and
  // writes "<Op>Response" with its result; an operation without a result answers the empty
  // reply.
  std::string invoke(std::string_view method, remoting::MessageReader& request) override;
  // The same operations on the JSON road, on the same service object: Lib::invokeJson
  // (contract/lib_json.h, which defines this too).
  remoting::JsonValue invokeJson(std::string_view method,
                                 const remoting::JsonValue* params) override;
  bool hasResult(std::string_view method) const override;  // Lib::hasResult

  // One per operation of LIB_PBX_OPERATIONS (Invoke_Sum to Invoke_IsEvent): reads its
  // parameters, calls the service, returns the reply (or "" for an operation without a result).
#define LIB_DECLARE_INVOKE(operation, ...) \
  std::string Invoke_##operation(remoting::MessageReader& request);
  LIB_PBX_OPERATIONS(LIB_DECLARE_INVOKE)

 private:
  std::unique_ptr<IPBX> service_;
};

class TEvn_Writer : public IEvn {
 public:
  // Composes one event message per call and hands it to `store`; nothing in the system calls it.
  using Store = std::function<void(std::string message)>;
  TEvn_Writer(const remoting::ClientId& clientId, Store store)
      : clientId_(clientId), store_(std::move(store)) {}
#define LIB_OVERRIDE_EVN_EVENT(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  void event(RD_PP_LIST_NAMES(LIB_EVENT_PARAMETER, __VA_ARGS__)) override;
  LIB_TELEPHONY_EVENTS(LIB_OVERRIDE_EVN_EVENT)

 private:
  remoting::ClientId clientId_;
  Store store_;
};

// Server-side registrations, in the library's order: the client ones, then TEvn_Writer under
// IEVN_ID and, last, the class factory "PBX", which makes one service object per call.
void registerLibServer(remoting::Registry& registry,
                       std::function<std::unique_ptr<IPBX>()> makeService);

}  // namespace Lib

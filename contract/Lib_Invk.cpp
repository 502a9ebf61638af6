#include "contract/Lib_Invk.h"

#include <type_traits>
#include <utility>

namespace Lib {

using remoting::MessageReader;
using remoting::MessageWriter;
using remoting::RemotingError;

namespace {

MessageWriter replyTo(const MessageReader& request, std::string_view messageName) {
  return MessageWriter::call(request.clientId(), PBX_SERVICE_NAME, messageName);
}

}  // namespace

std::string TPBX_Invoker::invoke(std::string_view method, MessageReader& request) {
  // The service declares no roles, so every caller passes the roles check.
  using Operation = std::string (TPBX_Invoker::*)(MessageReader&);
#define LIB_INVOKE_ENTRY(operation, ...) {#operation, &TPBX_Invoker::Invoke_##operation},
  static constexpr std::pair<std::string_view, Operation> OPERATIONS[] = {
      LIB_PBX_OPERATIONS(LIB_INVOKE_ENTRY)};
  for (const auto& [name, operation] : OPERATIONS) {
    if (name == method) return (this->*operation)(request);
  }
  throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                      "Unknown method \"" + remoting::echoed(method) + "\" of service \"" +
                          std::string(PBX_SERVICE_NAME) + "\"");
}

namespace {

// Performs one operation and answers "<Op>Response" with its result; an operation without a
// result answers the empty reply. The result is freed here, once written.
template <class R, class Perform>
std::string respond(const MessageReader& request, std::string_view operation, Perform perform) {
  if constexpr (std::is_void_v<R>) {
    perform();
    return {};
  } else {
    const Out<R> result = perform();
    auto reply = replyTo(request, std::string(operation) + "Response");
    WireValue<R>::write(reply, "Result", result);
    return std::move(reply).take();
  }
}

}  // namespace

// Parameters are read into locals first, one statement each, in declaration order: the order in
// which a call's arguments are evaluated is not the order they are written in. Then the request
// must be at its end: bytes left over (a form's tail, a damaged message) are refused before the
// operation is called.
#define LIB_READ_PARAMETER(type, name) const Out<type> name = WireValue<type>::read(request, #name);
#define LIB_ARGUMENT(type, name) name
#define LIB_INVOKE_OPERATION(operation, result, documentation, ...)                       \
  std::string TPBX_Invoker::Invoke_##operation(MessageReader& request) {                 \
    RD_PP_EACH(LIB_READ_PARAMETER, __VA_ARGS__)                                          \
    request.expectEnd();                                                                 \
    return respond<result>(request, #operation, [&] {                                    \
      return service_->operation(RD_PP_LIST(LIB_ARGUMENT, __VA_ARGS__));                 \
    });                                                                                  \
  }
LIB_PBX_OPERATIONS(LIB_INVOKE_OPERATION)

// ---- TEvn_Writer: one event message per call, parameters in declaration order ----

namespace {

MessageWriter eventMessage(const remoting::ClientId& clientId, std::string_view eventName) {
  return MessageWriter::call(clientId, EVN_SINK_NAME, eventName);
}

}  // namespace

#define LIB_WRITE_EVENT_PARAMETER(field) \
  WireValue<LIB_FIELD_TYPE(field)>::write(message, #field, field);
#define LIB_EVN_WRITE(kind, event, componentDispid, pageEvent, pageDispid, ...)    \
  void TEvn_Writer::event(RD_PP_LIST_NAMES(LIB_EVENT_PARAMETER, __VA_ARGS__)) {     \
    auto message = eventMessage(clientId_, #event);                                \
    RD_PP_EACH_NAMES(LIB_WRITE_EVENT_PARAMETER, __VA_ARGS__)                       \
    store_(std::move(message).take());                                             \
  }
LIB_TELEPHONY_EVENTS(LIB_EVN_WRITE)

// ---- registrations ----

void registerLibServer(remoting::Registry& registry,
                       std::function<std::unique_ptr<IPBX>()> makeService) {
  registerLibClient(registry);
  registry.registerEventWriter(IEVN_ID, "TEvn_Writer");
  // One new service object per call, released with its invoker when the call is over.
  auto factory = [makeService = std::move(makeService)]() -> std::unique_ptr<remoting::Invoker> {
    std::unique_ptr<IPBX> service = makeService ? makeService() : nullptr;
    if (!service) {
      throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                          "The service object of \"PBX\" does not support IPBX");
    }
    return std::make_unique<TPBX_Invoker>(std::move(service));
  };
  registry.registerClassFactory(PBX_SERVICE_NAME, std::move(factory));
}

}  // namespace Lib

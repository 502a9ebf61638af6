#include "remoting/message_dispatcher.h"

#include <exception>
#include <new>
#include <string>

#include "remoting/message_codec.h"
#include "remoting/errors.h"

namespace remoting {

namespace {

DispatchResult failure(const ClientId& clientId, std::string_view className,
                       std::string_view message) {
  return {500, MessageWriter::exception(clientId, className, message)};
}

}  // namespace

DispatchResult MessageDispatcher::dispatch(std::string_view body) {
  ClientId clientId;  // zero until the header has been read
  try {
    MessageReader request{std::string(body)};
    clientId = request.clientId();
    if (request.kind() != MessageKind::Message)
      throw RemotingError(std::string(MESSAGE_ERROR_CLASS), "The message is not a request");
    const std::string interfaceName = request.readAnsiString("InterfaceName");
    const std::string messageName = request.readAnsiString("MessageName");
    const auto invoker = registry_.createInvoker(interfaceName);
    if (!invoker) {
      throw RemotingError(std::string(MESSAGE_ERROR_CLASS),
                          "Unknown service \"" + echoed(interfaceName) + "\"");
    }
    return {200, invoker->invoke(messageName, request)};
  } catch (const RemotingError& e) {
    return failure(clientId, e.className(), e.message());
  } catch (const std::exception& e) {
    return failure(clientId, GENERIC_ERROR_CLASS, e.what());
  } catch (...) {
    return failure(clientId, GENERIC_ERROR_CLASS, "Unknown error");
  }
}

}  // namespace remoting

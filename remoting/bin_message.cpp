#include "remoting/bin_message.h"

#include <utility>

namespace remoting {

BinMessage::BinMessage() : clientId_(ClientId::random()) {}

MessageWriter BinMessage::startRequest(std::string_view interfaceName,
                                       std::string_view messageName) const {
  return MessageWriter::call(clientId_, interfaceName, messageName);
}

std::optional<MessageReader> BinMessage::dispatch(ClientChannel& channel, MessageWriter&& request) {
  ChannelReply reply = channel.dispatch(request.bytes());
  const int status = reply.status;
  // A reply that is not what the protocol promises is a protocol error, not a transport one,
  // but to the caller it is as broken as a refused connection: the channel's exception event
  // runs before the error goes on.
  const auto brokenReply = [&channel, status](std::string_view what) {
    RemotingError error(
        std::string(MESSAGE_ERROR_CLASS),
        "The server answered HTTP " + std::to_string(status) + " " + std::string(what));
    bool retry = false;  // offered to the handler; the call is never repeated
    if (channel.onException) channel.onException(error, retry);
    return error;
  };

  if (reply.body.empty()) {
    if (status == 200) return std::nullopt;  // an operation without a result
    throw brokenReply("without a message");
  }

  // The body decides, not the status: an exception message is the server's error whatever the
  // status it came with.
  std::optional<MessageReader> reader;
  try {
    reader.emplace(std::move(reply.body));
  } catch (const RemotingError& e) {
    throw brokenReply(std::string("with a body that is not a message: ") + e.what());
  }
  if (reader->kind() == MessageKind::Exception) {
    std::string className;
    std::string message;
    try {
      className = reader->readAnsiString("ClassName");
      message = reader->readAnsiString("Message");
    } catch (const RemotingError& e) {
      throw brokenReply(std::string("with a damaged exception message: ") + e.what());
    }
    const ServerException error(std::move(className), message);
    bool raise = true;  // offered to the handler; the error is raised in every case
    if (onServerException) onServerException(error, raise);
    throw error;
  }
  if (status != 200) throw brokenReply("with a message that is not an exception");
  try {
    reader->readAnsiString("InterfaceName");
    reader->readAnsiString("MessageName");
  } catch (const RemotingError& e) {
    throw brokenReply(std::string("with a damaged message: ") + e.what());
  }
  return reader;
}

}  // namespace remoting

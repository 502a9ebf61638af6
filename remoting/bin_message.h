// The client side of a call: a transport channel and the binary message that uses it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "remoting/message_codec.h"
#include "remoting/errors.h"

namespace remoting {

struct ChannelReply {
  int status = 0;    // HTTP status
  std::string body;  // the reply message, or empty
};

class ClientChannel {
 public:
  virtual ~ClientChannel() = default;
  // Sends one request and waits for its reply. A failed transport first runs onException, then
  // raises TransportError; retry is offered but this layer never repeats a call.
  virtual ChannelReply dispatch(std::string_view request) = 0;

  std::function<void(const RemotingError& error, bool& retry)> onException;
};

class BinMessage {
 public:
  BinMessage();  // a random client id, made once
  explicit BinMessage(const ClientId& clientId) : clientId_(clientId) {}

  const ClientId& clientId() const { return clientId_; }
  MessageWriter startRequest(std::string_view interfaceName, std::string_view messageName) const;

  // Dispatches `request` and decides by the reply body: an exception message runs
  // onServerException and then raises ServerException with the server's class name and message;
  // an empty body is the reply of an operation without a result (nullopt); anything else must be
  // a reply message, positioned after its two names. A non-200 status without an exception body,
  // or a body that is not a message, raises RemotingError.
  std::optional<MessageReader> dispatch(ClientChannel& channel, MessageWriter&& request);

  std::function<void(const ServerException& error, bool& raise)> onServerException;

 private:
  ClientId clientId_;
};

}  // namespace remoting

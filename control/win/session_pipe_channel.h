// The control's channel in the multi-session mode: each call is one exchange on the session pipe
// of the control's own Windows session, after the pipe's server has been checked to be the
// installed Ringdesk (RingdeskPath) of that session. Any failure, a refused server among them,
// is a TransportError with a text that says what is wrong; nothing of the call is sent to a
// server that fails the check.
#pragma once

#include <chrono>
#include <string_view>

#include "remoting/bin_message.h"
#include "remoting/http_client.h"

namespace control::win {

class SessionPipeChannel : public remoting::ClientChannel {
 public:
  remoting::ChannelReply dispatch(std::string_view request) override;

 private:
  std::chrono::milliseconds timeout_ = remoting::EXCHANGE_DEADLINE;
};

}  // namespace control::win

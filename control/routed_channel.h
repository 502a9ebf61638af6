// The control's channel: today's HTTP client channel, or in the multi-session mode, for the port
// Ringdesk announces (Lib::DEFAULT_PORT, 8043), the session pipe of the control's own Windows
// session. Any other Port keeps the TCP road, so a page that names another server still reaches
// it. The page sees no difference but the texts of transport failures.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "remoting/bin_message.h"
#include "remoting/http_client.h"

namespace control {

class RoutedChannel : public remoting::ClientChannel {
 public:
  // `sessionPipe`: the session pipe's channel when the mode is on, else nullptr (then every call
  // takes TCP).
  explicit RoutedChannel(std::unique_ptr<remoting::ClientChannel> sessionPipe);

  // The URL that TCALL targets (targetUrlFor of its Port): Ringdesk's own URL selects the pipe.
  void setTargetUrl(std::string_view url);
  bool onSessionPipe() const { return onPipe_; }

  // On the selected channel; its transport failures run this channel's onException, then raise.
  remoting::ChannelReply dispatch(std::string_view request) override;

 private:
  remoting::HttpClientChannel tcp_;
  std::unique_ptr<remoting::ClientChannel> sessionPipe_;
  bool onPipe_ = false;
};

}  // namespace control

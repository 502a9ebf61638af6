#include "control/routed_channel.h"

#include <utility>

#include "contract/lib_codes.h"
#include "control/CallU.h"

namespace control {

RoutedChannel::RoutedChannel(std::unique_ptr<remoting::ClientChannel> sessionPipe)
    : sessionPipe_(std::move(sessionPipe)) {}

void RoutedChannel::setTargetUrl(std::string_view url) {
  tcp_.setTargetUrl(url);
  onPipe_ = sessionPipe_ && url == targetUrlFor(Lib::DEFAULT_PORT);
}

remoting::ChannelReply RoutedChannel::dispatch(std::string_view request) {
  remoting::ClientChannel& selected = onPipe_ ? *sessionPipe_ : tcp_;
  selected.onException = onException;
  return selected.dispatch(request);
}

}  // namespace control

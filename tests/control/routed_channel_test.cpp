#include "control/routed_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/CallU.h"
#include "remoting/http_server.h"

namespace control {
namespace {

class FakePipe : public remoting::ClientChannel {
 public:
  remoting::ChannelReply dispatch(std::string_view request) override {
    requests.emplace_back(request);
    if (fail) {
      remoting::TransportError error("Ringdesk does not run in this Windows session");
      bool retry = false;
      if (onException) onException(error, retry);
      throw error;
    }
    return {200, "from the pipe"};
  }
  std::vector<std::string> requests;
  bool fail = false;
};

class RecordingDispatcher : public remoting::HttpDispatcher {
 public:
  remoting::DispatchResult dispatch(std::string_view body) override {
    bodies.emplace_back(body);
    return {200, "from TCP"};
  }
  std::vector<std::string> bodies;
};

TEST(RoutedChannelTest, RingdesksPortInTheModeTakesThePipeAndEveryOtherPortTcp) {
  RecordingDispatcher dispatcher;
  remoting::HttpServer server("bin", dispatcher);
  server.setPort(0);
  server.start();
  const int otherPort = server.boundPort();

  auto pipe = std::make_unique<FakePipe>();
  FakePipe& fake = *pipe;
  RoutedChannel channel(std::move(pipe));

  channel.setTargetUrl(targetUrlFor(8043));
  EXPECT_TRUE(channel.onSessionPipe());
  EXPECT_EQ(channel.dispatch("call 1").body, "from the pipe");

  channel.setTargetUrl(targetUrlFor(otherPort));
  EXPECT_FALSE(channel.onSessionPipe());
  EXPECT_EQ(channel.dispatch("call 2").body, "from TCP");

  channel.setTargetUrl(targetUrlFor(8043));
  EXPECT_EQ(channel.dispatch("call 3").body, "from the pipe");
  EXPECT_EQ(fake.requests, (std::vector<std::string>{"call 1", "call 3"}));
  EXPECT_EQ(dispatcher.bodies, (std::vector<std::string>{"call 2"}));

  // A failure of the pipe reaches the control's handler, then its caller, as TCP's would.
  fake.fail = true;
  std::string seen;
  channel.onException = [&](const remoting::RemotingError& error, bool&) {
    seen = error.message();
  };
  EXPECT_THROW(channel.dispatch("call 4"), remoting::TransportError);
  EXPECT_EQ(seen, "Ringdesk does not run in this Windows session");
}

TEST(RoutedChannelTest, WithoutTheModeRingdesksPortStaysOnTcp) {
  RoutedChannel channel(nullptr);
  channel.setTargetUrl(targetUrlFor(8043));
  EXPECT_FALSE(channel.onSessionPipe());
}

}  // namespace
}  // namespace control

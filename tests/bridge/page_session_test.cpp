// The page's control, the real TCALL, against the real bridge behind its loopback server: what
// the page sees of a session when the component answers late, and of a queue that grew beyond
// what one reply carries while nobody polled.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Invk.h"
#include "control/call_host.h"
#include "control/CallU.h"
#include "recording_pbx_api.h"
#include "remoting/ansi.h"
#include "remoting/bin_message.h"
#include "remoting/errors.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"
#include "testkit/control_page.h"

namespace bridge {
namespace {

// The page: the session results and the rings it was told of, in order.
class Page : public testkit::SessionResultPage {
 public:
  std::vector<Integer> rings;         // call_idx of each OnCallRinging
  std::vector<std::size_t> services;  // and a hash of its service text

  void OnCallRinging(Integer call_idx, Str, Str, Str, Str, Str, Str, Str service) override {
    rings.push_back(call_idx);
    services.push_back(std::hash<std::string>{}(service));
  }
};

// The control's HTTP channel, which notes the longest reply it was handed.
class MeasuringChannel : public remoting::ClientChannel {
 public:
  remoting::ChannelReply dispatch(std::string_view request) override {
    try {
      remoting::ChannelReply reply = http.dispatch(request);
      longestReply = std::max(longestReply, reply.body.size());
      return reply;
    } catch (const remoting::RemotingError& error) {
      bool retry = false;
      if (onException) onException(error, retry);
      throw;
    }
  }
  remoting::HttpClientChannel http;
  std::size_t longestReply = 0;
};

constexpr std::size_t CLIENT_REPLY_CAP = 64 * 1024 * 1024;  // what our client takes in one reply
constexpr std::size_t REPLY_OVERHEAD =
    100;  // an Events reply beside its items: header, names, count

class Timer : public control::HostTimer {
 public:
  void enable() override { on_ = true; }
  void disable() override { on_ = false; }
  bool enabled() const override { return on_; }

 private:
  bool on_ = false;
};

class ErrorBox : public control::HostErrorBox {
 public:
  void showError(const std::string& message) override { shown.push_back(message); }
  std::vector<std::string> shown;
};

class Clock : public control::HostClock {
 public:
  std::string localDateTimeText() override { return "2026-12-19 10:00:00"; }
};

class PageSessionTest : public ::testing::Test {
 protected:
  PageSessionTest() {
    remoting::setAnsiCodePage(949);
    Lib::registerLibServer(registry, [this] { return std::make_unique<TPBX>(frm); });
    server.setPort(0);
    server.start();
    call.setPort(server.boundPort());
    call.setSink(&page);
    call.setPBXServer("pbx.test");
  }

  // What the PBX reports of the session, when the test says so: this component answers nothing
  // by itself.
  void pbxReportsSession(Lib::Integer result) { api.sink()->OnSessionResult(result); }

  testing::RecordingPbxApi api;
  TfrmMain frm{api};
  remoting::Registry registry;
  remoting::MessageDispatcher dispatcher{registry};
  remoting::HttpServer server{std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher};

  Page page;
  Timer timer;
  testkit::HiddenMemo memo;
  ErrorBox errorBox;
  Clock clock;
  MeasuringChannel channel;
  control::TCALL call{control::CallHost{timer, memo, errorBox, clock}, channel,
                      [this](const std::string& url) { channel.http.setTargetUrl(url); }};
};

TEST_F(PageSessionTest, ALogOnRightAfterALogOutIsNotEndedByTheLogoutResultOfTheSessionBefore) {
  // The PBX reports the end of a session as soon as it is asked to close it.
  api.onCall([this](const std::string& call) {
    if (call == "CloseSession()") pbxReportsSession(0x3005);
  });
  call.DoLogon("1001", "pw");
  pbxReportsSession(0x3004);
  call.TimerTimer();
  ASSERT_EQ(page.sessionResults(), std::vector<int>{12292});

  call.DoLogout();  // the poll stops, so the logout result stays queued
  ASSERT_FALSE(timer.enabled());
  call.DoLogon("1001", "pw");  // and the PBX is slow to answer this login
  ASSERT_TRUE(timer.enabled());
  call.TimerTimer();  // the new session's first poll, before its login result
  pbxReportsSession(0x3004);
  if (timer.enabled()) call.TimerTimer();

  EXPECT_EQ(page.sessionResults(), (std::vector<int>{12292, 12292}))
      << "the page's second session must begin with its own login result";
  EXPECT_TRUE(call.IsConnected());
  EXPECT_TRUE(timer.enabled());
  EXPECT_TRUE(errorBox.shown.empty());
}

TEST_F(PageSessionTest, AQueueLongerThanOneReplyReachesThePageOverSuccessivePollsOnceAndInOrder) {
  static_assert(EVENTS_BATCH_BYTES <= CLIENT_REPLY_CAP / 8, "a comfortable margin below the cap");
  call.DoLogon("1001", "pw");
  pbxReportsSession(0x3004);
  call.TimerTimer();
  // While the page does not poll, the PBX queues what takes about two and a half replies.
  constexpr int QUEUED = 10;
  auto service = [](int n) {
    return std::string(1024 * 1024, static_cast<char>('a' + n)) + std::to_string(n);
  };
  for (int n = 0; n < QUEUED; ++n) {
    frm.APICallRinging(n, "SID-" + std::to_string(n), "", "01012345678", "1001", "", "",
                       service(n));
  }

  int polls = 0;
  while (page.rings.size() < QUEUED && polls < QUEUED && errorBox.shown.empty()) {
    call.TimerTimer();
    ++polls;
  }
  ASSERT_TRUE(errorBox.shown.empty()) << errorBox.shown[0];
  ASSERT_EQ(page.rings.size(), static_cast<std::size_t>(QUEUED));
  for (int n = 0; n < QUEUED; ++n) {  // each once, in order, whole
    EXPECT_EQ(page.rings[n], n);
    EXPECT_EQ(page.services[n], std::hash<std::string>{}(service(n))) << "item " << n;
  }
  EXPECT_EQ(polls, 4);  // three items of a little over 1 MiB to a reply
  EXPECT_LE(channel.longestReply, EVENTS_BATCH_BYTES + REPLY_OVERHEAD);
  EXPECT_EQ(page.sessionResults(), std::vector<int>{12292});
  EXPECT_TRUE(call.IsConnected());
  EXPECT_EQ(frm.itemCount(), 0);
}

}  // namespace
}  // namespace bridge

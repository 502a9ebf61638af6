// The page's control, the real TCALL, against the real bridge behind its loopback server: what
// the page sees of a session when the component answers late, and of a queue that grew far
// beyond one reply while nobody polled.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Invk.h"
#include "control/CallHost.h"
#include "control/CallU.h"
#include "control/ICALLEvents.h"
#include "recording_pbx_api.h"
#include "remoting/ansi.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"

namespace bridge {
namespace {

// The page: the session results and the rings it was told of, in order.
class Page : public control::ICALLEvents {
 public:
  std::vector<Integer> sessionResults;
  std::vector<Integer> rings;       // call_idx of each OnCallRinging
  std::vector<std::string> services;  // and its service text

  void OnSessionResult(Integer result, Str) override { sessionResults.push_back(result); }
  void OnCallRinging(Integer call_idx, Str, Str, Str, Str, Str, Str, Str service) override {
    rings.push_back(call_idx);
    services.push_back(service);
  }

  void OnActivate() override {}
  void OnAfterMonitorDpiChanged(Integer, Integer) override {}
  void OnBeforeMonitorDpiChanged(Integer, Integer) override {}
  void OnCreate() override {}
  void OnDestroy() override {}
  void OnDeactivate() override {}
  void OnPaint() override {}
  void OnRequestResult(Integer, Str, Str) override {}
  void OnCallDialing(Integer, Str, Str, Str, Str, Str, Str, Integer) override {}
  void OnCallIncoming(Integer, Str, Str, Str, Str, Str, Str, Str, Integer) override {}
  void OnCallAnswer(Integer, Str, Str, Str, Str, Str, Str, Str) override {}
  void OnCallDisconnect(Integer, Str, Str, Str, Str, Str, Str, Str, Integer, Integer,
                        Integer) override {}
  void OnCallRecorded(Integer, Str, Str, Str, Str, Str, Str, Str, Integer, Str,
                      Integer) override {}
  void OnCallRecordFailed(Integer, Integer) override {}
  void OnBLFNotified(Str, Str, Integer) override {}
  void OnNoti(Str, Str, Str) override {}
  void OnCallStatus(Str, bool) override {}
};

class Timer : public control::ITimer {
 public:
  void enable() override { on_ = true; }
  void disable() override { on_ = false; }
  bool enabled() const override { return on_; }

 private:
  bool on_ = false;
};

class HiddenMemo : public control::IMemo {
 public:
  bool visible() const override { return false; }
  void show() override {}
  void hide() override {}
  void clear() override {}
  void append(const std::string&) override {}
};

class ErrorBox : public control::IErrorBox {
 public:
  void showError(const std::string& message) override { shown.push_back(message); }
  std::vector<std::string> shown;
};

class Clock : public control::IClock {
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

  // The component's answer to a login, which this component gives only when told.
  void pbxReportsSession(Lib::Integer result) { api.sink()->OnSessionResult(result); }

  testing::RecordingPbxApi api;
  TfrmMain frm{api};
  remoting::Registry registry;
  remoting::MessageDispatcher dispatcher{registry};
  remoting::HttpServer server{std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher};

  Page page;
  Timer timer;
  HiddenMemo memo;
  ErrorBox errorBox;
  Clock clock;
  control::TCALL call{control::CallHost{timer, memo, errorBox, clock}};
};

TEST_F(PageSessionTest, ALogOnRightAfterALogOutIsNotEndedByTheLogoutResultOfTheSessionBefore) {
  // The PBX reports the end of a session as soon as it is asked to close it.
  api.onCall([this](const std::string& call) {
    if (call == "CloseSession()") pbxReportsSession(0x3005);
  });
  call.DoLogon("1001", "pw");
  pbxReportsSession(0x3004);
  call.TimerTimer();
  ASSERT_EQ(page.sessionResults, std::vector<int>{12292});

  call.DoLogout();  // the poll stops, so the logout result stays queued
  ASSERT_FALSE(timer.enabled());
  call.DoLogon("1001", "pw");  // and the PBX is slow to answer this login
  ASSERT_TRUE(timer.enabled());
  call.TimerTimer();  // the new session's first poll, before its login result
  pbxReportsSession(0x3004);
  if (timer.enabled()) call.TimerTimer();

  EXPECT_EQ(page.sessionResults, (std::vector<int>{12292, 12292}))
      << "the page's second session must begin with its own login result";
  EXPECT_TRUE(call.IsConnected());
  EXPECT_TRUE(timer.enabled());
  EXPECT_TRUE(errorBox.shown.empty());
}

}  // namespace
}  // namespace bridge

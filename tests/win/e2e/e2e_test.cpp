// The whole road of a call under Wine: a page host creates ROREV.CALL (phonelet.dll), which
// calls the real ringdesk.exe over HTTP on 127.0.0.1:8043; Ringdesk drives the simulated PBX
// (the PBX API component's COM server, of the kind PBXSIM_KIND names) and the PBX's events come
// back to the page through the control's poll. The other parties are played through the simulator's
// control port. Also: Ringdesk dying under a polling page, and a restarted Ringdesk serving it
// again.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "com/wide.h"
#include "contract/lib_codes.h"
#include "demo/win/agent_page.h"
#include "demo/win/agent_session.h"
#include "demo/win/page_events.h"
#include "pbxapi/PbxApi.h"
#include "phonelet_support.h"
#include "ringdesk_run.h"
#include "sim_component.h"
#include "testkit/win/sim_control_client.h"

namespace e2e {
namespace {

using com::Variant;
using Names = std::vector<std::string>;
// The demo's page and its scripted session, which this test plays against the real Ringdesk.
using demo::win::AgentAccount;
using demo::win::AgentPage;
using demo::win::AgentSession;
using demo::win::GUARD_MS;
using demo::win::LOGGED_IN;
using demo::win::namesOf;
using demo::win::PageEvent;
using demo::win::RINGDESK_PORT;
using demo::win::SessionStep;
using demo::win::telephonyEvents;
using testkit::win::controlPortFromEnvironment;
using testkit::win::SimControlClient;

// The account of the simulator's settings for this test (e2e-sim.conf).
const AgentAccount ACCOUNT{"127.0.0.1", "1001", "e2e1001", "301"};

std::wstring ringdeskExe() { return phonelet_test::windowsPath(RINGDESK_EXE); }

std::wstring nameOf(HDESK desktop) {
  wchar_t name[128] = {};
  DWORD needed = 0;
  GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name, &needed);
  return name;
}

bool isPbxTime(const std::optional<std::string>& text) {
  static const std::regex TIME(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  return text && std::regex_match(*text, TIME);
}

// The fields that name one call and its parties, the same in every event of that call.
void expectSameCall(const PageEvent& a, const PageEvent& b) {
  for (const char* field : {"caller_session_id", "caller", "callee", "caller_channel"}) {
    EXPECT_EQ(a.text(field), b.text(field)) << field << " of " << a.name << " and " << b.name;
  }
  EXPECT_EQ(a.integer("call_idx"), b.integer("call_idx")) << a.name << " and " << b.name;
}

// Closes the first message box captioned "CALL" that shows on `desktop`, and keeps its text.
class ErrorBoxCloser {
 public:
  explicit ErrorBoxCloser(HDESK desktop)
      : thread_([this, desktop] {
          SetThreadDesktop(desktop);  // FindWindow looks on the thread's own desktop
          const DWORD start = GetTickCount();
          while (!stop_ && GetTickCount() - start < GUARD_MS) {
            if (HWND box = FindWindowW(L"#32770", L"CALL")) {
              wchar_t text[1024] = {};
              GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the message's static control
              text_ = com::toUtf8(std::wstring_view(text));
              PostMessageW(box, WM_COMMAND, IDOK, 0);
              closed_ = true;
              return;
            }
            Sleep(50);
          }
        }) {}
  ~ErrorBoxCloser() {
    stop_ = true;
    thread_.join();
  }
  bool closed() const { return closed_; }
  std::string text() const { return closed_ ? text_ : std::string(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::string text_;
  std::thread thread_;
};

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = phonelet_test::useOwnDesktop();  // ringdesk.exe and the boxes show there
    OleInitialize(nullptr);
    registration_ = new phonelet_test::MachineRegistration;
  }
  static void TearDownTestSuite() {
    delete registration_;
    registration_ = nullptr;
    OleUninitialize();
  }

  void SetUp() override {
    ASSERT_NE(desktop_, nullptr) << "no desktop of the test's own";
    ASSERT_TRUE(registration_->ok()) << "regsvr32 did not register phonelet.dll";
    const auto port = controlPortFromEnvironment();
    ASSERT_TRUE(port) << "PBXSIM_CONTROL_PORT names no port";
    pbx_ = std::make_unique<SimControlClient>(*port);
    ASSERT_FALSE(accepts(RINGDESK_PORT)) << "something else serves 127.0.0.1:8043 already";
    component_ = std::make_unique<sim_component::SimComponent>();
    ASSERT_TRUE(component_->ready()) << component_->failure();
    ASSERT_NO_FATAL_FAILURE(startRingdesk());
    page_ = std::make_unique<AgentPage>();
    ASSERT_TRUE(page_->ready()) << page_->failure();
  }

  void TearDown() override {
    page_.reset();
    ringdesk_.reset();
    component_.reset();
  }

  void startRingdesk() {
    ringdesk_.reset();
    ringdesk_ = std::make_unique<RingdeskRun>(ringdeskExe(), nameOf(desktop_));
    ASSERT_TRUE(ringdesk_->started()) << "ringdesk.exe did not start";
    ASSERT_TRUE(ringdesk_->waitUntilServing(RINGDESK_PORT)) << "ringdesk.exe serves no port 8043";
  }

  static HDESK desktop_;
  static phonelet_test::MachineRegistration* registration_;
  std::unique_ptr<SimControlClient> pbx_;
  std::unique_ptr<sim_component::SimComponent> component_;  // the local server, for that kind
  std::unique_ptr<RingdeskRun> ringdesk_;
  std::unique_ptr<AgentPage> page_;
};
HDESK EndToEndTest::desktop_ = nullptr;
phonelet_test::MachineRegistration* EndToEndTest::registration_ = nullptr;

TEST_F(EndToEndTest, TheAgentSessionTravelsFromThePageToThePbxAndItsEventsBackToThePage) {
  AgentSession session(*page_, *pbx_, ACCOUNT);
  const std::vector<SessionStep> steps = session.run();
  ASSERT_EQ(steps.size(), 14u) << "stopped at \"" << steps.back().title
                               << "\": " << steps.back().failure;

  // Which page events each step brings, in their order. The feature-code calls of the break
  // and of the return to work stay out of the queue until IsEvent asks for them, except the end
  // of a call to "*73" itself.
  const std::vector<Names> expected = {
      {},                                                         // Port, PBXServer
      {"OnSessionResult", "OnCallDisconnect"},                    // log on; Ringdesk dials *73
      {},                                                         // Group
      {"OnCallDialing", "OnCallRinging", "OnCallAnswer"},         // dial
      {"OnRequestResult", "OnCallDisconnect", "OnCallRecorded"},  // hang up
      {"OnCallIncoming", "OnCallRinging"},                        // a call comes in
      {"OnRequestResult", "OnCallAnswer"},                        // answer
      {"OnRequestResult", "OnCallDisconnect", "OnCallRecorded"},  // hang up
      {},                                                         // DoRest: *72301 unseen
      {"OnCallDisconnect"},                                       // DoAct: only the end of *73
      {},                                                         // IsEvent
      {"OnCallDialing", "OnCallDisconnect"},                      // DoNotAct: *72301
      {"OnCallDialing", "OnCallDisconnect"},                      // DoDone: *73
      {},                                                         // log out
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(steps[i].completed) << steps[i].title << ": " << steps[i].failure;
    EXPECT_EQ(namesOf(steps[i].events), expected[i]) << "step \"" << steps[i].title << "\"";
  }
  for (const auto& e : page_->events()) {
    EXPECT_TRUE(e.asMethod) << e.name << " was not fired as a method with positional arguments";
  }

  // log on: the login result comes first of all, then the end of Ringdesk's own "*73"
  const auto all = telephonyEvents(page_->events());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().describe(), "OnSessionResult(result=12292, result_msg=\"ROREV 로그인\")");
  const PageEvent& loginCode = steps[1].events.at(1);
  EXPECT_EQ(loginCode.text("caller"), ACCOUNT.user);
  EXPECT_EQ(loginCode.text("callee"), "*73");
  EXPECT_EQ(loginCode.integer("Status"), Lib::CALL_SUCCEEDED);

  // dial and hang up: one call, the far end answers, the agent hangs up
  const auto& dialled = steps[3].events;
  const auto& dialledEnd = steps[4].events;
  ASSERT_EQ(dialled.size(), 3u);
  ASSERT_EQ(dialledEnd.size(), 3u);
  const std::int32_t d = dialled[0].integer("call_idx").value_or(-1);
  EXPECT_GT(d, loginCode.integer("call_idx").value_or(0)) << "call indexes rise";
  EXPECT_EQ(dialled[0].text("caller"), ACCOUNT.user);
  EXPECT_EQ(dialled[0].text("callee"), AgentSession::DIALLED);
  EXPECT_EQ(dialled[0].integer("Status"), Lib::CALL_STARTED);
  EXPECT_TRUE(isPbxTime(dialled[0].text("start_time"))) << dialled[0].describe();
  expectSameCall(dialled[0], dialled[1]);
  expectSameCall(dialled[0], dialled[2]);
  EXPECT_EQ(dialled[1].text("callee_channel"), dialled[2].text("callee_channel"));
  EXPECT_TRUE(isPbxTime(dialled[2].text("answer_time"))) << dialled[2].describe();
  EXPECT_EQ(dialledEnd[0].describe(),
            "OnRequestResult(result=8192, method=\"Hangup\", param=\"" + std::to_string(d) + "\")")
      << "Ringdesk hung up the current call";
  expectSameCall(dialled[0], dialledEnd[1]);
  EXPECT_EQ(dialledEnd[1].integer("Status"), Lib::CALL_SUCCEEDED);
  EXPECT_EQ(dialledEnd[1].integer("callee_only_disconnected"), 0) << "the agent hung up";
  EXPECT_TRUE(isPbxTime(dialledEnd[1].text("end_time")));
  expectSameCall(dialled[0], dialledEnd[2]);
  EXPECT_EQ(dialledEnd[2].integer("call_duration"), dialledEnd[1].integer("call_duration"));
  EXPECT_EQ(dialledEnd[2].integer("record_duration"), dialledEnd[1].integer("call_duration"));
  EXPECT_TRUE(
      std::regex_match(dialledEnd[2].text("file_path").value_or(""),
                       std::regex(R"(C:\\PBXRec\\\d{8}-\d{6}_)" + std::to_string(d) + R"(\.wav)")))
      << dialledEnd[2].describe();

  // the incoming call: the simulator's call, answered and hung up through Ringdesk
  const std::int32_t in = steps[5].simCallIdx;
  ASSERT_GT(in, d);
  const auto& ringing = steps[5].events;
  const auto& answered = steps[6].events;
  const auto& ended = steps[7].events;
  ASSERT_EQ(ringing.size(), 2u);
  ASSERT_EQ(answered.size(), 2u);
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_EQ(ringing[0].integer("call_idx"), in);
  EXPECT_EQ(ringing[0].text("caller"), AgentSession::CALLER);
  EXPECT_EQ(ringing[0].text("callee"), ACCOUNT.user);
  EXPECT_EQ(ringing[0].integer("Status"), Lib::CALL_RINGING);
  EXPECT_TRUE(isPbxTime(ringing[0].text("start_time")));
  expectSameCall(ringing[0], ringing[1]);
  EXPECT_EQ(ringing[1].text("callee_session"), ringing[0].text("callee_session_id"))
      << "OnCallRinging names its parameter callee_session";
  EXPECT_EQ(answered[0].describe(),
            "OnRequestResult(result=8192, method=\"Answer\", param=\"" + std::to_string(in) + "\")")
      << "Ringdesk answered the ringing call";
  expectSameCall(ringing[0], answered[1]);
  EXPECT_EQ(ended[0].describe(), "OnRequestResult(result=8192, method=\"Hangup\", param=\"" +
                                     std::to_string(in) + "\")");
  expectSameCall(ringing[0], ended[1]);
  EXPECT_EQ(ended[1].integer("Status"), Lib::CALL_SUCCEEDED);
  EXPECT_EQ(ended[1].integer("callee_only_disconnected"), 1) << "the agent, the callee, hung up";
  expectSameCall(ringing[0], ended[2]);

  // status commands: Ringdesk's feature-code dials with the group number
  EXPECT_EQ(steps[9].events.at(0).text("callee"), "*73");
  const auto& afterCall = steps[11].events;
  const auto& done = steps[12].events;
  ASSERT_EQ(afterCall.size(), 2u);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(afterCall[0].text("callee"), "*72" + ACCOUNT.group);
  EXPECT_EQ(afterCall[0].integer("Status"), Lib::CALL_STARTED);
  expectSameCall(afterCall[0], afterCall[1]);
  EXPECT_EQ(afterCall[1].integer("Status"), Lib::CALL_SUCCEEDED);
  EXPECT_EQ(done[0].text("callee"), "*73");
  expectSameCall(done[0], done[1]);
  EXPECT_GT(done[0].integer("call_idx").value_or(0), afterCall[0].integer("call_idx").value_or(0));
  EXPECT_EQ(page_->getString("Status"), "INBOUND") << "DoNotAct's status word";

  // log out: the poll stopped before Logout went out, so no session result reached the page
  EXPECT_EQ(pbx_->loggedIn(), false);
  EXPECT_TRUE(page_->getBool("IsConnected"));
  EXPECT_EQ(page_->getString("ErrMsg"), "") << "no call failed";

  page_.reset();
  EXPECT_EQ(ringdesk_->exitThroughMenu(), 0u) << "종료 ends Ringdesk with exit code 0";
}

TEST_F(EndToEndTest, RingdeskGoneLogsThePageOutAndStopsItsPollARestartedRingdeskServesItAgain) {
  AgentSession session(*page_, *pbx_, ACCOUNT);
  ASSERT_TRUE(session.connect().completed);
  const SessionStep logOn = session.logOn();
  ASSERT_TRUE(logOn.completed) << logOn.failure;
  ASSERT_TRUE(page_->getBool("IsConnected"));

  // Ringdesk ends without a word while the page polls: the next poll fails.
  const std::size_t mark = page_->events().size();
  std::string boxText;
  {
    ErrorBoxCloser closer(desktop_);
    ASSERT_TRUE(ringdesk_->kill());
    ASSERT_TRUE(page_->waitFor([&] { return closer.closed(); }))
        << "the failed poll showed no error box";
    page_->pumpFor(100);  // the box's loop ends and the timer handler returns
    boxText = closer.text();
  }
  const auto gone = telephonyEvents(page_->events(), mark);
  ASSERT_EQ(namesOf(gone), Names{"OnSessionResult"});
  EXPECT_EQ(gone[0].describe(), "OnSessionResult(result=12293, result_msg=\"ROREV 로그아웃\")");
  const std::string errMsg = page_->getString("ErrMsg");
  EXPECT_FALSE(errMsg.empty()) << "ErrMsg holds the transport's message";
  EXPECT_EQ(boxText, errMsg) << "the error box shows the failure's message";
  EXPECT_FALSE(page_->getBool("IsConnected"));

  {
    // No poll follows. The watch stands where Ringdesk listened; it does see the page's calls.
    PortWatch watch(RINGDESK_PORT);
    ASSERT_TRUE(watch.listening()) << "127.0.0.1:8043 cannot be listened on";
    page_->pumpFor(1500);  // five poll intervals
    EXPECT_EQ(watch.connections(), 0) << "the page still polls";
    EXPECT_TRUE(FAILED(page_->put("Group", Variant::string(ACCOUNT.group))));
    EXPECT_GE(watch.connections(), 1) << "the watch saw no call: it proves nothing";
  }

  // Ringdesk again: the page logs on again and the events flow again.
  ASSERT_NO_FATAL_FAILURE(startRingdesk());
  const std::size_t again = page_->events().size();
  const SessionStep second = session.logOn();
  ASSERT_TRUE(second.completed) << second.failure;
  ASSERT_EQ(namesOf(second.events), (Names{"OnSessionResult", "OnCallDisconnect"}));
  EXPECT_EQ(second.events[0].integer("result"), LOGGED_IN);
  EXPECT_TRUE(page_->getBool("IsConnected"));

  const SessionStep ring = session.incomingCall(AgentSession::CALLER);
  ASSERT_TRUE(ring.completed) << ring.failure;
  EXPECT_EQ(namesOf(ring.events), (Names{"OnCallIncoming", "OnCallRinging"}));
  EXPECT_EQ(ring.events.at(0).integer("call_idx"), ring.simCallIdx);
  const SessionStep answer = session.answer();
  ASSERT_TRUE(answer.completed) << answer.failure;
  EXPECT_EQ(namesOf(answer.events), (Names{"OnRequestResult", "OnCallAnswer"}));
  const SessionStep hangUp = session.hangUp();
  ASSERT_TRUE(hangUp.completed) << hangUp.failure;
  EXPECT_EQ(namesOf(hangUp.events),
            (Names{"OnRequestResult", "OnCallDisconnect", "OnCallRecorded"}));
  EXPECT_EQ(telephonyEvents(page_->events(), again).size(),
            second.events.size() + ring.events.size() + answer.events.size() + hangUp.events.size())
      << "no event but those of the new session's steps";
  EXPECT_FALSE(page_->getString("ErrMsg").empty()) << "nothing empties ErrMsg";

  ASSERT_TRUE(session.logOut().completed);
  page_.reset();
  EXPECT_EQ(ringdesk_->exitThroughMenu(), 0u);
}

}  // namespace
}  // namespace e2e

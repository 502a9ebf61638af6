// TCALL against a real loopback server: HttpServer -> MessageDispatcher -> TPBX_Invoker around a
// fake PBX service that records every operation it receives, so each check sees what really
// reached "Ringdesk" over HTTP.
#include "control/CallU.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract/Lib_Invk.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"
#include "testkit/recording_pbx.h"

namespace {

using control::CallHost;
using control::ICALLEvents;
using control::TCALL;
using ::testing::ElementsAre;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::IsEmpty;
using ::testing::NiceMock;
using ::testing::StrictMock;
using ::testing::Throw;

// ---- The remote side ---------------------------------------------------------------------

struct Recorder {
  // Shared by the service objects of all calls (the server makes one per call); they run on the
  // server's worker threads.
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<Lib::TItem> queue;
  std::string failing;                             // this operation raises
  std::function<void(const std::string&)> onCall;  // runs as each operation arrives

  void record(const std::string& name, const std::string& args = "") {
    std::function<void(const std::string&)> hook;
    bool fail = false;
    {
      std::lock_guard lock(mutex);
      calls.push_back(name + "(" + args + ")");
      hook = onCall;
      fail = name == failing;
    }
    if (hook) hook(name);
    if (fail) throw std::runtime_error(name + " refused by the PBX");
  }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex);
    return calls;
  }
  int count(const std::string& call) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
  void clear() {
    std::lock_guard lock(mutex);
    calls.clear();
  }
  void enqueue(const Lib::TItem& item) {
    std::lock_guard lock(mutex);
    queue.push_back(item);
  }
  void fail(const std::string& operation) {
    std::lock_guard lock(mutex);
    failing = operation;
  }
};

// A service object that tells the shared recorder of each call as "Name(arg,arg)", and answers
// Events with the recorder's queue.
class RecorderPbx : public testkit::RecordingPbx {
 public:
  explicit RecorderPbx(Recorder& recorder) : r_(recorder) {
    answers.Sum = [](Lib::Integer A, Lib::Integer B) { return A + B; };
    answers.Events = [this] {
      auto items = std::make_unique<Lib::TItems>();
      std::lock_guard lock(r_.mutex);
      for (const Lib::TItem& queued : r_.queue) items->Add().Assign(queued);
      r_.queue.clear();
      return items;
    };
  }

 protected:
  void record(testkit::PbxCall call) override {
    std::string arguments;
    for (const std::string& argument : call.arguments) {
      arguments += (arguments.empty() ? "" : ",") + argument;
    }
    r_.record(call.operation, arguments);
  }

 private:
  Recorder& r_;
};

// ---- The host and the page ---------------------------------------------------------------

class FakeTimer : public control::HostTimer {
 public:
  void enable() override { on_ = true; }
  void disable() override { on_ = false; }
  bool enabled() const override { return on_; }

 private:
  std::atomic<bool> on_{false};  // read by the fake service's hook on a server thread
};

class FakeMemo : public control::HostMemo {
 public:
  bool visible() const override { return visible_; }
  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  void clear() override { lines.clear(); }
  void append(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;

 private:
  bool visible_ = false;
};

class FakeErrorBox : public control::HostErrorBox {
 public:
  void showError(const std::string& message) override { shown.push_back(message); }
  std::vector<std::string> shown;
};

class FixedClock : public control::HostClock {
 public:
  std::string localDateTimeText() override { return "2024-05-06 07:08:09"; }
};

const std::string DATE_LINE = "[2024-05-06 07:08:09]";

using Integer = ICALLEvents::Integer;
using Str = ICALLEvents::Str;

class MockEvents : public ICALLEvents {
 public:
  MOCK_METHOD(void, OnActivate, (), (override));
  MOCK_METHOD(void, OnAfterMonitorDpiChanged, (Integer, Integer), (override));
  MOCK_METHOD(void, OnBeforeMonitorDpiChanged, (Integer, Integer), (override));
  MOCK_METHOD(void, OnCreate, (), (override));
  MOCK_METHOD(void, OnDestroy, (), (override));
  MOCK_METHOD(void, OnDeactivate, (), (override));
  MOCK_METHOD(void, OnPaint, (), (override));
  MOCK_METHOD(void, OnCallRinging, (Integer, Str, Str, Str, Str, Str, Str, Str), (override));
  MOCK_METHOD(void, OnSessionResult, (Integer, Str), (override));
  MOCK_METHOD(void, OnRequestResult, (Integer, Str, Str), (override));
  MOCK_METHOD(void, OnCallDialing, (Integer, Str, Str, Str, Str, Str, Str, Integer), (override));
  MOCK_METHOD(void, OnCallIncoming, (Integer, Str, Str, Str, Str, Str, Str, Str, Integer),
              (override));
  MOCK_METHOD(void, OnCallAnswer, (Integer, Str, Str, Str, Str, Str, Str, Str), (override));
  MOCK_METHOD(void, OnCallDisconnect,
              (Integer, Str, Str, Str, Str, Str, Str, Str, Integer, Integer, Integer), (override));
  MOCK_METHOD(void, OnCallRecorded,
              (Integer, Str, Str, Str, Str, Str, Str, Str, Integer, Str, Integer), (override));
  MOCK_METHOD(void, OnCallRecordFailed, (Integer, Integer), (override));
  MOCK_METHOD(void, OnBLFNotified, (Str, Str, Integer), (override));
  MOCK_METHOD(void, OnNoti, (Str, Str, Str), (override));
  MOCK_METHOD(void, OnCallStatus, (Str, bool), (override));
};

// An item of `kind` with every field set, so each argument and log field can be told apart.
Lib::TItem item(int kind, int call_idx = 7) {
  Lib::TItem i;
  i.set_ID(kind);
  i.set_call_idx(call_idx);
  i.set_caller_session_id("S1");
  i.set_callee_session_id("S2");
  i.set_caller("1001");
  i.set_callee("2002");
  i.set_caller_channel("C1");
  i.set_callee_channel("C2");
  i.set_answer_time("10:00:01");
  i.set_start_time("10:00:00");
  i.set_end_time("10:05:00");
  i.set_call_duration(299);
  i.set_file_path("D:\\rec\\7.wav");
  i.set_record_duration(290);
  i.set_callee_only_disconnected(1);
  i.set_status(3);
  i.set_service("sales");
  i.set_value(8196);
  i.set_method("Dial");
  i.set_param("2002");
  return i;
}

Lib::TItem sessionItem(int value) {
  Lib::TItem i = item(8);
  i.set_value(value);
  return i;
}

const std::string LOGOUT_TEXT = "ROREV 로그아웃";
const std::string BIN(remoting::MESSAGE_DISPATCHER_PATH);

class CallTest : public ::testing::Test {
 protected:
  CallTest() : dispatcher(registry), server(BIN, dispatcher) {
    Lib::registerLibServer(registry, [this] { return std::make_unique<RecorderPbx>(recorder); });
    server.setPort(0);
    server.start();
    call.setPort(server.boundPort());
  }

  void stopRingdesk() { server.stop(); }
  void connectSink() { call.setSink(&events); }
  void logIn() {  // as a login result would leave the control, without telling the page
    ICALLEvents* page = call.sink();
    call.setSink(nullptr);
    call.SessionResult(control::SESSION_LOGIN);
    call.setSink(page);
    ASSERT_TRUE(call.IsConnected());
    ASSERT_TRUE(timer.enabled());
  }

  Recorder recorder;
  remoting::Registry registry;
  remoting::MessageDispatcher dispatcher;
  remoting::HttpServer server;
  FakeTimer timer;
  FakeMemo memo;
  FakeErrorBox errorBox;
  FixedClock clock;
  TCALL call{CallHost{timer, memo, errorBox, clock}};
  StrictMock<MockEvents> events;
};

// ---- Creation and the local members -----------------------------------------------------

TEST_F(CallTest, StartsWithItsValuesAtCreation) {
  TCALL fresh{CallHost{timer, memo, errorBox, clock}};
  EXPECT_EQ(fresh.Port(), 8080);
  EXPECT_EQ(fresh.PBXServer(), "");
  EXPECT_EQ(fresh.DialNum(), "");
  EXPECT_EQ(fresh.Group(), "");
  EXPECT_EQ(fresh.AppServer(), "");
  EXPECT_EQ(fresh.Status(), "");
  EXPECT_FALSE(fresh.IsConnected());
  EXPECT_EQ(fresh.ErrMsg(), "");
  EXPECT_EQ(fresh.sink(), nullptr);
  EXPECT_FALSE(fresh.IsDebug());
  EXPECT_FALSE(timer.enabled());
  EXPECT_FALSE(memo.visible());
}

struct TrimCase {
  const char* name;
  std::string stored;
  std::string read;
};

TEST_F(CallTest, DialNumReaderTrimsBlanksAndControlCharactersOnly) {
  const TrimCase cases[] = {
      {"blanks around", "  0101234 ", "0101234"},
      {"control characters around", "\t\r\n0101234\x01\x1f", "0101234"},
      {"inner blanks kept", " 010 1234 ", "010 1234"},
      {"blanks only", " \t ", ""},
      {"DEL is not a blank",
       "\x7f"
       "123",
       "\x7f"
       "123"},
      {"multi-byte text untouched", " 내선 12 ", "내선 12"},
  };
  for (const TrimCase& c : cases) {
    call.setDialNum(c.stored);
    EXPECT_EQ(call.DialNum(), c.read) << c.name;
  }
  EXPECT_THAT(recorder.received(), IsEmpty());
}

TEST_F(CallTest, DoDialSendsTheNumberAsStored) {
  call.setDialNum(" 0101234 ");
  call.DoDial();
  EXPECT_THAT(recorder.received(), ElementsAre("Dial( 0101234 )"));
  EXPECT_EQ(call.DialNum(), "0101234");
}

TEST_F(CallTest, DoDialWithNothingToDialSendsNothing) {
  for (const char* number : {"", "   ", "\t\r\n"}) {
    call.setDialNum(number);
    call.DoDial();
  }
  EXPECT_THAT(recorder.received(), IsEmpty());
}

TEST_F(CallTest, AppServerIsKeptButNeverSent) {
  call.setAppServer("http://app.example/agent");
  EXPECT_EQ(call.AppServer(), "http://app.example/agent");
  call.setPBXServer("10.0.0.5");
  EXPECT_EQ(call.PBXServer(), "10.0.0.5");
  EXPECT_THAT(recorder.received(), IsEmpty());
}

TEST_F(CallTest, IsDebugClearsTheLogAndShowsOrHidesIt) {
  memo.append("old line");
  call.setIsDebug(true);
  EXPECT_TRUE(call.IsDebug());
  EXPECT_TRUE(memo.visible());
  EXPECT_THAT(memo.lines, IsEmpty());

  memo.append("another line");
  call.setIsDebug(false);
  EXPECT_FALSE(call.IsDebug());
  EXPECT_FALSE(memo.visible());
  EXPECT_THAT(memo.lines, IsEmpty());
  EXPECT_THAT(recorder.received(), IsEmpty());
}

// ---- The remote members -----------------------------------------------------------------

struct MemberCase {
  const char* member;
  std::function<void(TCALL&)> act;
  std::string sent;
};

TEST_F(CallTest, EachRemoteMemberMakesExactlyOneCall) {
  const MemberCase cases[] = {
      {"DoAnswer", [](TCALL& c) { c.DoAnswer(); }, "Answer()"},
      {"DoHangup", [](TCALL& c) { c.DoHangup(); }, "Hangup()"},
      {"DoLogon",
       [](TCALL& c) {
         c.setPBXServer("10.0.0.5");
         c.DoLogon("agent", "pw");
       },
       "Login(10.0.0.5,agent,pw)"},
      {"DoLogout", [](TCALL& c) { c.DoLogout(); }, "Logout()"},
      {"Group", [](TCALL& c) { c.setGroup("7"); }, "SetGroup(7)"},
      {"DoDone", [](TCALL& c) { c.DoDone(); }, "DoDone()"},
      {"DoObAfter", [](TCALL& c) { c.DoObAfter(); }, "DoObAfter()"},
      {"AutoCallAfter true", [](TCALL& c) { c.setAutoCallAfter(true); }, "AutoCallAfter(true)"},
      {"AutoCallAfter false", [](TCALL& c) { c.setAutoCallAfter(false); }, "AutoCallAfter(false)"},
      {"DoRest", [](TCALL& c) { c.DoRest(); }, "DoRest()"},
      {"DoEdu", [](TCALL& c) { c.DoEdu(); }, "DoEdu()"},
      {"DoMeal", [](TCALL& c) { c.DoMeal(); }, "DoMeal()"},
      {"DoMeet", [](TCALL& c) { c.DoMeet(); }, "DoMeet()"},
      {"DoEtc", [](TCALL& c) { c.DoEtc(); }, "DoEtc()"},
      {"DoTransfer", [](TCALL& c) { c.DoTransfer("2001"); }, "Transfer(2001)"},
      {"DoHold", [](TCALL& c) { c.DoHold(); }, "Hold()"},
      {"Noti", [](TCALL& c) { c.Noti("c-1", "hello"); }, "Noti(c-1,hello)"},
      {"DoPickup", [](TCALL& c) { c.DoPickup("3001"); }, "Pickup(3001)"},
      {"DoAct", [](TCALL& c) { c.DoAct(); }, "DoAct()"},
      {"DoNotAct", [](TCALL& c) { c.DoNotAct("LUNCH"); }, "DoNotAct(LUNCH)"},
      {"IsEvent true", [](TCALL& c) { c.setIsEvent(true); }, "IsEvent(true)"},
      {"IsEvent false", [](TCALL& c) { c.setIsEvent(false); }, "IsEvent(false)"},
  };
  for (const MemberCase& c : cases) {
    recorder.clear();
    c.act(call);
    EXPECT_THAT(recorder.received(), ElementsAre(c.sent)) << c.member;
  }
}

TEST_F(CallTest, DoLogonWithoutPBXServerSendsNothingAndLeavesTheTimerOff) {
  call.DoLogon("agent", "pw");
  EXPECT_THAT(recorder.received(), IsEmpty());
  EXPECT_FALSE(timer.enabled());
}

TEST_F(CallTest, DoLogonStartsTheTimerBeforeLoginIsSentAndDoLogoutStopsItBefore) {
  std::vector<std::string> seen;  // the timer's state as each operation reached the server
  recorder.onCall = [&](const std::string& name) {
    seen.push_back(name + (timer.enabled() ? " timer on" : " timer off"));
  };
  call.setPBXServer("10.0.0.5");
  call.DoLogon("agent", "pw");
  EXPECT_TRUE(timer.enabled());
  call.DoLogout();
  EXPECT_FALSE(timer.enabled());
  EXPECT_THAT(seen, ElementsAre("Login timer on", "Logout timer off"));
}

TEST_F(CallTest, DoActEmptiesStatusAndDoNotActSetsIt) {
  call.DoNotAct("LUNCH");
  EXPECT_EQ(call.Status(), "LUNCH");
  call.DoAct();
  EXPECT_EQ(call.Status(), "");
}

// ---- The channel's target ---------------------------------------------------------------

class RoutingChannel : public remoting::ClientChannel {
 public:
  // Hands each request straight to a dispatcher and remembers where it was meant to go.
  explicit RoutingChannel(remoting::HttpDispatcher& target) : target_(target) {}
  remoting::ChannelReply dispatch(std::string_view request) override {
    sentTo.push_back(url);
    remoting::DispatchResult result = target_.dispatch(request);
    return {result.status, result.body};
  }
  std::string url;
  std::vector<std::string> sentTo;

 private:
  remoting::HttpDispatcher& target_;
};

TEST_F(CallTest, PortRewritesTheTargetOfTheNextCall) {
  RoutingChannel channel(dispatcher);
  {
    TCALL routed{CallHost{timer, memo, errorBox, clock}, channel,
                 [&](const std::string& url) { channel.url = url; }};
    routed.DoAnswer();
    routed.setPort(8043);
    EXPECT_EQ(routed.Port(), 8043);
    routed.DoHangup();
    EXPECT_THAT(channel.sentTo,
                ElementsAre("http://127.0.0.1:8080/bin", "http://127.0.0.1:8043/bin"));
    EXPECT_THAT(recorder.received(), ElementsAre("Answer()", "Hangup()"));
  }
  EXPECT_FALSE(channel.onException) << "a destroyed control stays wired to the channel";
}

TEST_F(CallTest, PortMovesTheHttpChannelOffAndBackOntoRingdesk) {
  const int live = call.Port();
  remoting::HttpServer other(BIN, dispatcher);
  other.setPort(0);
  other.start();
  const int otherPort = other.boundPort();
  other.stop();  // nothing listens there now

  call.setPort(otherPort);
  EXPECT_THROW(call.DoHold(), remoting::TransportError);
  call.setPort(live);
  call.DoHold();
  EXPECT_THAT(recorder.received(), ElementsAre("Hold()"));
}

TEST_F(CallTest, PortOutsideTheTcpRangeIsStoredAndTheWriterFails) {
  for (int port : {-1, 65536}) {
    EXPECT_THROW(call.setPort(port), std::invalid_argument) << port;
    EXPECT_EQ(call.Port(), port);
  }
  EXPECT_THAT(recorder.received(), IsEmpty());
}

// ---- Failed calls -----------------------------------------------------------------------

TEST_F(CallTest, GroupWriterWhileRingdeskIsDownKeepsTheValueAndLogsOut) {
  connectSink();
  logIn();
  EXPECT_CALL(events, OnSessionResult(12293, LOGOUT_TEXT));
  stopRingdesk();

  std::string thrown;
  try {
    call.setGroup("7");
  } catch (const remoting::TransportError& error) {
    thrown = error.what();
  }
  EXPECT_FALSE(thrown.empty()) << "the writer must fail";
  EXPECT_EQ(call.Group(), "7");
  EXPECT_EQ(call.ErrMsg(), thrown);
  EXPECT_FALSE(call.IsConnected());
  EXPECT_FALSE(timer.enabled());
  EXPECT_THAT(errorBox.shown, IsEmpty()) << "members fail to their caller, not into a box";
}

TEST_F(CallTest, DoActEmptiesStatusEvenWhenRingdeskIsDown) {
  call.DoNotAct("LUNCH");
  stopRingdesk();
  EXPECT_THROW(call.DoAct(), remoting::TransportError);
  EXPECT_EQ(call.Status(), "");
  EXPECT_FALSE(call.ErrMsg().empty());
}

TEST_F(CallTest, StatusMembersDoTheirLocalWorkBeforeAFailingCall) {
  std::string statusOnArrival;  // what Status held when the operation reached Ringdesk
  recorder.onCall = [&](const std::string&) { statusOnArrival = call.Status(); };

  recorder.fail("DoNotAct");
  EXPECT_THROW(call.DoNotAct("MEAL"), remoting::ServerException);
  EXPECT_EQ(statusOnArrival, "MEAL");
  EXPECT_EQ(call.Status(), "") << "the logout result of the failure empties it again";

  recorder.onCall = nullptr;
  recorder.fail("");
  call.DoNotAct("LUNCH");
  recorder.onCall = [&](const std::string&) { statusOnArrival = call.Status(); };
  recorder.fail("DoAct");
  EXPECT_THROW(call.DoAct(), remoting::ServerException);
  EXPECT_EQ(statusOnArrival, "");
}

TEST_F(CallTest, ServerExceptionLogsOutAndKeepsTheServersMessage) {
  connectSink();
  logIn();
  EXPECT_CALL(events, OnSessionResult(12293, LOGOUT_TEXT));
  recorder.fail("Hold");
  EXPECT_THROW(call.DoHold(), remoting::ServerException);
  EXPECT_EQ(call.ErrMsg(), "Hold refused by the PBX");
  EXPECT_FALSE(call.IsConnected());
  EXPECT_FALSE(timer.enabled());
  EXPECT_THAT(recorder.received(), ElementsAre("Hold()")) << "nothing is retried";
}

TEST_F(CallTest, ErrMsgSurvivesALaterSuccessfulLogin) {
  recorder.fail("Transfer");
  EXPECT_THROW(call.DoTransfer("2001"), remoting::ServerException);
  recorder.fail("");
  call.setPBXServer("10.0.0.5");
  call.DoLogon("agent", "pw");
  call.SessionResult(control::SESSION_LOGIN);
  EXPECT_EQ(call.ErrMsg(), "Transfer refused by the PBX");
}

TEST_F(CallTest, ChannelHandlersRefuseRetryAndLetTheServerExceptionRise) {
  bool retry = true;
  call.ChannelException(remoting::TransportError("Connection refused"), retry);
  EXPECT_FALSE(retry);
  EXPECT_EQ(call.ErrMsg(), "Connection refused");

  logIn();
  bool raise = false;
  call.MessageServerException(remoting::ServerException("Exception", "no line"), raise);
  EXPECT_TRUE(raise);
  EXPECT_EQ(call.ErrMsg(), "no line");
  EXPECT_FALSE(timer.enabled());

  logIn();
  call.ChannelAsyncException(remoting::TransportError("reset"));
  EXPECT_EQ(call.ErrMsg(), "reset");
  EXPECT_FALSE(call.IsConnected());
  EXPECT_FALSE(timer.enabled());
}

// ---- Session results --------------------------------------------------------------------

struct SessionCase {
  int code;
  std::string text;
  bool loggedIn;
};

TEST_F(CallTest, SessionResultTable) {
  const SessionCase cases[] = {
      {12288, "ROREV연결중 네트웍에러가 발생했습니다.", false},
      {12289, "ROREV연결중 ROREV로부터 응답을 받지 못했습니다.", false},
      {12290, "오류", false},
      {12291, "잘못된 아이디 또는 비밀번호 입니다.", false},
      {12292, "ROREV 로그인", true},
      {12293, "ROREV 로그아웃", false},
      {12294, "PBX의 버전이 낮아서 연결할 수가 없습니다.", false},
      {12295, "", false},
      {0, "", false},
  };
  connectSink();
  for (const SessionCase& c : cases) {
    logIn();
    call.DoNotAct("REST");
    EXPECT_CALL(events, OnSessionResult(c.code, c.text));
    call.SessionResult(c.code);
    EXPECT_EQ(call.IsConnected(), c.loggedIn) << c.code;
    EXPECT_EQ(timer.enabled(), c.loggedIn) << c.code;
    EXPECT_EQ(call.Status(), "") << c.code;
    ::testing::Mock::VerifyAndClearExpectations(&events);
  }
}

TEST_F(CallTest, SessionResultWithoutSinkChangesStateAndFiresNothing) {
  connectSink();
  call.setSink(nullptr);  // a disconnected sink must not be called (strict mock)
  call.SessionResult(12292);
  EXPECT_TRUE(call.IsConnected());
  EXPECT_TRUE(timer.enabled());
  call.SessionResult(12291);
  EXPECT_FALSE(call.IsConnected());
  EXPECT_FALSE(timer.enabled());
}

// ---- The poll ---------------------------------------------------------------------------

TEST_F(CallTest, WithoutSinkATickRequestsNothing) {
  recorder.enqueue(item(6));
  logIn();
  call.TimerTimer();
  EXPECT_THAT(recorder.received(), IsEmpty());
  // The item is still queued for a page that connects later.
  connectSink();
  EXPECT_CALL(events, OnCallRinging);
  call.TimerTimer();
}

TEST_F(CallTest, AnEmptyListLogsNothing) {
  connectSink();
  call.setIsDebug(true);
  call.TimerTimer();
  EXPECT_EQ(recorder.count("Events()"), 1);
  EXPECT_THAT(memo.lines, IsEmpty());
}

TEST_F(CallTest, RingingAnswerAndDisconnectFireInQueueOrderWithTheirFields) {
  connectSink();
  recorder.enqueue(item(6));
  recorder.enqueue(item(1));
  recorder.enqueue(item(3));
  {
    InSequence order;
    EXPECT_CALL(events, OnCallRinging(7, "S1", "S2", "1001", "2002", "C1", "C2", "sales"));
    EXPECT_CALL(events, OnCallAnswer(7, "S1", "S2", "1001", "2002", "C1", "C2", "10:00:01"));
    EXPECT_CALL(events,
                OnCallDisconnect(7, "S1", "S2", "1001", "2002", "C1", "C2", "10:05:00", 299, 1, 3));
  }
  call.TimerTimer();
  EXPECT_EQ(recorder.count("Events()"), 1) << "one request per pass";
}

TEST_F(CallTest, EveryKindFiresItsEventWithItsArguments) {
  connectSink();
  for (int kind : {2, 4, 5, 7, 10}) recorder.enqueue(item(kind));
  {
    InSequence order;
    EXPECT_CALL(events, OnCallDialing(7, "S1", "S2", "1001", "2002", "C1", "10:00:00", 3));
    EXPECT_CALL(events, OnCallIncoming(7, "S1", "S2", "1001", "2002", "C1", "C2", "10:00:00", 3));
    EXPECT_CALL(events, OnCallRecorded(7, "S1", "S2", "1001", "2002", "C1", "C2", "10:05:00", 299,
                                       "D:\\rec\\7.wav", 290));
    EXPECT_CALL(events, OnRequestResult(8196, "Dial", "2002"));
    EXPECT_CALL(events, OnNoti("S1", "S2", "2002"));
  }
  call.TimerTimer();
}

TEST_F(CallTest, CallStatusIsTrueOnlyForStatusOne) {
  connectSink();
  for (int status : {1, 2, 0}) {
    Lib::TItem i = item(9);
    i.set_status(status);
    recorder.enqueue(i);
  }
  {
    InSequence order;
    EXPECT_CALL(events, OnCallStatus("S1", true));
    EXPECT_CALL(events, OnCallStatus("S1", false)).Times(2);
  }
  call.TimerTimer();
}

TEST_F(CallTest, UnknownKindsAreSkippedButStillGetTheirDateLine) {
  connectSink();  // strict: any event fired fails the test
  call.setIsDebug(true);
  for (int kind : {0, 11, -1}) recorder.enqueue(item(kind));
  call.TimerTimer();
  EXPECT_THAT(memo.lines, ElementsAre(DATE_LINE, DATE_LINE, DATE_LINE));
}

TEST_F(CallTest, LoginResultMidListKeepsThePollAndLogoutStopsItAfterTheList) {
  connectSink();
  logIn();
  recorder.enqueue(item(6, 1));
  recorder.enqueue(sessionItem(12292));
  recorder.enqueue(item(1, 1));
  {
    InSequence order;
    EXPECT_CALL(events, OnCallRinging(1, "S1", "S2", "1001", "2002", "C1", "C2", "sales"));
    EXPECT_CALL(events, OnSessionResult(12292, "ROREV 로그인"));
    EXPECT_CALL(events, OnCallAnswer(1, "S1", "S2", "1001", "2002", "C1", "C2", "10:00:01"));
  }
  call.TimerTimer();
  EXPECT_TRUE(timer.enabled());
  EXPECT_TRUE(call.IsConnected());
  ::testing::Mock::VerifyAndClearExpectations(&events);

  recorder.enqueue(item(6, 2));
  recorder.enqueue(sessionItem(12293));
  recorder.enqueue(item(3, 2));
  {
    InSequence order;
    EXPECT_CALL(events, OnCallRinging(2, "S1", "S2", "1001", "2002", "C1", "C2", "sales"));
    EXPECT_CALL(events, OnSessionResult(12293, LOGOUT_TEXT));
    EXPECT_CALL(events,
                OnCallDisconnect(2, "S1", "S2", "1001", "2002", "C1", "C2", "10:05:00", 299, 1, 3));
  }
  call.TimerTimer();
  EXPECT_FALSE(timer.enabled());
  EXPECT_FALSE(call.IsConnected());
}

TEST_F(CallTest, DebugLogLinesAreWrittenVerbatim) {
  NiceMock<MockEvents> page;
  call.setSink(&page);
  call.setIsDebug(true);
  for (int kind = 1; kind <= 10; ++kind) {
    recorder.enqueue(kind == 8 ? sessionItem(12292) : item(kind));
  }
  call.TimerTimer();
  const std::string who =
      "call_idx:7, caller_session_id:S1, callee_session_id:S2, caller:1001, "
      "callee:2002, caller_channel:C1";
  EXPECT_THAT(
      memo.lines,
      ElementsAre(DATE_LINE, "[OnCallAnswer]", who + ", callee_channel:C2, answer_time:10:00:01",
                  DATE_LINE, "[OnCallDialing]", who + ", start_time:10:00:00, status:3", DATE_LINE,
                  "[OnCallDisconnect]",
                  who + ", callee_channel:C2, end_time:10:05:00, call_duration:299, "
                        "callee_only_disconnected:1, status:3",
                  DATE_LINE, "[OnCallIncoming]",
                  who + ", callee_channel:C2, start_time:10:00:00, status:3", DATE_LINE,
                  "[OnCallRecorded]",
                  who + ", callee_channel:C2, end_time:10:05:00, call_duration:299, "
                        "file_path:D:\\rec\\7.wav, record_duration:290",
                  DATE_LINE, "[OnCallRinging]", who + ", callee_channel:C2, service:sales",
                  DATE_LINE, "OnRequestResult : value:8196, method:Dial, param:2002", DATE_LINE,
                  "OnSessionResult : value:12292", DATE_LINE, "OnCallStatus : status:S1, value:3)",
                  DATE_LINE));
}

TEST_F(CallTest, HiddenLogGetsNoLines) {
  NiceMock<MockEvents> page;
  call.setSink(&page);
  for (int kind : {1, 7, 9}) recorder.enqueue(item(kind));
  call.TimerTimer();
  EXPECT_THAT(memo.lines, IsEmpty());
}

TEST_F(CallTest, FailedFireStopsThePassShowsTheErrorAndKeepsTheTimer) {
  connectSink();
  call.setIsDebug(true);
  logIn();
  recorder.enqueue(item(6));
  recorder.enqueue(item(1));
  recorder.enqueue(item(3));
  {
    InSequence order;
    EXPECT_CALL(events, OnCallRinging);
    EXPECT_CALL(events, OnCallAnswer).WillOnce(Throw(std::runtime_error("sink refused")));
  }
  call.TimerTimer();
  EXPECT_THAT(errorBox.shown, ElementsAre("sink refused"));
  EXPECT_TRUE(timer.enabled());
  EXPECT_TRUE(call.IsConnected());
  // Ringing's lines, then the answer's date line and nothing after it.
  ASSERT_EQ(memo.lines.size(), 4u);
  EXPECT_EQ(memo.lines[3], DATE_LINE);

  // The disconnect was handed over already and is gone; the next pass runs normally.
  recorder.enqueue(item(2));
  EXPECT_CALL(events, OnCallDialing);
  call.TimerTimer();
  EXPECT_EQ(recorder.count("Events()"), 2);
}

TEST_F(CallTest, FailedEventsRequestLogsOutAndShowsTheError) {
  connectSink();
  logIn();
  stopRingdesk();
  EXPECT_CALL(events, OnSessionResult(12293, LOGOUT_TEXT));
  call.TimerTimer();
  EXPECT_FALSE(call.ErrMsg().empty());
  EXPECT_THAT(errorBox.shown, ElementsAre(call.ErrMsg()));
  EXPECT_FALSE(timer.enabled());
  EXPECT_FALSE(call.IsConnected());
}

TEST_F(CallTest, NestedTickIsSkippedSoEventsKeepQueueOrder) {
  connectSink();
  recorder.enqueue(item(6, 1));
  recorder.enqueue(item(1, 1));
  {
    InSequence order;
    // The page's ringing handler answers, and while it waits (a modal dialog) the timer ticks;
    // meanwhile Ringdesk queues the next event.
    EXPECT_CALL(events, OnCallRinging(1, "S1", "S2", "1001", "2002", "C1", "C2", "sales"))
        .WillOnce(Invoke([&](auto&&...) {
          call.DoAnswer();
          recorder.enqueue(item(3, 1));
          call.TimerTimer();
        }));
    EXPECT_CALL(events, OnCallAnswer(1, "S1", "S2", "1001", "2002", "C1", "C2", "10:00:01"));
    EXPECT_CALL(events,
                OnCallDisconnect(1, "S1", "S2", "1001", "2002", "C1", "C2", "10:05:00", 299, 1, 3));
  }
  call.TimerTimer();
  EXPECT_THAT(recorder.received(), ElementsAre("Events()", "Answer()"));
  call.TimerTimer();  // the item queued meanwhile comes with the next pass
  EXPECT_EQ(recorder.count("Events()"), 2);
}

// ---- Form events ------------------------------------------------------------------------

TEST_F(CallTest, FormEventsAreForwardedOnlyWhileASinkIsHeld) {
  call.ActivateEvent();  // no sink yet: nothing to call
  connectSink();
  {
    InSequence order;
    EXPECT_CALL(events, OnActivate());
    EXPECT_CALL(events, OnAfterMonitorDpiChanged(96, 144));
    EXPECT_CALL(events, OnBeforeMonitorDpiChanged(144, 96));
    EXPECT_CALL(events, OnDeactivate());
    EXPECT_CALL(events, OnPaint());
    EXPECT_CALL(events, OnDestroy());
  }
  call.ActivateEvent();
  call.AfterMonitorDpiChangedEvent(96, 144);
  call.BeforeMonitorDpiChangedEvent(144, 96);
  call.DeactivateEvent();
  call.PaintEvent();
  call.DestroyEvent();
  EXPECT_THAT(recorder.received(), IsEmpty());
}

}  // namespace

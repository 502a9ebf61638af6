// The PBX service object: log entries, component calls, state, queries and the agent status
// commands.
#include "bridge/PBX_Impl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recording_pbx_api.h"

namespace bridge {
namespace {

using testing::RecordingPbxApi;
using Lines = std::vector<std::string>;

const std::string SEP(SEPARATOR_LINE);

class PbxImplTest : public ::testing::Test {
 public:  // the case tables below set the fixture up
  void SetUp() override { frm.setIsLog(true); }

  void makeCurrentCall(Lib::Integer idx) {
    frm.APICallRinging(idx, "", "", "", "", "", "", "");
    frm.clearItems();
  }
  void noCurrentCall() { disconnect(frm.CallIdx()); }
  void disconnect(Lib::Integer idx) {
    frm.APICallDisconnect(idx, "", "", "", "2002", "", "", "", 0, 0, 12);
  }
  void restart() {  // log, calls and queue empty again, state kept
    frm.Log().clear();
    frm.clearItems();
    api.clearCalls();
  }

  RecordingPbxApi api;
  TfrmMain frm{api};
  TPBX pbx{frm};
};

struct OperationCase {
  const char* name;
  std::function<void(PbxImplTest&)> setUp;
  std::function<void(TPBX&)> run;
  Lines log;    // every line, the separator included
  Lines calls;  // component calls
};

const std::vector<OperationCase>& operationCases() {
  auto none = [](PbxImplTest&) {};
  static const std::vector<OperationCase> cases = {
      {"Login",
       none,
       [](TPBX& p) { p.Login("10.0.0.1", "agent7", "s3cret!"); },
       {SEP, "Login Method", "server_addr : 10.0.0.1, username:agent7, passwd:********"},
       {"OpenSession(10.0.0.1,agent7,s3cret!)"}},
      {"Logout", none, [](TPBX& p) { p.Logout(); }, {SEP, "Logout Method"}, {"CloseSession()"}},
      {"Answer passes the current call",
       [](PbxImplTest& t) { t.makeCurrentCall(7); },
       [](TPBX& p) { p.Answer(); },
       {SEP, "Answer Method"},
       {"Answer(7)"}},
      {"Answer without a call passes 0",
       none,
       [](TPBX& p) { p.Answer(); },
       {SEP, "Answer Method"},
       {"Answer(0)"}},
      {"Hangup passes the current call",
       [](PbxImplTest& t) { t.makeCurrentCall(7); },
       [](TPBX& p) { p.Hangup(); },
       {SEP, "Hangup Method"},
       {"Hangup(7)"}},
      {"Hangup after a disconnect passes 0",
       [](PbxImplTest& t) {
         t.makeCurrentCall(7);
         t.frm.APICallDisconnect(7, "", "", "", "2002", "", "", "", 0, 0, 12);
       },
       [](TPBX& p) { p.Hangup(); },
       {SEP, "Hangup Method"},
       {"Hangup(0)"}},
      {"Hold with index 7 logs 7 and passes 7",
       [](PbxImplTest& t) { t.makeCurrentCall(7); },
       [](TPBX& p) { p.Hold(); },
       {SEP, "Hold Method : 7"},
       {"Hold(7)"}},
      {"Hold without a call",
       none,
       [](TPBX& p) { p.Hold(); },
       {SEP, "Hold Method : 0"},
       {"Hold(0)"}},
      {"Transfer",
       [](PbxImplTest& t) { t.makeCurrentCall(12); },
       [](TPBX& p) { p.Transfer("2005"); },
       {SEP, "Transfer Method : 2005"},
       {"Transfer(12,2005)"}},
      {"Dial",
       none,
       [](TPBX& p) { p.Dial("0212345678"); },
       {SEP, "Dial Method : 0212345678"},
       {"Dial(0212345678)"}},
      {"Dial passes odd text unchanged",
       none,
       [](TPBX& p) { p.Dial(" %s 12 "); },
       {SEP, "Dial Method :  %s 12 "},
       {"Dial( %s 12 )"}},
      {"Pickup",
       none,
       [](TPBX& p) { p.Pickup("1002"); },
       {SEP, "Pickup Method : 1002"},
       {"Pickup(1002)"}},
      {"AutoCallBack",
       none,
       [](TPBX& p) { p.AutoCallBack("0101234"); },
       {SEP, "AutoCallBack Method : 0101234"},
       {"AutoCallback(0101234)"}},
      {"SetGroup",
       none,
       [](TPBX& p) { p.SetGroup("301"); },
       {SEP, "그룹 번호 설정 명령어 실행 : 301"},
       {}},
      {"AutoCallAfter true",
       none,
       [](TPBX& p) { p.AutoCallAfter(true); },
       {SEP, "자동 후처리 옵션 명령어 실행 : True"},
       {}},
      {"AutoCallAfter false",
       none,
       [](TPBX& p) { p.AutoCallAfter(false); },
       {SEP, "자동 후처리 옵션 명령어 실행 : False"},
       {}},
      {"Connect", none, [](TPBX& p) { p.Connect(); }, {SEP, "Server Connect"}, {}},
      {"Noti does not log its arguments",
       none,
       [](TPBX& p) { p.Noti("1002", "hello"); },
       {SEP, "Noti Method"},
       {}},
      {"IsEvent writes no log", none, [](TPBX& p) { p.IsEvent(true); }, {}, {}},
      {"SetAppServer writes no log", none, [](TPBX& p) { p.SetAppServer("app:1"); }, {}, {}},
      {"Events writes no log", none, [](TPBX& p) { p.Events(); }, {}, {}},
      {"GetStatus writes no log", none, [](TPBX& p) { p.GetStatus(); }, {}, {}},
      {"DoAct dials *73 and writes no log", none, [](TPBX& p) { p.DoAct(); }, {}, {"Dial(*73)"}},
  };
  return cases;
}

TEST_F(PbxImplTest, OperationsLogThenCallTheComponent) {
  for (const OperationCase& c : operationCases()) {
    SCOPED_TRACE(c.name);
    noCurrentCall();
    c.setUp(*this);
    restart();
    c.run(pbx);
    EXPECT_EQ(frm.Log().lines(), c.log);
    EXPECT_EQ(api.calls(), c.calls);
  }
}

TEST_F(PbxImplTest, WithLogOffOperationsWriteNothingButStillAct) {
  frm.setIsLog(false);
  for (const OperationCase& c : operationCases()) {
    SCOPED_TRACE(c.name);
    noCurrentCall();
    c.setUp(*this);
    restart();
    c.run(pbx);
    EXPECT_TRUE(frm.Log().lines().empty());
    EXPECT_EQ(api.calls(), c.calls);
  }
}

// A value that would forge a log entry of its own: a separator and a "Login Method" line.
const std::string FORGED = "\r\n=================================\r\nLogin Method";
const std::string FORGED_SHOWN = "\\r\\n=================================\\r\\nLogin Method";

TEST_F(PbxImplTest, ValuesFromTheClientAreLoggedOnTheirLineAndReachTheComponentAsSent) {
  struct Case {
    const char* name;
    std::string group;  // as SetGroup left it
    std::function<void(TPBX&)> run;
    Lines log;    // after the separator line
    Lines calls;  // the forged value as it was sent
  };
  const std::string& V = FORGED;
  const std::string& E = FORGED_SHOWN;
  const Case cases[] = {
      {"Dial", "", [&](TPBX& p) { p.Dial(V); }, {"Dial Method : " + E}, {"Dial(" + V + ")"}},
      {"Transfer",
       "",
       [&](TPBX& p) { p.Transfer(V); },
       {"Transfer Method : " + E},
       {"Transfer(0," + V + ")"}},
      {"Pickup",
       "",
       [&](TPBX& p) { p.Pickup(V); },
       {"Pickup Method : " + E},
       {"Pickup(" + V + ")"}},
      {"AutoCallBack",
       "",
       [&](TPBX& p) { p.AutoCallBack(V); },
       {"AutoCallBack Method : " + E},
       {"AutoCallback(" + V + ")"}},
      {"Login's server address and user name",
       "",
       [&](TPBX& p) { p.Login(V, V, "pw"); },
       {"Login Method", "server_addr : " + E + ", username:" + E + ", passwd:********"},
       {"OpenSession(" + V + "," + V + ",pw)"}},
      {"SetGroup", "", [&](TPBX& p) { p.SetGroup(V); }, {"그룹 번호 설정 명령어 실행 : " + E}, {}},
      {"DoNotAct",
       "",
       [&](TPBX& p) { p.DoNotAct(V); },
       {"후처리 명령어 실행 : DoNotAct(" + E + ")", "그룹번호가 없어서 후처리 명령어 실행 중지"},
       {}},
      {"DoNotAct with the group SetGroup was given",
       V,
       [&](TPBX& p) { p.DoNotAct("X"); },
       {"후처리 명령어 실행 : DoNotAct(X)", E + "그룹번호로 후처리 실행"},
       {"Dial(*72" + V + ")"}},
      {"a break with the group SetGroup was given",
       V,
       [&](TPBX& p) { p.DoRest(); },
       {"휴식 명령어 실행 : DoRest", "휴식 상태로 설정후 *72" + E + "명령어 실행"},
       {"Dial(*72" + V + ")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frm.setGroup(c.group);
    restart();
    c.run(pbx);
    Lines expected{SEP};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(frm.Log().lines(), expected);
    EXPECT_EQ(api.calls(), c.calls);
  }
  // the state keeps the values as sent
  pbx.SetGroup(V);
  pbx.DoNotAct(V);
  EXPECT_EQ(frm.Group(), V);
  EXPECT_EQ(frm.Status(), V);
}

TEST_F(PbxImplTest, LoginLineGivesNothingOfThePasswordAway) {
  const std::vector<std::string> passwords = {"", "a", "12345678", "********",
                                              "비밀번호-of-some-length-0123456789"};
  std::string firstLine;
  for (const std::string& password : passwords) {
    SCOPED_TRACE(password);
    restart();
    pbx.Login("pbx.example", "agent7", password);
    const Lines log = frm.Log().lines();
    ASSERT_EQ(log.size(), 3u);
    if (password.size() > 1 && password != PASSWORD_MASK) {
      EXPECT_EQ(log[2].find(password), std::string::npos);
    }
    if (firstLine.empty()) firstLine = log[2];
    EXPECT_EQ(log[2], firstLine);  // the same line whatever the password and its length
    EXPECT_EQ(api.calls(), Lines{"OpenSession(pbx.example,agent7," + password + ")"});
  }
}

// The call the agent's Hangup ends after the PBX reported these calls: the end of a call other
// than the current one leaves the agent's hold on the current call.
TEST_F(PbxImplTest, HangupEndsTheCurrentCallWhateverOtherCallEnded) {
  const auto talkingOn = [](PbxImplTest& t, Lib::Integer idx) {
    t.frm.APICallIncoming(idx, "", "", "5551234", "1001", "", "", "", 0);
    t.frm.APICallRinging(idx, "", "", "5551234", "1001", "", "", "");
    t.frm.APICallAnswer(idx, "", "", "5551234", "1001", "", "", "");
  };
  const struct {
    const char* story;
    std::function<void(PbxImplTest&)> events;
    std::string hangup;
  } stories[] = {
      {"an unrelated call ends while the agent talks",
       [&](PbxImplTest& t) {
         talkingOn(t, 43);
         t.disconnect(99998);
       },
       "Hangup(43)"},
      {"a call the agent dialled before ends after the agent took another",
       [&](PbxImplTest& t) {
         t.frm.APICallDialing(40, "", "", "1001", "3006", "", "", 0);
         talkingOn(t, 43);
         t.disconnect(40);
       },
       "Hangup(43)"},
      {"the agent's own call ends",
       [&](PbxImplTest& t) {
         talkingOn(t, 43);
         t.disconnect(99998);
         t.disconnect(43);
       },
       "Hangup(0)"},
      // The ringing call is the current one, as every ringing call is: its end leaves none.
      {"a second call rings at the talking agent and its caller gives up",
       [&](PbxImplTest& t) {
         talkingOn(t, 43);
         t.frm.APICallIncoming(44, "", "", "5559876", "1001", "", "", "", 0);
         t.frm.APICallRinging(44, "", "", "5559876", "1001", "", "", "");
         t.disconnect(44);
       },
       "Hangup(0)"},
  };
  for (const auto& s : stories) {
    SCOPED_TRACE(s.story);
    noCurrentCall();
    s.events(*this);
    restart();
    pbx.Hangup();
    EXPECT_EQ(api.calls(), Lines{s.hangup});
  }
}

// The component refuses the call with its own text (a vendor's message may hold a line break or
// an escape sequence): the operation's entry ends with that text, escaped as every logged value
// is, and the caller gets the very error the component raised.
TEST_F(PbxImplTest, FailingComponentCallIsLoggedAfterTheEntryAndFailsWithItsError) {
  const std::string failure = "Line busy\r\n" + SEP + "\nLogin Method \x1B[2J";
  const std::string shown = "Line busy\\r\\n" + SEP + "\\nLogin Method \\x1B[2J";
  const struct {
    const char* name;
    std::function<void(PbxImplTest&)> setUp;
    std::function<void(TPBX&)> run;
    Lines log;
  } cases[] = {
      {"Login",
       nullptr,
       [](TPBX& p) { p.Login("s", "u", "p"); },
       {SEP, "Login Method", "server_addr : s, username:u, passwd:********",
        "OpenSession failed: " + shown}},
      {"Logout",
       nullptr,
       [](TPBX& p) { p.Logout(); },
       {SEP, "Logout Method", "CloseSession failed: " + shown}},
      {"Dial",
       nullptr,
       [](TPBX& p) { p.Dial("906"); },
       {SEP, "Dial Method : 906", "Dial failed: " + shown}},
      {"Answer",
       nullptr,
       [](TPBX& p) { p.Answer(); },
       {SEP, "Answer Method", "Answer failed: " + shown}},
      {"Hangup",
       nullptr,
       [](TPBX& p) { p.Hangup(); },
       {SEP, "Hangup Method", "Hangup failed: " + shown}},
      {"Hold",
       nullptr,
       [](TPBX& p) { p.Hold(); },
       {SEP, "Hold Method : 0", "Hold failed: " + shown}},
      {"Transfer",
       nullptr,
       [](TPBX& p) { p.Transfer("2001"); },
       {SEP, "Transfer Method : 2001", "Transfer failed: " + shown}},
      {"Pickup",
       nullptr,
       [](TPBX& p) { p.Pickup("1002"); },
       {SEP, "Pickup Method : 1002", "Pickup failed: " + shown}},
      {"AutoCallBack",
       nullptr,
       [](TPBX& p) { p.AutoCallBack("1"); },
       {SEP, "AutoCallBack Method : 1", "AutoCallback failed: " + shown}},
      {"DoRest",
       [](PbxImplTest& t) { t.frm.setGroup("301"); },
       [](TPBX& p) { p.DoRest(); },
       {SEP, "휴식 명령어 실행 : DoRest", "*72301 Dial failed: " + shown}},
      {"DoNotAct",
       [](PbxImplTest& t) { t.frm.setGroup("301"); },
       [](TPBX& p) { p.DoNotAct("REST"); },
       {SEP, "후처리 명령어 실행 : DoNotAct(REST)", "*72301 Dial failed: " + shown}},
      {"DoAct, whose entry is its failure alone",
       nullptr,
       [](TPBX& p) { p.DoAct(); },
       {SEP, "*73 Dial failed: " + shown}},
      {"DoDone",
       [](PbxImplTest& t) { t.frm.setStatus("INBOUND"); },
       [](TPBX& p) { p.DoDone(); },
       {SEP, "인바운드 명령어 실행 : 인바운드 후처리 명령", "*73 Dial failed: " + shown}},
      {"DoObAfter",
       [](PbxImplTest& t) { t.frm.setStatus("OUTBOUND"); },
       [](TPBX& p) { p.DoObAfter(); },
       {SEP, "아웃바운드 명령어 실행 : 아웃바운드 후처리 명령", "*73 Dial failed: " + shown}},
  };
  api.failWith(failure);
  for (const bool logOn : {true, false}) {
    frm.setIsLog(logOn);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (logOn ? "" : ", LOG off"));
      if (c.setUp) c.setUp(*this);
      restart();
      try {
        c.run(pbx);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), failure);
      }
      EXPECT_EQ(frm.Log().lines(), logOn ? c.log : Lines{});
      EXPECT_EQ(api.calls().size(), 1u);
    }
  }
}

TEST_F(PbxImplTest, LoginAndLogoutEmptyTheQueueBeforeCallingAndEvenWhenTheCallFails) {
  const std::vector<std::pair<const char*, std::function<void(TPBX&)>>> cases = {
      {"Logout", [](TPBX& p) { p.Logout(); }},
      {"Login", [](TPBX& p) { p.Login("pbx.example", "agent7", "pw"); }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    restart();
    frm.APISessionResult(0x3005);  // an earlier session's end, not fetched
    frm.APIRequestResult(0x2000, "Hold", "3");
    ASSERT_EQ(frm.itemCount(), 2);
    frm.Log().clear();
    int queuedAtCall = -1;
    api.onCall([&](const std::string&) { queuedAtCall = frm.itemCount(); });
    api.failWith("RPC_E_DISCONNECTED");
    EXPECT_THROW(run(pbx), std::runtime_error);
    EXPECT_EQ(queuedAtCall, 0);
    EXPECT_EQ(frm.itemCount(), 0);
    ASSERT_GE(frm.Log().size(), 2u);
    EXPECT_EQ(frm.Log().lines()[1], std::string(name) + " Method");  // its entry came first
    api.onCall(nullptr);
    api.failWith("");

    // what the PBX reports afterwards is queued
    frm.APISessionResult(0x3003);
    EXPECT_EQ(frm.itemCount(), 1);
  }
}

TEST_F(PbxImplTest, Sum) {
  const std::vector<std::tuple<Lib::Integer, Lib::Integer, Lib::Integer>> cases = {
      {2, 3, 5},
      {INT_MAX, 1, INT_MIN},
      {INT_MIN, -1, INT_MAX},
      {-7, 7, 0},
  };
  for (const auto& [a, b, sum] : cases) EXPECT_EQ(pbx.Sum(a, b), sum) << a << " + " << b;
}

// The process's time zone, set for one test and put back after it.
class TimeZoneForTest {
 public:
  explicit TimeZoneForTest(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    set(zone);
  }
  ~TimeZoneForTest() { set(saved_ ? saved_->c_str() : nullptr); }

 private:
  static void set(const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone ? zone : "");
    _tzset();
#else
    if (zone) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }
  std::optional<std::string> saved_;
};

// Now in UTC as an OLE date, taken from the system clock alone.
double utcOleDateNow() {
  using namespace std::chrono;
  const double unixDays =
      duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0;
  return unixDays + 25569.0;  // 1970-01-01 is day 25569
}

TEST_F(PbxImplTest, GetServerTimeIsTheLocalTimeNowNotUtc) {
  // nine hours east of UTC, no daylight saving, in a form that glibc and Windows' C library read
  const TimeZoneForTest zone("KST-9");
  constexpr double NINE_HOURS = 9.0 / 24.0;
  constexpr double SLACK = 5.0 / 86400000.0;  // 5 ms: the served time counts whole milliseconds
  const double before = utcOleDateNow();
  const double served = pbx.GetServerTime();
  const double after = utcOleDateNow();
  EXPECT_GE(served, before + NINE_HOURS - SLACK) << "served " << served << ", UTC " << before;
  EXPECT_LE(served, after + NINE_HOURS + SLACK) << "served " << served << ", UTC " << after;
}

TEST_F(PbxImplTest, QueriesAnswerFromTheBridgeState) {
  EXPECT_FALSE(pbx.IsConnected());
  EXPECT_EQ(pbx.GetStatus(), "");
  auto users = pbx.UserON();
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->Count(), 0);

  frm.APISessionResult(0x3004);
  EXPECT_TRUE(pbx.IsConnected());
  pbx.Logout();
  frm.APISessionResult(0x3005);
  EXPECT_TRUE(pbx.IsConnected());  // nothing sets it back

  pbx.IsEvent(true);
  EXPECT_TRUE(frm.IsEvent());
  pbx.IsEvent(false);
  EXPECT_FALSE(frm.IsEvent());
  pbx.SetGroup("301");
  pbx.SetGroup("");
  EXPECT_EQ(frm.Group(), "");
}

TEST_F(PbxImplTest, EventsHandsOverTheQueueOnce) {
  frm.APICallRinging(1, "", "", "", "", "", "", "");
  frm.APICallAnswer(1, "", "", "", "", "", "", "");
  auto first = pbx.Events();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Count(), 2);
  EXPECT_EQ((*first)[0]->ID(), 6);
  EXPECT_EQ((*first)[1]->ID(), 1);
  auto second = pbx.Events();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Count(), 0);
}

struct StatusCase {
  const char* name;
  std::string group;
  std::string statusBefore;
  std::function<void(TPBX&)> run;
  Lines log;  // after the separator line
  Lines calls;
  std::string statusAfter;
};

TEST_F(PbxImplTest, AgentStatusCommands) {
  const std::vector<StatusCase> cases = {
      {"DoRest",
       "301",
       "",
       [](TPBX& p) { p.DoRest(); },
       {"휴식 명령어 실행 : DoRest", "휴식 상태로 설정후 *72301명령어 실행"},
       {"Dial(*72301)"},
       "REST"},
      {"DoEdu",
       "301",
       "REST",
       [](TPBX& p) { p.DoEdu(); },
       {"교육 명령어 실행 : DoEdu", "교육 상태로 설정후 *72301명령어 실행"},
       {"Dial(*72301)"},
       "EDU"},
      {"DoMeal",
       "12",
       "",
       [](TPBX& p) { p.DoMeal(); },
       {"식사 명령어 실행 : DoMeal", "식사 상태로 설정후 *7212명령어 실행"},
       {"Dial(*7212)"},
       "MEAL"},
      {"DoMeet",
       "301",
       "",
       [](TPBX& p) { p.DoMeet(); },
       {"미팅 명령어 실행 : DoMeet", "미팅 상태로 설정후 *72301명령어 실행"},
       {"Dial(*72301)"},
       "MEET"},
      {"DoEtc",
       "301",
       "",
       [](TPBX& p) { p.DoEtc(); },
       {"기타 명령어 실행 : DoEtc", "기타 상태로 설정후 *72301명령어 실행"},
       {"Dial(*72301)"},
       "ETC"},
      {"DoRest without a group",
       "",
       "EDU",
       [](TPBX& p) { p.DoRest(); },
       {"휴식 명령어 실행 : DoRest", "그룹번호가 없어서 휴식 명령어 실행 중지"},
       {},
       "EDU"},
      {"DoEdu without a group",
       "",
       "",
       [](TPBX& p) { p.DoEdu(); },
       {"교육 명령어 실행 : DoEdu", "그룹번호가 없어서 교육 명령어 실행 중지"},
       {},
       ""},
      {"DoMeal before any SetGroup keeps the previous word",
       "",
       "REST",
       [](TPBX& p) { p.DoMeal(); },
       {"식사 명령어 실행 : DoMeal", "그룹번호가 없어서 식사 명령어 실행 중지"},
       {},
       "REST"},
      {"DoMeet without a group",
       "",
       "",
       [](TPBX& p) { p.DoMeet(); },
       {"미팅 명령어 실행 : DoMeet", "그룹번호가 없어서 미팅 명령어 실행 중지"},
       {},
       ""},
      {"DoEtc without a group",
       "",
       "",
       [](TPBX& p) { p.DoEtc(); },
       {"기타 명령어 실행 : DoEtc", "그룹번호가 없어서 기타 명령어 실행 중지"},
       {},
       ""},
      {"DoNotAct with a group",
       "301",
       "REST",
       [](TPBX& p) { p.DoNotAct("OUTBOUND"); },
       {"후처리 명령어 실행 : DoNotAct(OUTBOUND)", "301그룹번호로 후처리 실행"},
       {"Dial(*72301)"},
       "OUTBOUND"},
      {"DoNotAct records the word without a group",
       "",
       "REST",
       [](TPBX& p) { p.DoNotAct("INBOUND"); },
       {"후처리 명령어 실행 : DoNotAct(INBOUND)", "그룹번호가 없어서 후처리 명령어 실행 중지"},
       {},
       "INBOUND"},
      {"DoNotAct takes any word",
       "301",
       "",
       [](TPBX& p) { p.DoNotAct(""); },
       {"후처리 명령어 실행 : DoNotAct()", "301그룹번호로 후처리 실행"},
       {"Dial(*72301)"},
       ""},
      {"DoDone on INBOUND",
       "",
       "INBOUND",
       [](TPBX& p) { p.DoDone(); },
       {"인바운드 명령어 실행 : 인바운드 후처리 명령",
        "인바운드 상태로 아니라 *73 명령어 실행으로 인바운드 상태 해제 시작"},
       {"Dial(*73)"},
       "INBOUND"},
      {"DoDone on \"inbound\" cancels",
       "301",
       "inbound",
       [](TPBX& p) { p.DoDone(); },
       {"인바운드 명령어 실행 : 인바운드 후처리 명령", "인바운드 상태가 아니라 명령어 취소"},
       {},
       "inbound"},
      {"DoDone on REST cancels",
       "301",
       "REST",
       [](TPBX& p) { p.DoDone(); },
       {"인바운드 명령어 실행 : 인바운드 후처리 명령", "인바운드 상태가 아니라 명령어 취소"},
       {},
       "REST"},
      {"DoObAfter on OUTBOUND",
       "",
       "OUTBOUND",
       [](TPBX& p) { p.DoObAfter(); },
       {"아웃바운드 명령어 실행 : 아웃바운드 후처리 명령",
        "아웃바운드 상태라 *73 명령어로 아웃바운드 후처리 완료 실행"},
       {"Dial(*73)"},
       "OUTBOUND"},
      {"DoObAfter on INBOUND cancels",
       "",
       "INBOUND",
       [](TPBX& p) { p.DoObAfter(); },
       {"아웃바운드 명령어 실행 : 아웃바운드 후처리 명령", "아웃바운드 상태가 아니라 명령어 취소"},
       {},
       "INBOUND"},
      {"DoObAfter on \"Outbound\" cancels",
       "",
       "Outbound",
       [](TPBX& p) { p.DoObAfter(); },
       {"아웃바운드 명령어 실행 : 아웃바운드 후처리 명령", "아웃바운드 상태가 아니라 명령어 취소"},
       {},
       "Outbound"},
      {"DoAct after DoRest keeps REST",
       "301",
       "REST",
       [](TPBX& p) { p.DoAct(); },
       {},
       {"Dial(*73)"},
       "REST"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    frm.setGroup(c.group);
    frm.setStatus(c.statusBefore);
    restart();
    c.run(pbx);
    Lines expected;
    if (!c.log.empty()) expected.push_back(SEP);
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(frm.Log().lines(), expected);
    EXPECT_EQ(api.calls(), c.calls);
    EXPECT_EQ(pbx.GetStatus(), c.statusAfter);
  }
}

TEST_F(PbxImplTest, SetGroupThenBreakDialsThatGroup) {
  pbx.SetGroup("301");
  pbx.DoEdu();
  EXPECT_EQ(api.calls(), Lines{"Dial(*72301)"});
  EXPECT_EQ(pbx.GetStatus(), "EDU");
}

TEST_F(PbxImplTest, DoNotActWithoutGroupThenDoDoneDials) {
  pbx.DoNotAct("INBOUND");
  EXPECT_TRUE(api.calls().empty());
  pbx.DoDone();
  pbx.DoDone();  // the word stays, so it may be repeated
  EXPECT_EQ(api.calls(), (Lines{"Dial(*73)", "Dial(*73)"}));
}

TEST_F(PbxImplTest, FailingStatusDialKeepsTheWordAndSkipsTheClosingLine) {
  const std::vector<std::pair<const char*, std::function<void(TPBX&)>>> cases = {
      {"DoRest", [](TPBX& p) { p.DoRest(); }},
      {"DoNotAct", [](TPBX& p) { p.DoNotAct("REST"); }},
  };
  frm.setGroup("301");
  api.failWith("E_FAIL");
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    frm.setStatus("");
    restart();
    EXPECT_THROW(run(pbx), std::runtime_error);
    EXPECT_EQ(pbx.GetStatus(), "REST");
    const Lines log = frm.Log().lines();  // the first line and the failure, no closing line
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "*72301 Dial failed: E_FAIL");
  }
}

TEST_F(PbxImplTest, WhetherAnEntryIsWrittenIsDecidedWhenItBegins) {
  frm.setGroup("301");
  // "LOG" switched off while the command dials: the rest of its entry is still written
  api.onCall([this](const std::string&) { frm.setIsLog(false); });
  pbx.DoRest();
  EXPECT_EQ(frm.Log().lines(),
            (Lines{SEP, "휴식 명령어 실행 : DoRest", "휴식 상태로 설정후 *72301명령어 실행"}));

  // and an entry begun while it was off stays unwritten when it is switched on
  restart();
  api.onCall([this](const std::string&) { frm.setIsLog(true); });
  pbx.DoMeal();
  EXPECT_TRUE(frm.Log().lines().empty());
}

}  // namespace
}  // namespace bridge

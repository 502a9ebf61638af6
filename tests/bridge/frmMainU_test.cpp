// The event intake of the main window: log forms, queued items, the feature-code filter, the
// session results, and the code-to-text tables.
#include "bridge/frmMainU.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recording_pbx_api.h"

namespace bridge {
namespace {

using testing::RecordingPbxApi;
using Lines = std::vector<std::string>;

const std::string SEP(SEPARATOR_LINE);
const std::string T = "2024-05-06 07:08:09";

std::vector<Lib::TItem> queued(const TfrmMain& frm) {
  std::vector<Lib::TItem> out;
  auto items = frm.Items();
  for (const auto& item : *items) out.push_back(*item);
  return out;
}

Lib::TItem makeItem(Lib::Integer kind, const std::function<void(Lib::TItem&)>& fill) {
  Lib::TItem item;
  item.set_ID(kind);
  fill(item);
  return item;
}

// The six fields that every call event begins with, as the samples below use them.
void callHead(Lib::TItem& i) {
  i.set_call_idx(7);
  i.set_caller_session_id("C-SID");
  i.set_callee_session_id("E-SID");
  i.set_caller("1001");
  i.set_callee("2002");
  i.set_caller_channel("SIP/1001-1");
}

class FrmMainTest : public ::testing::Test {
 protected:
  void SetUp() override { frm.setIsLog(true); }

  void dialing(Lib::Integer idx, const std::string& callee) {
    frm.APICallDialing(idx, "c", "e", "1001", callee, "ch", T, 0);
  }
  void disconnect(Lib::Integer idx, const std::string& callee) {
    frm.APICallDisconnect(idx, "c", "e", "1001", callee, "ch", "ch2", T, 3, 0, 12);
  }
  void ringing(Lib::Integer idx) {
    frm.APICallRinging(idx, "c", "e", "2002", "1001", "a", "b", "");
  }

  RecordingPbxApi api;
  TfrmMain frm{api};
};

struct HandlerCase {
  const char* name;
  std::function<void(TfrmMain&)> fire;
  Lines log;  // after the separator line
  Lib::TItem item;
};

const std::vector<HandlerCase>& handlerCases() {
  static const std::vector<HandlerCase> cases = {
      {"answer",
       [](TfrmMain& f) {
         f.APICallAnswer(7, "C-SID", "E-SID", "1001", "2002", "SIP/1001-1", "SIP/2002-1", T);
       },
       {"CallAnswer Event",
        "call_idx:7, caller_session_id:C-SID, callee_session_id:E-SID, caller:1001, "
        "callee:2002, caller_channel:SIP/1001-1, callee_channel:SIP/2002-1, "
        "answer_time:2024-05-06 07:08:09"},
       makeItem(1,
                [](Lib::TItem& i) {
                  callHead(i);
                  i.set_callee_channel("SIP/2002-1");
                  i.set_answer_time(T);
                })},
      {"dialing",
       [](TfrmMain& f) {
         f.APICallDialing(7, "C-SID", "E-SID", "1001", "2002", "SIP/1001-1", T, 0);
       },
       {"CallDialing Event", "콜상태 : 콜 시작",
        "call_idx:7, caller_session_id:C-SID, callee_session_id:E-SID, caller:1001, "
        "callee:2002, caller_channel:SIP/1001-1, start_time:2024-05-06 07:08:09, status:0"},
       makeItem(2,
                [](Lib::TItem& i) {
                  callHead(i);
                  i.set_start_time(T);
                })},
      {"disconnect with call state 13",
       [](TfrmMain& f) {
         f.APICallDisconnect(7, "C-SID", "E-SID", "1001", "2002", "SIP/1001-1", "SIP/2002-1", T, 65,
                             1, 13);
       },
       {"CallDisconnect Event", "콜상태 : 콜 돌려주기",
        "call_idx:7, caller_session_id:C-SID, callee_session_id:E-SID, caller:1001, "
        "callee:2002, caller_channel:SIP/1001-1, callee_channel:SIP/2002-1, "
        "end_time:2024-05-06 07:08:09, call_duration:65, callee_only_disconnected:1, status:13"},
       makeItem(3,
                [](Lib::TItem& i) {
                  callHead(i);
                  i.set_callee_channel("SIP/2002-1");
                  i.set_end_time(T);
                  i.set_call_duration(65);
                  i.set_callee_only_disconnected(1);
                  i.set_status(13);
                })},
      {"incoming with call state 14",
       [](TfrmMain& f) {
         f.APICallIncoming(7, "C-SID", "E-SID", "1001", "2002", "SIP/1001-1", "SIP/2002-1", T, 14);
       },
       {"CallIncoming Event", "콜상태 : ",
        "call_idx: 7, caller_session_id:C-SID, callee_session_id:E-SID, caller:1001, "
        "callee:2002, caller_channel:SIP/1001-1, callee_channel:SIP/2002-1, "
        "start_time:2024-05-06 07:08:09, status:14"},
       makeItem(4,
                [](Lib::TItem& i) {
                  callHead(i);
                  i.set_callee_channel("SIP/2002-1");
                  i.set_start_time(T);
                  i.set_status(14);
                })},
      {"recorded",
       [](TfrmMain& f) {
         f.APICallRecorded(7, "C-SID", "E-SID", "1001", "2002", "SIP/1001-1", "SIP/2002-1", T, 65,
                           "C:\\rec\\a.wav", 60);
       },
       {"CallRecorded Event",
        "call_idx: 7, caller_session_id : C-SID, callee_session_id : E-SID, caller : 1001, "
        "callee : 2002, caller_channel : SIP/1001-1, callee_channel : SIP/2002-1, "
        "end_time: 2024-05-06 07:08:09; call_duration: 65, file_path: C:\\rec\\a.wav; "
        "record_duration: 60"},
       makeItem(5,
                [](Lib::TItem& i) {
                  callHead(i);
                  i.set_callee_channel("SIP/2002-1");
                  i.set_end_time(T);
                  i.set_call_duration(65);
                  i.set_file_path("C:\\rec\\a.wav");
                  i.set_record_duration(60);
                })},
      {"ringing",
       [](TfrmMain& f) {
         f.APICallRinging(7, "C-SID", "E-SID", "1001", "2002", "SIP/1001-1", "SIP/2002-1", "301");
       },
       {"CallRinging Event",
        "call_idx: 7, caller_session_id : C-SID, callee_session_id : E-SID, caller : 1001, "
        "callee : 2002, caller_channel : SIP/1001-1, callee_channel : SIP/2002-1, service : 301"},
       makeItem(6,
                [](Lib::TItem& i) {
                  callHead(i);
                  i.set_callee_channel("SIP/2002-1");
                  i.set_service("301");
                })},
      {"request result 0x2002",
       [](TfrmMain& f) { f.APIRequestResult(0x2002, "Hold", "7"); },
       {"RequestResult Event", "result : 8194:요청중 타임아웃, method : Hold, param : 7"},
       makeItem(7,
                [](Lib::TItem& i) {
                  i.set_value(0x2002);
                  i.set_method("Hold");
                  i.set_param("7");
                })},
      {"request result outside the table",
       [](TfrmMain& f) { f.APIRequestResult(0x2005, "", ""); },
       {"RequestResult Event", "result : 8197:, method : , param : "},
       makeItem(7, [](Lib::TItem& i) { i.set_value(0x2005); })},
      {"session result 0x3003",
       [](TfrmMain& f) { f.APISessionResult(0x3003); },
       {"SessionResult Event", "잘못된 아이디 또는 비밀번호 입니다."},
       makeItem(8, [](Lib::TItem& i) { i.set_value(0x3003); })},
  };
  return cases;
}

TEST_F(FrmMainTest, EachHandlerLogsItsFormAndQueuesItsItem) {
  for (const HandlerCase& c : handlerCases()) {
    SCOPED_TRACE(c.name);
    frm.Log().clear();
    frm.clearItems();
    c.fire(frm);

    Lines expected{SEP};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(frm.Log().lines(), expected);
    ASSERT_EQ(queued(frm).size(), 1u);
    EXPECT_EQ(queued(frm)[0], c.item);
  }
}

TEST_F(FrmMainTest, WithLogOffHandlersQueueButWriteNothing) {
  frm.setIsLog(false);
  for (const HandlerCase& c : handlerCases()) c.fire(frm);
  EXPECT_TRUE(frm.Log().lines().empty());
  EXPECT_EQ(frm.itemCount(), static_cast<int>(handlerCases().size()));
}

TEST_F(FrmMainTest, EventTextsAreLoggedOnTheirLineAndQueuedAsSent) {
  const std::string V = "\r\n" + SEP + "\r\nLogin Method";
  const std::string E = "\\r\\n" + SEP + "\\r\\nLogin Method";
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> fire;
    std::size_t lines;  // the separator included
    std::function<std::string(const Lib::TItem&)> text;
  };
  const Case cases[] = {
      {"answer", [&](TfrmMain& f) { f.APICallAnswer(7, V, V, V, V, V, V, V); }, 3,
       [](const Lib::TItem& i) { return i.answer_time(); }},
      {"dialing", [&](TfrmMain& f) { f.APICallDialing(7, V, V, V, V, V, V, 0); }, 4,
       [](const Lib::TItem& i) { return i.start_time(); }},
      {"disconnect", [&](TfrmMain& f) { f.APICallDisconnect(7, V, V, V, V, V, V, V, 1, 0, 12); }, 4,
       [](const Lib::TItem& i) { return i.end_time(); }},
      {"incoming", [&](TfrmMain& f) { f.APICallIncoming(7, V, V, V, V, V, V, V, 1); }, 4,
       [](const Lib::TItem& i) { return i.caller(); }},
      {"recorded", [&](TfrmMain& f) { f.APICallRecorded(7, V, V, V, V, V, V, V, 1, V, 1); }, 3,
       [](const Lib::TItem& i) { return i.file_path(); }},
      {"ringing", [&](TfrmMain& f) { f.APICallRinging(7, V, V, V, V, V, V, V); }, 3,
       [](const Lib::TItem& i) { return i.service(); }},
      {"request result", [&](TfrmMain& f) { f.APIRequestResult(0x2000, V, V); }, 3,
       [](const Lib::TItem& i) { return i.param(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frm.Log().clear();
    frm.clearItems();
    c.fire(frm);
    const Lines log = frm.Log().lines();
    ASSERT_EQ(log.size(), c.lines);
    for (const std::string& line : log) {
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    EXPECT_NE(log.back().find(E), std::string::npos) << log.back();
    const auto items = queued(frm);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(c.text(items[0]), V);
  }
}

struct FilterCase {
  const char* name;
  bool disconnect;  // else a dialling event
  std::string callee;
  bool isEvent;
  bool queued;
  Lib::Integer callIdxAfter;  // the current call index was 9 before the event
};

TEST_F(FrmMainTest, FeatureCodeFilter) {
  const std::vector<FilterCase> cases = {
      {"*73 dial is not queued while IsEvent is off", false, "*73", false, false, 0},
      {"*73 dial is queued while IsEvent is on", false, "*73", true, true, 0},
      {"end of a call to exactly *73 is queued with IsEvent off", true, "*73", false, true, 0},
      {"*72301 dial is filtered", false, "*72301", false, false, 0},
      {"*72301 disconnect is filtered", true, "*72301", false, false, 0},
      {"*72301 dial is queued once IsEvent is on", false, "*72301", true, true, 0},
      {"*72301 disconnect is queued once IsEvent is on", true, "*72301", true, true, 0},
      {"*730 disconnect is filtered", true, "*730", false, false, 0},
      {"*72 dial with no group is filtered", false, "*72", false, false, 0},
      {"a two-character callee is an ordinary call", false, "*7", false, true, 5},
      {"an empty callee is an ordinary call", false, "", false, true, 5},
      {"another feature code is an ordinary call", false, "*74", false, true, 5},
      {"an ordinary number", false, "0212345678", false, true, 5},
      {"an ordinary disconnect", true, "0212345678", false, true, 0},
      {"a short callee's disconnect", true, "*7", false, true, 0},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    frm.clearItems();
    ringing(c.disconnect ? 5 : 9);  // a disconnect ends the current call, a dial follows another
    frm.clearItems();
    frm.setIsEvent(c.isEvent);

    if (c.disconnect) {
      disconnect(5, c.callee);
    } else {
      dialing(5, c.callee);
    }
    EXPECT_EQ(frm.itemCount(), c.queued ? 1 : 0);
    EXPECT_EQ(frm.CallIdx(), c.callIdxAfter);
  }
}

TEST_F(FrmMainTest, RingingIncomingAndAnswerAreQueuedWhateverTheCallee) {
  frm.APICallRinging(1, "", "", "", "*73", "", "", "");
  frm.APICallIncoming(2, "", "", "", "*72301", "", "", "", 1);
  frm.APICallAnswer(3, "", "", "", "*73", "", "", "");
  const auto items = queued(frm);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ID(), 6);
  EXPECT_EQ(items[1].ID(), 4);
  EXPECT_EQ(items[2].ID(), 1);
  EXPECT_EQ(frm.CallIdx(), 3);
}

TEST_F(FrmMainTest, CurrentCallIndexFollowsTheLastCallEvent) {
  EXPECT_EQ(frm.CallIdx(), 0);
  ringing(4);
  EXPECT_EQ(frm.CallIdx(), 4);
  frm.APICallRecorded(8, "", "", "", "", "", "", "", 0, "", 0);  // no state change
  EXPECT_EQ(frm.CallIdx(), 4);
  frm.APIRequestResult(0x2000, "Hold", "4");
  EXPECT_EQ(frm.CallIdx(), 4);
  disconnect(11, "2002");  // another call's end
  EXPECT_EQ(frm.CallIdx(), 4);
  disconnect(4, "2002");  // the current call's own end
  EXPECT_EQ(frm.CallIdx(), 0);
  disconnect(11, "2002");
  EXPECT_EQ(frm.CallIdx(), 0);
}

struct SessionCase {
  Lib::Integer code;
  std::string text;
  bool clearsQueue;
};

TEST_F(FrmMainTest, SessionResults) {
  const std::vector<SessionCase> cases = {
      {0x3000, "ROREV연결중 네트웍에러가 발생했습니다.", false},
      {0x3001, "ROREV연결중 ROREV로부터 응답을 받지 못했습니다.", false},
      {0x3002, "오류", false},
      {0x3003, "잘못된 아이디 또는 비밀번호 입니다.", false},
      {0x3004, "ROREV 로그인", true},
      {0x3005, "ROREV 로그아웃", true},
      {0x3006, "PBX의 버전이 낮아서 연결할 수가 없습니다.", false},
      {0x3007, "", false},
      {0, "", false},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.code);
    frm.Log().clear();
    frm.clearItems();
    api.clearCalls();
    ringing(1);
    ringing(2);
    frm.Log().clear();

    frm.APISessionResult(c.code);

    EXPECT_EQ(frm.Log().lines(), (Lines{SEP, "SessionResult Event", c.text}));
    const auto items = queued(frm);
    ASSERT_EQ(items.size(), c.clearsQueue ? 1u : 3u);
    EXPECT_EQ(items.back(), makeItem(8, [&](Lib::TItem& i) { i.set_value(c.code); }));
    EXPECT_EQ(api.calls(), c.code == 0x3004 ? Lines{"Dial(*73)"} : Lines{});
  }
}

TEST_F(FrmMainTest, ConnectedFromTheFirstLoginResultOnForGood) {
  frm.APISessionResult(0x3003);
  EXPECT_FALSE(frm.IsConnected());
  frm.APISessionResult(0x3004);
  EXPECT_TRUE(frm.IsConnected());
  frm.APISessionResult(0x3005);
  frm.APISessionResult(0x3000);
  EXPECT_TRUE(frm.IsConnected());
  // the logout result emptied the queue; the later result follows it
  const auto items = queued(frm);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].value(), 0x3005);
  EXPECT_EQ(items[1].value(), 0x3000);
}

TEST_F(FrmMainTest, LoginResultIsFirstEvenWhenTheAgentDialRaisesAnEvent) {
  // A component may report the "*73" call from inside Dial, on the same thread.
  frm.setIsEvent(true);
  ringing(1);
  api.onCall([this](const std::string& call) {
    if (call == "Dial(*73)") dialing(2, "*73");
  });
  frm.APISessionResult(0x3004);
  const auto items = queued(frm);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].ID(), 8);
}

TEST_F(FrmMainTest, LoginResultIsQueuedEvenWhenTheAgentDialFails) {
  api.failWith("PBX gone");
  frm.APISessionResult(0x3004);
  EXPECT_TRUE(frm.IsConnected());
  ASSERT_EQ(frm.itemCount(), 1);
  EXPECT_EQ(queued(frm)[0].value(), 0x3004);
  EXPECT_EQ(frm.Log().lines(),
            (Lines{SEP, "SessionResult Event", "ROREV 로그인", "*73 Dial failed: PBX gone"}));
}

TEST_F(FrmMainTest, TakeItemsHandsOverInOrderAndEmpties) {
  ringing(1);
  frm.APICallAnswer(1, "", "", "", "", "", "", "");
  disconnect(1, "2002");
  auto first = frm.takeItems();
  ASSERT_EQ(first->Count(), 3);
  EXPECT_EQ((*first)[0]->ID(), 6);
  EXPECT_EQ((*first)[1]->ID(), 1);
  EXPECT_EQ((*first)[2]->ID(), 3);
  EXPECT_EQ(frm.takeItems()->Count(), 0);
  ringing(2);
  EXPECT_EQ(frm.takeItems()->Count(), 1);
}

TEST_F(FrmMainTest, ComponentEventsReachTheHandlersAndNineToElevenAreIgnored) {
  pbxapi::PbxApiEvents* sink = api.sink();
  ASSERT_NE(sink, nullptr);
  sink->OnCallRecordFailed(1, 2);
  sink->OnBLFNotified("1002", "x", 1);
  sink->OnMsgReceived("1002", "text/plain", "hi");
  EXPECT_EQ(frm.itemCount(), 0);
  EXPECT_TRUE(frm.Log().lines().empty());

  sink->OnSessionResult(0x3003);
  sink->OnRequestResult(0x2000, "Answer", "1");
  sink->OnCallDialing(1, "", "", "", "2002", "", "", 0);
  sink->OnCallRinging(1, "", "", "", "", "", "", "");
  sink->OnCallIncoming(1, "", "", "", "", "", "", "", 1);
  sink->OnCallAnswer(1, "", "", "", "", "", "", "");
  sink->OnCallDisconnect(1, "", "", "", "2002", "", "", "", 0, 0, 12);
  sink->OnCallRecorded(1, "", "", "", "", "", "", "", 0, "", 0);
  std::vector<Lib::Integer> kinds;
  for (const auto& item : queued(frm)) kinds.push_back(item.ID());
  EXPECT_EQ(kinds, (std::vector<Lib::Integer>{8, 7, 2, 6, 4, 1, 3, 5}));
}

TEST(FrmMainLifetime, DetachesFromTheComponentWhenDestroyed) {
  RecordingPbxApi api;
  {
    TfrmMain frm(api);
    EXPECT_NE(api.sink(), nullptr);
  }
  EXPECT_EQ(api.sink(), nullptr);
}

TEST(FrmMainTexts, CallStatus) {
  const std::vector<std::pair<Lib::Integer, std::string>> cases = {
      {0, "콜 시작"},
      {1, "벨 울림"},
      {2, "통화"},
      {3, "콜 돌려주기"},
      {4, "상대방 전화기가 콜을 홀드함"},
      {5, "내 전화기가 콜을 홀드함"},
      {6, "상대방이 통화중"},
      {7, "시도된 콜 실패"},
      {8, "발신자가 콜을 취소"},
      {9, "상대방이 전화를 받지 않아 콜 실패"},
      {10, "상대방 전화기가 등록되지 않아 콜 실패"},
      {11, "상대방이 수신거부로 콜 실패"},
      {12, "콜 성공"},
      {13, "콜 돌려주기"},
      {14, ""},
      {-1, ""},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(TfrmMain::CallStatus(code), text) << code;
}

TEST(FrmMainTexts, RequestStatus) {
  const std::vector<std::pair<Lib::Integer, std::string>> cases = {
      {0x2000, "요청 성공"},
      {0x2001, "요청중 네트워크 오류"},
      {0x2002, "요청중 타임아웃"},
      {0x2003, "요청중 시스템 오류"},
      {0x2004, "요청 실패"},
      {0x1FFF, ""},
      {0x2005, ""},
      {0, ""},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(TfrmMain::RequestStatus(code), text) << code;
}

}  // namespace
}  // namespace bridge

// A service object for the contract's tests: every operation of IPBX as a mock.
#pragma once

#include <gmock/gmock.h>

#include "contract/Lib_Intf.h"

namespace Lib {

class MockPBX : public IPBX {
 public:
  MOCK_METHOD(Integer, Sum, (Integer A, Integer B), (override));
  MOCK_METHOD(DateTime, GetServerTime, (), (override));
  MOCK_METHOD(void, Connect, (), (override));
  MOCK_METHOD(void, SetAppServer, (const AnsiString& Value), (override));
  MOCK_METHOD(bool, IsConnected, (), (override));
  MOCK_METHOD(void, AutoCallAfter, (bool value), (override));
  MOCK_METHOD(void, AutoCallBack, (const AnsiString& value), (override));
  MOCK_METHOD(void, SetGroup, (const AnsiString& Value), (override));
  MOCK_METHOD(AnsiString, GetStatus, (), (override));
  MOCK_METHOD(std::unique_ptr<TUsers>, UserON, (), (override));
  MOCK_METHOD(void, Answer, (), (override));
  MOCK_METHOD(void, Hangup, (), (override));
  MOCK_METHOD(void, Dial, (const AnsiString& Value), (override));
  MOCK_METHOD(void, Pickup, (const AnsiString& Extension), (override));
  MOCK_METHOD(void, Hold, (), (override));
  MOCK_METHOD(void, Login,
              (const AnsiString& server_addr, const AnsiString& username,
               const AnsiString& passwd),
              (override));
  MOCK_METHOD(void, Logout, (), (override));
  MOCK_METHOD(void, Transfer, (const AnsiString& Value), (override));
  MOCK_METHOD(std::unique_ptr<TItems>, Events, (), (override));
  MOCK_METHOD(void, Noti, (const AnsiString& CallID, const AnsiString& Msg), (override));
  MOCK_METHOD(void, DoDone, (), (override));
  MOCK_METHOD(void, DoObAfter, (), (override));
  MOCK_METHOD(void, DoRest, (), (override));
  MOCK_METHOD(void, DoEdu, (), (override));
  MOCK_METHOD(void, DoMeal, (), (override));
  MOCK_METHOD(void, DoMeet, (), (override));
  MOCK_METHOD(void, DoEtc, (), (override));
  MOCK_METHOD(void, DoAct, (), (override));
  MOCK_METHOD(void, DoNotAct, (const AnsiString& value), (override));
  MOCK_METHOD(void, IsEvent, (bool value), (override));
};

// A TItem whose twenty fields all hold different values.
inline TItem distinctItem() {
  TItem item;
  item.set_ID(1);
  item.set_call_idx(2);
  item.set_caller_session_id("caller_session_id-3");
  item.set_callee_session_id("callee_session_id-4");
  item.set_caller("caller-5");
  item.set_callee("callee-6");
  item.set_caller_channel("caller_channel-7");
  item.set_callee_channel("callee_channel-8");
  item.set_answer_time("answer_time-9");
  item.set_start_time("start_time-10");
  item.set_end_time("end_time-11");
  item.set_call_duration(12);
  item.set_file_path("file_path-13");
  item.set_record_duration(14);
  item.set_callee_only_disconnected(15);
  item.set_status(16);
  item.set_service("service-17");
  item.set_value(18);
  item.set_method("method-19");
  item.set_param("param-20");
  return item;
}

}  // namespace Lib

// The JSON road into the bridge: the registry made as Ringdesk makes it, the one "PBX" class
// factory serving both dispatchers with a new TPBX on the main window each call, and texts of any
// script travelling unchanged from a page's parameter to the PBX component and back in an event
// item, since no code page lies on this road.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Invk.h"
#include "recording_pbx_api.h"
#include "remoting/json.h"
#include "remoting/json_dispatcher.h"
#include "remoting/message_codec.h"
#include "remoting/message_dispatcher.h"

namespace bridge {
namespace {

using remoting::JsonValue;

class JsonRoad : public ::testing::Test {
 protected:
  JsonRoad() {
    Lib::registerLibServer(registry, [this] {
      ++made;
      return std::make_unique<TPBX>(frm);
    });
    // The component reports each dialled call at once, the dialled text as its callee.
    api.onCall([this](const std::string& line) {
      if (line.rfind("Dial(", 0) != 0) return;
      const std::string dialled = line.substr(5, line.size() - 6);
      api.sink()->OnCallDialing(7, "s-1", "s-2", "1001", dialled, "SIP/1001", "2024-02-29 18:00:00",
                                0);
    });
  }

  // One JSON-RPC call; its result read back (a text that fails every check if there is none).
  JsonValue call(const std::string& method, JsonValue params = JsonValue::object()) {
    JsonValue request = JsonValue::object();
    request.add("jsonrpc", JsonValue::string("2.0"));
    request.add("id", JsonValue::integer(1));
    request.add("method", JsonValue::string(method));
    request.add("params", std::move(params));
    const remoting::DispatchResult result = json.dispatch(writeJson(request));
    EXPECT_EQ(result.status, 200) << result.body;
    JsonValue reply = remoting::parseJson(result.body);
    const JsonValue* value = reply.find("result");
    EXPECT_NE(value, nullptr) << result.body;
    return value ? *value : JsonValue::string("(no result)");
  }
  static JsonValue value(std::string text) {
    JsonValue params = JsonValue::object();
    params.add("Value", JsonValue::string(std::move(text)));
    return params;
  }

  // One call on the binary road; the reply, positioned at its result (or empty for none).
  std::string callBinary(const std::string& method) {
    return binary.dispatch(remoting::MessageWriter::call({}, "PBX", method).bytes()).body;
  }

  testing::RecordingPbxApi api;
  TfrmMain frm{api};
  remoting::Registry registry;
  int made = 0;
  remoting::MessageDispatcher binary{registry};
  remoting::JsonDispatcher json{registry, "PBX"};
};

TEST_F(JsonRoad, AnyScriptTravelsFromAParameterToTheComponentAndBackInAnEventItem) {
  const std::string texts[] = {
      "상담원 김민수",
      "Ελληνικά",
      "ภาษาไทย",
      "中文 日本語",
      "😀👍",  // beyond U+FFFF
      "line\nbreak \"quoted\" back\\slash",
  };
  for (const std::string& text : texts) {
    api.clearCalls();
    EXPECT_TRUE(call("Dial", value(text)).isNull());
    EXPECT_EQ(api.calls(), std::vector<std::string>{"Dial(" + text + ")"});

    const JsonValue events = call("Events");
    ASSERT_EQ(events.kind(), JsonValue::Kind::Array);
    const JsonValue::Array& items = events.items();
    ASSERT_EQ(items.size(), 1u) << text;
    EXPECT_EQ(items[0].find("ID")->int32(), Lib::ITEM_CALL_DIALING);
    EXPECT_EQ(items[0].find("callee")->text(), text);
  }
  // Escaped by the page, the same characters.
  api.clearCalls();
  call("Dial", remoting::parseJson(R"({"Value":"\ud55c\uad6d\uc5b4 \ud83d\ude00"})"));
  EXPECT_EQ(api.calls(), std::vector<std::string>{"Dial(한국어 😀)"});
}

TEST_F(JsonRoad, BothRoadsGetTheirServiceObjectFromTheOneFactoryOnTheOneBridge) {
  // The group set on the JSON road is the one a status command on the binary road dials.
  call("SetGroup", value("301"));
  EXPECT_EQ(callBinary("DoRest"), "");
  EXPECT_EQ(api.calls(), std::vector<std::string>{"Dial(*72301)"});
  EXPECT_EQ(call("GetStatus").text(), "REST");
  EXPECT_EQ(made, 3);

  // An item reaches one consumer, whichever road asks first.
  frm.APICallRinging(4, "s-1", "s-2", "5551234", "1001", "SIP/5551234", "SIP/1001", "301");
  remoting::MessageReader reply(callBinary("Events"));
  reply.readAnsiString("InterfaceName");
  reply.readAnsiString("MessageName");
  EXPECT_EQ(Lib::readItems(reply, "Result")->Count(), 1);
  EXPECT_EQ(writeJson(call("Events")), "[]");
  EXPECT_EQ(made, 5);
}

TEST_F(JsonRoad, ANotificationIsPerformedWithoutAReply) {
  const remoting::DispatchResult result =
      json.dispatch(R"({"jsonrpc":"2.0","method":"Dial","params":["3006"]})");
  EXPECT_EQ(result.status, 204);
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(api.calls(), std::vector<std::string>{"Dial(3006)"});
  EXPECT_EQ(frm.itemCount(), 1);
}

// Events as a notification would hand the queue over to nobody: refused, the queue left whole
// for the next Events that asks with an id.
TEST_F(JsonRoad, EventsAsANotificationLeavesTheQueueWhole) {
  frm.APICallRinging(4, "s-1", "s-2", "5551234", "1001", "SIP/5551234", "SIP/1001", "301");
  frm.APICallRinging(5, "s-3", "s-4", "5554321", "1001", "SIP/5554321", "SIP/1001", "301");
  const remoting::DispatchResult result = json.dispatch(R"({"jsonrpc":"2.0","method":"Events"})");
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body,
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"A notification of )"
            R"(\"Events\" is refused: it has a result; send an \"id\"","data":)"
            R"({"class":"EJsonRequest"}}})");
  EXPECT_EQ(frm.itemCount(), 2);

  const JsonValue events = call("Events");
  ASSERT_EQ(events.kind(), JsonValue::Kind::Array);
  ASSERT_EQ(events.items().size(), 2u);
  EXPECT_EQ(events.items()[0].find("call_idx")->int32(), 4);
  EXPECT_EQ(events.items()[1].find("call_idx")->int32(), 5);
}

TEST_F(JsonRoad, AnUnknownMethodWithANulIsQuotedWholeWithTheServiceName) {
  const remoting::DispatchResult result =
      json.dispatch(R"({"jsonrpc":"2.0","id":3,"method":"Dial\u0000","params":["3006"]})");
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body,
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Unknown method )"
            R"(\"Dial\u0000\" of service \"PBX\"","data":{"class":"EJsonMethod"}}})");
  EXPECT_TRUE(api.calls().empty());
}

TEST_F(JsonRoad, ARefusedCallChangesNothing) {
  for (const char* body : {
           R"({"jsonrpc":"2.0","id":1,"method":"SetGroup","params":{"value":"301"}})",
           R"({"jsonrpc":"2.0","id":1,"method":"SetGroup","params":{"Value":301}})",
           R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["s","u"]})",
           R"({"jsonrpc":"2.0","id":1,"method":"Logout","params":{"Value":"x"}})",
           "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Dial\",\"params\":[\"\xED\xA0\x80\"]}",
           R"({"jsonrpc":"2.0","id":1,"method":"Dial","params":["\udc00"]})",
           R"([{"jsonrpc":"2.0","id":1,"method":"Logout"}])",
       }) {
    EXPECT_EQ(json.dispatch(body).status, 200);
  }
  EXPECT_TRUE(api.calls().empty());
  call("DoRest");  // no group was set
  EXPECT_TRUE(api.calls().empty());
}

}  // namespace
}  // namespace bridge

// The PBX service on the JSON road: each operation by its name, its parameters by name or in
// order with their types checked, its result in JSON form, through the dispatcher and the same
// "PBX" class factory the binary road uses.
#include "contract/lib_json.h"

#include <cctype>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "contract/Lib_Invk.h"
#include "contract/lib_description.h"
#include "items.h"
#include "remoting/json_dispatcher.h"
#include "remoting/message_codec.h"
#include "remoting/message_dispatcher.h"
#include "remoting/oledate.h"
#include "testkit/recording_pbx.h"

namespace Lib {
namespace {

using remoting::JsonValue;
using Calls = std::vector<testkit::PbxCall>;

// The reply of one call, read back; a part it lacks reads as 0 or "".
struct Reply {
  int status;
  JsonValue body;
  const JsonValue* result() const {
    static const JsonValue NONE = JsonValue::string("(no result)");  // fails every check
    const JsonValue* result = body.find("result");
    return result ? result : &NONE;
  }
  const JsonValue* error(std::string_view name) const {
    const JsonValue* error = body.find("error");
    return error ? error->find(name) : nullptr;
  }
  int code() const { return error("code") ? error("code")->int32().value_or(0) : 0; }
  std::string className() const {
    const JsonValue* data = error("data");
    return data && data->find("class") ? data->find("class")->text() : "";
  }
  std::string message() const { return error("message") ? error("message")->text() : ""; }
};

// A registry as Ringdesk makes it, whose "PBX" factory hands out the next service object, one
// per call. Every test takes each call it caused with performed(): one left over is a call the
// test did not expect.
class JsonRoadTest : public testing::Test {
 protected:
  JsonRoadTest() {
    registerLibServer(registry_, [this]() -> std::unique_ptr<IPBX> { return std::move(next_); });
  }
  void TearDown() override { EXPECT_EQ(log_->calls(), Calls{}) << "calls no test looked at"; }

  testkit::RecordingPbx& service() {
    next_ = std::make_unique<testkit::RecordingPbx>(log_);
    return *next_;
  }
  // The calls the service objects received since the last look.
  Calls performed() { return log_->take(); }

  Reply call(std::string_view method, std::string_view params = {}) {
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) + "\"";
    if (!params.empty()) body += ",\"params\":" + std::string(params);
    body += "}";
    raw_ = dispatcher_.dispatch(body);
    return {raw_.status, remoting::parseJson(raw_.body)};
  }

  std::shared_ptr<testkit::PbxCallLog> log_ = std::make_shared<testkit::PbxCallLog>();
  remoting::Registry registry_;
  std::unique_ptr<testkit::RecordingPbx> next_;
  remoting::JsonDispatcher dispatcher_{registry_, std::string(PBX_SERVICE_NAME)};
  remoting::DispatchResult raw_;
};

TEST_F(JsonRoadTest, ParametersByNameOrInOrderWithTheirTypes) {
  service().answers.Sum = [](Integer, Integer) { return -2147483647 - 1; };
  EXPECT_EQ(call("Sum", R"({"B":1,"A":2147483647})").result()->int32(), -2147483647 - 1);
  EXPECT_EQ(performed(), (Calls{{"Sum", {"2147483647", "1"}}}));
  service().answers.Sum = [](Integer, Integer) { return 5; };
  EXPECT_EQ(call("Sum", "[-2147483648,-0]").result()->int32(), 5);
  EXPECT_EQ(performed(), (Calls{{"Sum", {"-2147483648", "0"}}}));

  service();
  EXPECT_TRUE(call("AutoCallAfter", R"({"value":false})").result()->isNull());
  EXPECT_EQ(performed(), (Calls{{"AutoCallAfter", {"false"}}}));
  service();
  call("IsEvent", "[true]");
  EXPECT_EQ(performed(), (Calls{{"IsEvent", {"true"}}}));

  // Texts as the program holds them, any script, escaped or not, NUL included.
  const std::string korean = "상담원";
  service();
  call("Dial", R"({"Value":"\uc0c1\ub2f4\uc6d0 \ud83d\ude00"})");
  EXPECT_EQ(performed(), (Calls{{"Dial", {korean + " 😀"}}}));
  service();
  call("Login", "[\"10.0.0.1\",\"" + korean + R"(","p\u0000w\""])");
  EXPECT_EQ(performed(), (Calls{{"Login", {"10.0.0.1", korean, std::string("p\0w\"", 4)}}}));

  // Operations without parameters take none, an empty object or an empty array.
  for (const auto& [method, params] :
       {std::pair{"Hangup", ""}, std::pair{"Hold", "{}"}, std::pair{"Answer", "[]"}}) {
    service();
    call(method, params);
    EXPECT_EQ(performed(), (Calls{{method, {}}})) << method << " " << params;
  }
}

TEST_F(JsonRoadTest, ParametersItCannotTakeAreRefusedBeforeTheOperation) {
  const struct {
    std::string method, params, message;
  } cases[] = {
      {"Sum", R"({"A":"2","B":3})",
       R"(Parameter "A" of "Sum" must be an Integer (a JSON integer from -2147483648 to )"
       "2147483647)"},
      {"Sum", R"({"A":2.0,"B":3})", R"(Parameter "A" of "Sum" must be an Integer)"},
      {"Sum", R"({"A":1e2,"B":3})", R"(Parameter "A" of "Sum" must be an Integer)"},
      {"Sum", R"({"A":2147483648,"B":3})", R"(Parameter "A" of "Sum" must be an Integer)"},
      {"Sum", R"({"A":1,"B":-2147483649})", R"(Parameter "B" of "Sum" must be an Integer)"},
      {"Sum", R"({"A":true,"B":3})", R"(Parameter "A" of "Sum" must be an Integer)"},
      {"Sum", R"([null,3])", R"(Parameter "A" of "Sum" must be an Integer)"},
      {"AutoCallAfter", R"({"value":1})",
       R"(Parameter "value" of "AutoCallAfter" must be a Boolean (true or false))"},
      {"IsEvent", R"(["true"])", R"(Parameter "value" of "IsEvent" must be a Boolean)"},
      {"Dial", R"({"Value":3006})",
       R"(Parameter "Value" of "Dial" must be an AnsiString (a JSON string))"},
      {"Dial", R"({"Value":null})", R"(Parameter "Value" of "Dial" must be an AnsiString)"},
      {"Dial", R"({"Value":["3006"]})", R"(Parameter "Value" of "Dial" must be an AnsiString)"},
      {"Dial", "", R"(Missing parameter "Value" of "Dial" (Value))"},
      {"Dial", "{}", R"(Missing parameter "Value" of "Dial" (Value))"},
      {"Dial", R"({"value":"3006"})", R"(Unknown parameter "value" of "Dial" (Value))"},
      {"Dial", R"({"Value":"3006","Extra":1})", R"(Unknown parameter "Extra" of "Dial" (Value))"},
      {"Dial", "[]", R"("Dial" takes 1 parameter (Value), not 0)"},
      {"Dial", R"(["3006","3007"])", R"("Dial" takes 1 parameter (Value), not 2)"},
      {"Login", R"({"server_addr":"s","username":"u"})",
       R"(Missing parameter "passwd" of "Login" (server_addr, username, passwd))"},
      {"Hangup", R"({"Value":"x"})", R"(Unknown parameter "Value" of "Hangup" (none))"},
      {"Hangup", "[0]", R"("Hangup" takes 0 parameters (none), not 1)"},
      // Checked as a whole first: a good first parameter is not performed with a bad second.
      {"Noti", R"(["c-1",5])", R"(Parameter "Msg" of "Noti" must be an AnsiString)"},
  };
  for (const auto& c : cases) {
    service();
    const Reply reply = call(c.method, c.params);
    EXPECT_EQ(performed(), Calls{}) << c.method << " " << c.params;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.code(), -32602) << c.method << " " << c.params;
    EXPECT_EQ(reply.className(), "EJsonParams");
    EXPECT_THAT(reply.message(), testing::StartsWith(c.message)) << c.method << " " << c.params;
  }
}

TEST_F(JsonRoadTest, AMethodIsItsOperationsExactName) {
  for (const char* method : {"dial", "DIAL", "Dial ", "Invoke_Dial", "DialResponse", ""}) {
    service();
    const Reply reply = call(method, R"({"Value":"1"})");
    EXPECT_EQ(performed(), Calls{}) << method;
    EXPECT_EQ(reply.code(), -32601) << method;
    EXPECT_EQ(reply.className(), "EJsonMethod");
    EXPECT_EQ(reply.message(), "Unknown method \"" + std::string(method) + "\" of service \"PBX\"");
  }
}

TEST_F(JsonRoadTest, ResultsInTheirJsonForm) {
  service().answers.GetServerTime = [] { return remoting::oleDate(2024, 2, 29, 18, 0, 1, 250); };
  EXPECT_EQ(call("GetServerTime").result()->text(), "2024-02-29T18:00:01.250");
  service().answers.IsConnected = [] { return true; };
  EXPECT_TRUE(call("IsConnected").result()->asBoolean());
  service().answers.GetStatus = [] { return "휴식"; };
  call("GetStatus");
  EXPECT_EQ(raw_.body, R"({"jsonrpc":"2.0","id":1,"result":"휴식"})");  // UTF-8, not escaped
  service().answers.UserON = [] { return nullptr; };
  EXPECT_EQ(writeJson(*call("UserON").result()), "[]");  // a missing list goes out empty
  service().answers.UserON = [] {
    auto users = std::make_unique<TUsers>();
    TUser& user = users->Add();
    user.set_Name("김");
    user.set_CallID("c-1");
    user.set_Group(301);
    return users;
  };
  EXPECT_EQ(writeJson(*call("UserON").result()), R"([{"Name":"김","CallID":"c-1","Group":301}])");

  // A date the text form cannot hold is the operation's failure.
  service().answers.GetServerTime = [] { return 1e9; };
  const Reply tooLate = call("GetServerTime");
  EXPECT_EQ(tooLate.code(), -32000);
  EXPECT_EQ(tooLate.className(), "EConvertError");
  EXPECT_EQ(performed(), (Calls{{"GetServerTime", {}},
                                {"IsConnected", {}},
                                {"GetStatus", {}},
                                {"UserON", {}},
                                {"UserON", {}},
                                {"GetServerTime", {}}}));
}

TEST_F(JsonRoadTest, EventsAreAnArrayOfItemsWithTheirFieldNamesAndKoreanText) {
  service().answers.Events = [] {
    auto items = std::make_unique<TItems>();
    items->Add(std::make_unique<TItem>(distinctItem()));
    TItem& ringing = items->Add();
    ringing.set_ID(6);
    ringing.set_call_idx(12);
    ringing.set_caller("5551234");
    ringing.set_service("상담 \"VIP\"\n");
    items->Add(nullptr);  // an empty slot
    return items;
  };
  call("Events");
  EXPECT_EQ(performed(), (Calls{{"Events", {}}}));
  EXPECT_EQ(raw_.status, 200);
  EXPECT_EQ(
      raw_.body,
      R"({"jsonrpc":"2.0","id":1,"result":[)"
      R"({"ID":1,"call_idx":2,"caller_session_id":"caller_session_id-3",)"
      R"("callee_session_id":"callee_session_id-4","caller":"caller-5","callee":"callee-6",)"
      R"("caller_channel":"caller_channel-7","callee_channel":"callee_channel-8",)"
      R"("answer_time":"answer_time-9","start_time":"start_time-10","end_time":"end_time-11",)"
      R"("call_duration":12,"file_path":"file_path-13","record_duration":14,)"
      R"("callee_only_disconnected":15,"status":16,"service":"service-17","value":18,)"
      R"("method":"method-19","param":"param-20"},)"
      R"({"ID":6,"call_idx":12,"caller_session_id":"","callee_session_id":"","caller":"5551234",)"
      R"("callee":"","caller_channel":"","callee_channel":"","answer_time":"","start_time":"",)"
      R"("end_time":"","call_duration":0,"file_path":"","record_duration":0,)"
      R"("callee_only_disconnected":0,"status":0,"service":"상담 \"VIP\"\n","value":0,)"
      R"("method":"","param":""},null]})");
}

TEST_F(JsonRoadTest, AFailureCarriesTheClassTheBinaryRoadNames) {
  remoting::MessageDispatcher binary(registry_);
  const auto binaryClass = [&] {
    auto request = remoting::MessageWriter::call(remoting::ClientId{}, "PBX", "Dial");
    request.writeAnsiString("Value", "3006");
    remoting::MessageReader reply(binary.dispatch(request.bytes()).body);
    return reply.readAnsiString("ClassName");
  };
  const struct {
    std::function<void()> fail;
    std::string className, message;
  } cases[] = {
      {[] { throw remoting::RemotingError("EOleException", "PBX_API failed"); }, "EOleException",
       "PBX_API failed"},
      {[] { throw std::runtime_error("component gone"); }, "Exception", "component gone"},
  };
  for (const auto& c : cases) {
    service().answers.Dial = [&](const AnsiString&) { c.fail(); };
    EXPECT_EQ(binaryClass(), c.className);
    service().answers.Dial = [&](const AnsiString&) { c.fail(); };
    const Reply reply = call("Dial", R"({"Value":"3006"})");
    EXPECT_EQ(reply.code(), -32000);
    EXPECT_EQ(reply.className(), c.className);
    EXPECT_EQ(reply.message(), c.message);
    EXPECT_EQ(performed(), (Calls{{"Dial", {"3006"}}, {"Dial", {"3006"}}})) << c.className;
  }
}

TEST(JsonFormTest, DateTimeParametersAreLocalTimeText) {
  EXPECT_EQ(JsonForm<DateTime>::read(JsonValue::string("2024-02-29T18:00:01.250")),
            remoting::oleDate(2024, 2, 29, 18, 0, 1, 250));
  for (const JsonValue& refused :
       {JsonValue::string("2024-02-30T18:00:01.250"), JsonValue::string("2024-02-29T18:00:01Z"),
        JsonValue::integer(45351), JsonValue()}) {
    EXPECT_EQ(JsonForm<DateTime>::read(refused), std::nullopt) << writeJson(refused);
  }
}

// ---- every operation of the contract, by its declared parameter names ----

// A value of a parameter type for the `index`th parameter, and the argument the service records
// for it.
struct Sample {
  JsonValue json;
  std::string seen;
};
Sample sampleOf(std::string_view type, int index) {
  const std::string n = std::to_string(index);
  if (type == "Integer") return {JsonValue::integer(-1000 - index), std::to_string(-1000 - index)};
  if (type == "Boolean") {
    return {JsonValue::boolean(index % 2 == 1), index % 2 == 1 ? "true" : "false"};
  }
  if (type == "AnsiString") return {JsonValue::string("상담-" + n), "상담-" + n};
  if (type == "DateTime") {
    return {JsonValue::string("2024-01-0" + n + "T12:00:00.000"),
            testkit::pbxArgumentText(remoting::oleDate(2024, 1, index, 12, 0, 0, 0))};
  }
  throw std::logic_error("no sample of the parameter type " + std::string(type));
}

struct OperationCall {
  std::string name;
  JsonValue byName = JsonValue::object();
  JsonValue inOrder = JsonValue::array();
  testkit::PbxCall seen;
  std::string firstParameter;  // "" for an operation without parameters
};

std::vector<OperationCall> everyOperation() {
  std::vector<OperationCall> calls;
  for (const description::Operation& operation : description::OPERATIONS) {
    OperationCall call;
    call.name = operation.name;
    call.seen.operation = operation.name;
    int index = 0;
    for (const description::Typed& parameter : operation.parameters) {
      const Sample sample = sampleOf(parameter.type, ++index);
      call.byName.add(std::string(parameter.name), sample.json);
      call.inOrder.push(sample.json);
      call.seen.arguments.push_back(sample.seen);
      if (call.firstParameter.empty()) call.firstParameter = parameter.name;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

TEST(JsonOperationsTest, EveryOperationIsReachableByNameWithItsDeclaredParameters) {
  const auto log = std::make_shared<testkit::PbxCallLog>();
  int made = 0;
  remoting::Registry registry;
  registerLibServer(registry, [&] {
    ++made;
    return std::make_unique<testkit::RecordingPbx>(log);
  });
  remoting::JsonDispatcher dispatcher(registry, std::string(PBX_SERVICE_NAME));
  const auto send = [&](const std::string& method, const JsonValue& params) {
    JsonValue request = JsonValue::object();
    request.add("jsonrpc", JsonValue::string("2.0"));
    request.add("id", JsonValue::string(method));
    request.add("method", JsonValue::string(method));
    request.add("params", params);
    const remoting::DispatchResult result = dispatcher.dispatch(writeJson(request));
    EXPECT_EQ(result.status, 200);
    return remoting::parseJson(result.body);
  };

  int calls = 0;
  for (const OperationCall& op : everyOperation()) {
    for (const JsonValue* params : {&op.byName, &op.inOrder}) {
      log->clear();
      const JsonValue reply = send(op.name, *params);
      EXPECT_NE(reply.find("result"), nullptr) << op.name << ": " << writeJson(reply);
      EXPECT_EQ(log->calls(), Calls{op.seen}) << writeJson(*params);
      EXPECT_EQ(made, ++calls);  // a new service object from the one factory each call
    }
    if (op.firstParameter.empty()) continue;
    // The name in another case is another name: refused, nothing performed.
    JsonValue wrongCase = JsonValue::object();
    for (const auto& [name, value] : op.byName.members()) {
      std::string other = name;
      if (name == op.firstParameter) {
        other[0] = static_cast<char>(std::isupper(static_cast<unsigned char>(other[0]))
                                         ? std::tolower(static_cast<unsigned char>(other[0]))
                                         : std::toupper(static_cast<unsigned char>(other[0])));
      }
      wrongCase.add(other, value);
    }
    log->clear();
    const JsonValue refused = send(op.name, wrongCase);
    ASSERT_NE(refused.find("error"), nullptr) << op.name;
    EXPECT_EQ(refused.find("error")->find("code")->int32(), -32602) << op.name;
    EXPECT_EQ(log->calls(), Calls{}) << op.name;
    ++calls;
  }
}

// A notification has no reply to carry a result: each operation that has one is refused,
// nothing performed; each of the others is performed and answered 204.
TEST(JsonOperationsTest, ANotificationOfAnOperationWithAResultIsRefused) {
  const std::vector<std::string> withResult = {"Sum",       "GetServerTime", "IsConnected",
                                               "GetStatus", "UserON",        "Events"};
  const auto log = std::make_shared<testkit::PbxCallLog>();
  remoting::Registry registry;
  registerLibServer(registry, [&] { return std::make_unique<testkit::RecordingPbx>(log); });
  remoting::JsonDispatcher dispatcher(registry, std::string(PBX_SERVICE_NAME));
  std::vector<std::string> refused;
  for (const OperationCall& op : everyOperation()) {
    JsonValue request = JsonValue::object();
    request.add("jsonrpc", JsonValue::string("2.0"));
    request.add("method", JsonValue::string(op.name));
    request.add("params", op.byName);
    log->clear();
    const remoting::DispatchResult result = dispatcher.dispatch(writeJson(request));
    if (result.status == 204) {
      EXPECT_EQ(result.body, "") << op.name;
      EXPECT_EQ(log->calls(), Calls{op.seen});
      continue;
    }
    refused.push_back(op.name);
    EXPECT_EQ(result.status, 200) << op.name;
    EXPECT_EQ(result.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":)"
                           R"("A notification of \")" +
                               op.name +
                               R"(\" is refused: it has a result; send an \"id\"",)"
                               R"("data":{"class":"EJsonRequest"}}})");
    EXPECT_EQ(log->calls(), Calls{}) << op.name;
  }
  EXPECT_EQ(refused, withResult);
}

}  // namespace
}  // namespace Lib

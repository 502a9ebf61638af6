// The JSON-RPC envelope: what is a request, what each refusal answers, and that nothing is
// performed for a refused one.
#include "remoting/json_dispatcher.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remoting/json_rpc.h"

namespace {

using namespace remoting;
using namespace std::string_literals;

// A service whose invoker serves only the JSON road: "Echo" answers its parameters as its result,
// "Proc" has no result, the others fail in the ways an operation or an invoker can.
class FakeInvoker : public Invoker {
 public:
  explicit FakeInvoker(std::vector<std::string>& performed) : performed_(performed) {}
  std::string invoke(std::string_view, MessageReader&) override { return {}; }
  JsonValue invokeJson(std::string_view method, const JsonValue* params) override {
    if (method == "BadParams") {
      throw JsonRpcError(JSON_RPC_INVALID_PARAMS, JSON_PARAMS_ERROR_CLASS, "Missing parameter");
    }
    if (method != "Echo" && method != "Proc" && method != "FailRemoting" && method != "FailStd") {
      throw unknownMethodError(method, "Svc");
    }
    performed_.push_back(std::string(method) + (params ? writeJson(*params) : ""));
    if (method == "FailRemoting") throw RemotingError("EPBXError", "Line busy");
    if (method == "FailStd") throw std::runtime_error("boom");
    return params && method == "Echo" ? *params : JsonValue();
  }
  bool hasResult(std::string_view method) const override { return method == "Echo"; }

 private:
  std::vector<std::string>& performed_;
};

class JsonDispatcherTest : public ::testing::Test {
 protected:
  JsonDispatcherTest() {
    registry_.registerClassFactory("Svc", [this] {
      ++made_;
      return std::make_unique<FakeInvoker>(performed_);
    });
  }

  Registry registry_;
  std::vector<std::string> performed_;
  std::atomic<int> made_{0};
  JsonDispatcher dispatcher_{registry_, "Svc"};
};

TEST_F(JsonDispatcherTest, AnswersTheResultWithTheIdAsSentOnANewServiceObjectEachCall) {
  const struct {
    std::string body, reply;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"Echo","params":[1,"x"]})",
       R"({"jsonrpc":"2.0","id":7,"result":[1,"x"]})"},
      {R"({"params":{"Value":"3006"},"method":"Echo","id":"a\u0041","jsonrpc":"2.0"})",
       R"({"jsonrpc":"2.0","id":"aA","result":{"Value":"3006"}})"},
      {R"({"jsonrpc":"2.0","id":1e400,"method":"Echo"})",
       R"({"jsonrpc":"2.0","id":1e400,"result":null})"},
      {R"( {"jsonrpc":"2.0","id":-0.5,"method":"Echo","params":{}} )",
       R"({"jsonrpc":"2.0","id":-0.5,"result":{}})"},
  };
  int calls = 0;
  for (const auto& c : cases) {
    const DispatchResult result = dispatcher_.dispatch(c.body);
    EXPECT_EQ(result.status, 200) << c.body;
    EXPECT_EQ(result.body, c.reply);
    EXPECT_EQ(made_, ++calls);
  }
  EXPECT_EQ(performed_.size(), 4u);
}

TEST_F(JsonDispatcherTest, ANotificationOfAnOperationWithoutResultIsPerformedAndNeverAnswered) {
  const char* bodies[] = {
      R"({"jsonrpc":"2.0","method":"Proc","params":[1]})",
      R"({"jsonrpc":"2.0","method":"FailRemoting"})",
      R"({"jsonrpc":"2.0","method":"FailStd"})",
      R"({"jsonrpc":"2.0","method":"NoSuchMethod"})",
      R"({"jsonrpc":"2.0","method":"BadParams"})",
  };
  for (const char* body : bodies) {
    const DispatchResult result = dispatcher_.dispatch(body);
    EXPECT_EQ(result.status, 204) << body;
    EXPECT_EQ(result.body, "") << body;
  }
  EXPECT_EQ(performed_, (std::vector<std::string>{"Proc[1]", "FailRemoting", "FailStd"}));
}

TEST_F(JsonDispatcherTest, EveryRefusalAndFailureHasItsCodeAndClass) {
  const struct {
    std::string what, body, id;
    int code;
    std::string className, message;
  } cases[] = {
      {"not JSON", "{", "null", -32700, "EJsonParse",
       "Invalid JSON at byte 1: the text ends inside an object"},
      {"not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Echo\",\"params\":[\"\xC0\xAF\"]}",
       "null", -32700, "EJsonParse", "Invalid JSON at byte 51: invalid UTF-8 (byte 0xC0)"},
      {"too deep",
       R"({"jsonrpc":"2.0","id":1,"method":"Echo","params":)" + std::string(40, '[') +
           std::string(40, ']') + "}",
       "null", -32700, "EJsonParse",
       "Invalid JSON at byte 80: arrays and objects nested deeper than 32"},
      {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"Echo"}])", "null", -32600, "EJsonRequest",
       "A batch is not served: send one request object per POST"},
      {"an empty batch", "[]", "null", -32600, "EJsonRequest",
       "A batch is not served: send one request object per POST"},
      {"a scalar", R"("Echo")", "null", -32600, "EJsonRequest",
       "The body is not a JSON-RPC 2.0 request object"},
      {"null", "null", "null", -32600, "EJsonRequest",
       "The body is not a JSON-RPC 2.0 request object"},
      {"id null", R"({"jsonrpc":"2.0","id":null,"method":"Echo"})", "null", -32600, "EJsonRequest",
       "\"id\" must be a number or a string"},
      {"id an object", R"({"jsonrpc":"2.0","id":{},"method":"Echo"})", "null", -32600,
       "EJsonRequest", "\"id\" must be a number or a string"},
      {"id true", R"({"jsonrpc":"2.0","id":true,"method":"Echo"})", "null", -32600, "EJsonRequest",
       "\"id\" must be a number or a string"},
      {"no version", R"({"id":3,"method":"Echo"})", "3", -32600, "EJsonRequest",
       "\"jsonrpc\" must be \"2.0\""},
      {"version 1.0", R"({"jsonrpc":"1.0","id":3,"method":"Echo"})", "3", -32600, "EJsonRequest",
       "\"jsonrpc\" must be \"2.0\""},
      {"version a number", R"({"jsonrpc":2.0,"id":3,"method":"Echo"})", "3", -32600, "EJsonRequest",
       "\"jsonrpc\" must be \"2.0\""},
      {"no method", R"({"jsonrpc":"2.0","id":"m"})", "\"m\"", -32600, "EJsonRequest",
       "\"method\" must be a string"},
      {"method a number", R"({"jsonrpc":"2.0","method":5})", "null", -32600, "EJsonRequest",
       "\"method\" must be a string"},
      {"params a text", R"({"jsonrpc":"2.0","id":4,"method":"Echo","params":"x"})", "4", -32600,
       "EJsonRequest", "\"params\" must be an object or an array"},
      {"params null", R"({"jsonrpc":"2.0","id":4,"method":"Echo","params":null})", "4", -32600,
       "EJsonRequest", "\"params\" must be an object or an array"},
      {"another member", R"({"jsonrpc":"2.0","id":4,"method":"Echo","param":{}})", "4", -32600,
       "EJsonRequest", "Unknown member \"param\" of a request"},
      {"a notification of an operation with a result",
       R"({"jsonrpc":"2.0","method":"Echo","params":[1]})", "null", -32600, "EJsonRequest",
       "A notification of \"Echo\" is refused: it has a result; send an \"id\""},
      {"no such method", R"({"jsonrpc":"2.0","id":5,"method":"echo"})", "5", -32601, "EJsonMethod",
       "Unknown method \"echo\" of service \"Svc\""},
      {"bad parameters", R"({"jsonrpc":"2.0","id":6,"method":"BadParams"})", "6", -32602,
       "EJsonParams", "Missing parameter"},
      {"a failure of the service's own", R"({"jsonrpc":"2.0","id":8,"method":"FailRemoting"})", "8",
       -32000, "EPBXError", "Line busy"},
      {"any other failure", R"({"jsonrpc":"2.0","id":9,"method":"FailStd"})", "9", -32000,
       "Exception", "boom"},
  };
  for (const auto& c : cases) {
    const DispatchResult result = dispatcher_.dispatch(c.body);
    EXPECT_EQ(result.status, 200) << c.what;
    JsonValue message = JsonValue::string(c.message);
    EXPECT_EQ(result.body, R"({"jsonrpc":"2.0","id":)" + c.id + R"(,"error":{"code":)" +
                               std::to_string(c.code) + R"(,"message":)" + writeJson(message) +
                               R"(,"data":{"class":")" + c.className + R"("}}})")
        << c.what;
  }
  // Only the two failing operations were performed; every refusal came before.
  EXPECT_EQ(performed_, (std::vector<std::string>{"FailRemoting", "FailStd"}));
}

// A NUL that the request escaped is a character like any other: the message that quotes it
// comes out whole, the NUL escaped again, and nothing after it lost.
TEST_F(JsonDispatcherTest, AMessageQuotingANulComesOutWhole) {
  const struct {
    std::string what, body, reply;
  } cases[] = {
      {"a method", R"({"jsonrpc":"2.0","id":1,"method":"Echo\u0000x"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Unknown method )"
       R"(\"Echo\u0000x\" of service \"Svc\"","data":{"class":"EJsonMethod"}}})"},
      {"a member", R"({"jsonrpc":"2.0","id":2,"method":"Echo","\u0000":1})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"Unknown member )"
       R"(\"\u0000\" of a request","data":{"class":"EJsonRequest"}}})"},
      {"a repeated name", R"({"a\u0000b":1,"a\u0000b":2})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Invalid JSON at byte 0: )"
       R"(the name \"a\u0000b\" occurs twice in one object","data":{"class":"EJsonParse"}}})"},
  };
  for (const auto& c : cases) {
    const DispatchResult result = dispatcher_.dispatch(c.body);
    EXPECT_EQ(result.status, 200) << c.what;
    EXPECT_EQ(result.body, c.reply) << c.what;
  }
  EXPECT_TRUE(performed_.empty());
}

TEST_F(JsonDispatcherTest, AServiceNobodyRegisteredHasNoMethods) {
  JsonDispatcher other(registry_, "Other");
  EXPECT_EQ(other.dispatch(R"({"jsonrpc":"2.0","id":1,"method":"Echo"})").body,
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Unknown service )"
            R"(\"Other\"","data":{"class":"EJsonMethod"}}})");
  EXPECT_EQ(made_, 0);
}

TEST_F(JsonDispatcherTest, AnInvokerOfTheBinaryRoadAloneRefusesEveryMethod) {
  struct BinaryOnly : Invoker {
    std::string invoke(std::string_view, MessageReader&) override { return {}; }
  };
  registry_.registerClassFactory("Bin", [] { return std::make_unique<BinaryOnly>(); });
  JsonDispatcher binaryOnly(registry_, "Bin");
  EXPECT_EQ(binaryOnly.dispatch(R"({"jsonrpc":"2.0","id":1,"method":"Echo"})").body,
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Unknown method )"
            R"(\"Echo\"","data":{"class":"EJsonMethod"}}})");
}

}  // namespace

#include "contract/Lib_Invk.h"

#include <climits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "items.h"
#include "testkit/recording_pbx.h"

namespace Lib {
namespace {

using namespace std::string_literals;
using remoting::MessageReader;
using remoting::MessageWriter;
using remoting::RemotingError;
using Calls = std::vector<testkit::PbxCall>;
using testing::StrictMock;

const remoting::ClientId CLIENT{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

// One call of `op` on a new invoker around `service_`: the request is built by `write`, and
// `tail` follows it. The calls the service received stay in `log_` after the invoker drops it;
// every test looks at them all (TearDown finds any left over).
class InvokerTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(log_->calls(), Calls{}) << "calls no test looked at"; }

  std::string call(std::string_view op, const std::function<void(MessageWriter&)>& write = {},
                   std::string_view tail = {}) {
    MessageWriter request = MessageWriter::call(CLIENT, "PBX", op);
    if (write) write(request);
    MessageReader reader(request.bytes() + std::string(tail));
    reader.readAnsiString("InterfaceName");
    reader.readAnsiString("MessageName");
    TPBX_Invoker invoker(std::move(owned_));
    owned_ = std::make_unique<testkit::RecordingPbx>(log_);  // the next call's
    return invoker.invoke(op, reader);
  }
  // The calls the service objects received since the last look.
  Calls performed() { return log_->take(); }

  // A reply, checked to be "<op>Response" for this client, positioned at its result.
  static MessageReader replyOf(const std::string& bytes, std::string_view op) {
    MessageReader reply(bytes);
    EXPECT_EQ(reply.kind(), remoting::MessageKind::Message);
    EXPECT_EQ(reply.clientId(), CLIENT);
    EXPECT_EQ(reply.readAnsiString("InterfaceName"), "PBX");
    EXPECT_EQ(reply.readAnsiString("MessageName"), std::string(op) + "Response");
    return reply;
  }

  std::shared_ptr<testkit::PbxCallLog> log_ = std::make_shared<testkit::PbxCallLog>();
  std::unique_ptr<testkit::RecordingPbx> owned_ = std::make_unique<testkit::RecordingPbx>(log_);
};

TEST_F(InvokerTest, SumReadsBothParametersAndAnswersSumResponse) {
  const struct { Integer a, b, sum; } cases[] = {{2, 3, 5}, {INT_MAX, 1, INT_MIN}};
  for (const auto& c : cases) {
    owned_->answers.Sum = [](Integer a, Integer b) {
      return static_cast<Integer>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    };
    MessageReader reply = replyOf(call("Sum",
                                       [&](MessageWriter& w) {
                                         w.writeInteger("A", c.a);
                                         w.writeInteger("B", c.b);
                                       }),
                                  "Sum");
    EXPECT_EQ(reply.readInteger("Result"), c.sum);
    EXPECT_EQ(reply.remaining(), 0u);
    EXPECT_EQ(performed(), (Calls{{"Sum", {std::to_string(c.a), std::to_string(c.b)}}}));
  }
}

TEST_F(InvokerTest, ProcedureGetsTheEmptyReply) {
  EXPECT_EQ(call("Hangup"), "");
  EXPECT_EQ(performed(), (Calls{{"Hangup", {}}}));
}

TEST_F(InvokerTest, ParametersAreReadInDeclarationOrder) {
  EXPECT_EQ(call("Login",
                 [](MessageWriter& w) {
                   w.writeAnsiString("server_addr", "192.168.0.10");
                   w.writeAnsiString("username", "agent");
                   w.writeAnsiString("passwd", "pw");
                 }),
            "");
  EXPECT_EQ(performed(), (Calls{{"Login", {"192.168.0.10", "agent", "pw"}}}));
}

TEST_F(InvokerTest, NotiReadsCallIdThenMessage) {
  call("Noti", [](MessageWriter& w) {
    w.writeAnsiString("CallID", "c-9");
    w.writeAnsiString("Msg", "hi");
  });
  EXPECT_EQ(performed(), (Calls{{"Noti", {"c-9", "hi"}}}));
}

TEST_F(InvokerTest, UnknownMethodFailsWithoutCallingTheService) {
  try {
    call("Explode");
    FAIL() << "no error";
  } catch (const RemotingError& e) {
    EXPECT_EQ(e.className(), "EROException");
    EXPECT_STREQ(e.what(), "Unknown method \"Explode\" of service \"PBX\"");
  }
  // The name the client sent is quoted back only in part.
  try {
    call(std::string(5000, 'M'));
    FAIL() << "no error";
  } catch (const RemotingError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unknown method \"" + std::string(256, 'M') + "...\" of service \"PBX\"");
  }
  EXPECT_EQ(performed(), Calls{});
}

TEST_F(InvokerTest, MissingParameterFailsBeforeTheServiceIsCalled) {
  try {
    call("Sum", [](MessageWriter& w) { w.writeInteger("A", 1); });
    FAIL() << "no error";
  } catch (const RemotingError& e) {
    EXPECT_STREQ(e.what(),
                 "Exception \"EReadError\" with message \"Stream read error\" happens "
                 "during reading field \"B\".");
  }
  EXPECT_EQ(performed(), Calls{});
}

// Bytes after the last parameter (the CR LF a text/plain form adds, a damaged message) are refused
// before the operation is called.
TEST_F(InvokerTest, EveryOperationRefusesBytesLeftAfterItsParametersAndPerformsNothing) {
  using Write = std::function<void(MessageWriter&)>;
  const Write none = [](MessageWriter&) {};
  const Write text = [](MessageWriter& w) { w.writeAnsiString("Value", "2000"); };
  const Write flag = [](MessageWriter& w) { w.writeBoolean("value", true); };
  const std::pair<const char*, Write> operations[] = {
      {"Sum",
       [](MessageWriter& w) {
         w.writeInteger("A", 1);
         w.writeInteger("B", 2);
       }},
      {"GetServerTime", none},
      {"Connect", none},
      {"SetAppServer", text},
      {"IsConnected", none},
      {"AutoCallAfter", flag},
      {"AutoCallBack", text},
      {"SetGroup", text},
      {"GetStatus", none},
      {"UserON", none},
      {"Answer", none},
      {"Hangup", none},
      {"Dial", text},
      {"Pickup", text},
      {"Hold", none},
      {"Login",
       [](MessageWriter& w) {
         w.writeAnsiString("server_addr", "pbx");
         w.writeAnsiString("username", "agent");
         w.writeAnsiString("passwd", "pw");
       }},
      {"Logout", none},
      {"Transfer", text},
      {"Events", none},
      {"Noti",
       [](MessageWriter& w) {
         w.writeAnsiString("CallID", "c");
         w.writeAnsiString("Msg", "m");
       }},
      {"DoDone", none},
      {"DoObAfter", none},
      {"DoRest", none},
      {"DoEdu", none},
      {"DoMeal", none},
      {"DoMeet", none},
      {"DoEtc", none},
      {"DoAct", none},
      {"DoNotAct", text},
      {"IsEvent", flag},
  };
  for (const auto& [op, write] : operations) {
    for (const std::string& tail : {"\r\n"s, "\0"s, std::string(4, 'x')}) {
      try {
        call(op, write, tail);
        ADD_FAILURE() << op << " took a request with " << tail.size() << " bytes left over";
      } catch (const RemotingError& e) {
        EXPECT_EQ(e.className(), "EROException") << op;
        EXPECT_EQ(std::string(e.what()),
                  "The message has " + std::to_string(tail.size()) + " bytes after its last value")
            << op;
      }
      EXPECT_EQ(performed(), Calls{}) << op << " with " << tail.size() << " bytes left over";
    }
  }
}

TEST_F(InvokerTest, EventsIsAPresentArrayEvenWhenEmpty) {
  owned_->answers.Events = [] { return std::make_unique<TItems>(); };
  MessageReader reply = replyOf(call("Events"), "Events");
  EXPECT_EQ(performed(), (Calls{{"Events", {}}}));
  const auto items = readItems(reply, "Result");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Count(), 0);
}

TEST_F(InvokerTest, EventsCarriesTheQueuedItems) {
  owned_->answers.Events = [] {
    auto items = std::make_unique<TItems>();
    items->Add(std::make_unique<TItem>(distinctItem()));
    items->Add().set_ID(2);
    return items;
  };
  MessageReader reply = replyOf(call("Events"), "Events");
  EXPECT_EQ(performed(), (Calls{{"Events", {}}}));
  const auto items = readItems(reply, "Result");
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ(*(*items)[0], distinctItem());
  EXPECT_EQ((*items)[1]->ID(), 2);
}

TEST_F(InvokerTest, UserONWithoutAListStillAnswersAPresentArray) {
  owned_->answers.UserON = [] { return nullptr; };
  MessageReader reply = replyOf(call("UserON"), "UserON");
  EXPECT_EQ(performed(), (Calls{{"UserON", {}}}));
  const auto users = readUsers(reply, "Result");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->Count(), 0);
}

TEST_F(InvokerTest, ResultsOfEachType) {
  owned_->answers.GetStatus = [] { return "EDU"; };
  EXPECT_EQ(replyOf(call("GetStatus"), "GetStatus").readAnsiString("Result"), "EDU");

  owned_->answers.IsConnected = [] { return true; };
  MessageReader connected = replyOf(call("IsConnected"), "IsConnected");
  EXPECT_EQ(connected.readInteger("Result"), 1);  // a Boolean travels as an int32

  owned_->answers.GetServerTime = [] { return 45351.5; };
  EXPECT_EQ(replyOf(call("GetServerTime"), "GetServerTime").readDateTime("Result"), 45351.5);
  EXPECT_EQ(performed(), (Calls{{"GetStatus", {}}, {"IsConnected", {}}, {"GetServerTime", {}}}));
}

TEST_F(InvokerTest, BooleanParameterTakesAnyNonZeroAsTrue) {
  call("IsEvent", [](MessageWriter& w) { w.writeInteger("value", 255); });
  EXPECT_EQ(performed(), (Calls{{"IsEvent", {"true"}}}));
}

// ---- the server's registrations ----

TEST(ServerRegistrationTest, AddsTheEventWriterAndLastThePbxFactory) {
  remoting::Registry registry;
  int made = 0;
  const auto log = std::make_shared<testkit::PbxCallLog>();
  registerLibServer(registry, [&]() -> std::unique_ptr<IPBX> {
    ++made;
    auto service = std::make_unique<testkit::RecordingPbx>(log);
    service->answers.Sum = [made](Integer, Integer) { return made; };
    return service;
  });
  EXPECT_THAT(
      registry.entries(),
      testing::ElementsAre("type Lib.TItem", "type Lib.TUser", "type Lib.TItems", "type Lib.TUsers",
                           "proxy {87789876-15A6-48CA-8FA8-70AB634C9276} TPBX_Proxy",
                           "event-invoker Evn TEvn_Invoker",
                           "event-writer {9C58104B-9A0F-4ACD-9475-1A105CEB4183} "
                           "TEvn_Writer",
                           "factory PBX"));

  for (int expected : {1, 2}) {  // one new service object per call
    auto invoker = registry.createInvoker("PBX");
    ASSERT_NE(invoker, nullptr);
    MessageWriter request = MessageWriter::call(CLIENT, "PBX", "Sum");
    request.writeInteger("A", 1);
    request.writeInteger("B", 1);
    MessageReader reader(request.bytes());
    reader.readAnsiString("InterfaceName");
    reader.readAnsiString("MessageName");
    MessageReader reply(invoker->invoke("Sum", reader));
    reply.readAnsiString("InterfaceName");
    reply.readAnsiString("MessageName");
    EXPECT_EQ(reply.readInteger("Result"), expected);
  }
  EXPECT_EQ(log->calls(), (Calls{{"Sum", {"1", "1"}}, {"Sum", {"1", "1"}}}));

  EXPECT_EQ(registry.unregisterAll().front(), "factory PBX");
  EXPECT_EQ(registry.createInvoker("PBX"), nullptr);
}

TEST(ServerRegistrationTest, FactoryWithoutAServiceObjectFailsClearly) {
  remoting::Registry registry;
  registerLibServer(registry, [] { return nullptr; });
  EXPECT_THROW(registry.createInvoker("PBX"), RemotingError);
}

// ---- Evn: the writer's messages read back by the client's invoker ----

class MockEvn : public IEvn {
 public:
  MOCK_METHOD(void, CallAnswer,
              (Integer, const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
               const AnsiString&, const AnsiString&, const AnsiString&),
              (override));
  MOCK_METHOD(void, CallDialing,
              (Integer, const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
               const AnsiString&, const AnsiString&, Integer),
              (override));
  MOCK_METHOD(void, CallDisconnect,
              (Integer, const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
               const AnsiString&, const AnsiString&, const AnsiString&, Integer, Integer, Integer),
              (override));
  MOCK_METHOD(void, CallIncoming,
              (Integer, const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
               const AnsiString&, const AnsiString&, const AnsiString&, Integer),
              (override));
  MOCK_METHOD(void, CallRecorded,
              (Integer, const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
               const AnsiString&, const AnsiString&, const AnsiString&, Integer, const AnsiString&,
               Integer),
              (override));
  MOCK_METHOD(void, CallRinging,
              (Integer, const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
               const AnsiString&, const AnsiString&, const AnsiString&),
              (override));
  MOCK_METHOD(void, RequestResult, (Integer, const AnsiString&, const AnsiString&), (override));
  MOCK_METHOD(void, SessionResult, (Integer), (override));
};

TEST(EvnTest, WrittenEventsAreReadBackIntoTheMatchingMethod) {
  std::vector<std::string> stored;
  TEvn_Writer writer(CLIENT, [&](std::string message) { stored.push_back(std::move(message)); });
  writer.CallDisconnect(4, "s1", "s2", "1001", "1002", "ch1", "ch2", "12:00:05", 65, 1, 3);
  writer.CallRecorded(5, "s1", "s2", "1001", "1002", "ch1", "ch2", "12:00:05", 65, "/rec/5.wav",
                      60);
  writer.RequestResult(0x2001, "Dial", "1002");
  writer.SessionResult(0x3000);
  ASSERT_EQ(stored.size(), 4u);

  StrictMock<MockEvn> target;
  testing::InSequence order;
  EXPECT_CALL(target,
              CallDisconnect(4, "s1", "s2", "1001", "1002", "ch1", "ch2", "12:00:05", 65, 1, 3));
  EXPECT_CALL(target, CallRecorded(5, "s1", "s2", "1001", "1002", "ch1", "ch2", "12:00:05", 65,
                                   "/rec/5.wav", 60));
  EXPECT_CALL(target, RequestResult(0x2001, "Dial", "1002"));
  EXPECT_CALL(target, SessionResult(0x3000));
  TEvn_Invoker invoker;
  for (const std::string& bytes : stored) {
    MessageReader message(bytes);
    EXPECT_EQ(message.readAnsiString("InterfaceName"), "Evn");
    const std::string event = message.readAnsiString("MessageName");
    invoker.invoke(event, message, target);
    EXPECT_EQ(message.remaining(), 0u) << event;
  }
}

TEST(EvnTest, UnknownEventFails) {
  StrictMock<MockEvn> target;
  MessageReader message(MessageWriter::call(CLIENT, "Evn", "CallExploded").bytes());
  TEvn_Invoker invoker;
  EXPECT_THROW(invoker.invoke("CallExploded", message, target), RemotingError);
}

}  // namespace
}  // namespace Lib

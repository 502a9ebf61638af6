#include "remoting/message_dispatcher.h"

#include <atomic>

#include <gtest/gtest.h>

#include "remoting/message_codec.h"
#include "remoting/errors.h"

namespace {

using namespace remoting;

const ClientId CALLER{{0xA1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF0}};
const ClientId ZERO{};

class FakeInvoker : public Invoker {
 public:
  std::string invoke(std::string_view method, MessageReader& request) override {
    if (method == "Twice") {
      const auto value = request.readInteger("Value");
      auto reply = MessageWriter::call(request.clientId(), "Svc", "TwiceResponse");
      reply.writeInteger("Result", value * 2);
      return std::move(reply).take();
    }
    if (method == "Proc") return {};
    if (method == "FailRemoting") throw RemotingError("EPBXError", "Line busy");
    if (method == "FailStd") throw std::runtime_error("boom");
    throw RemotingError(std::string(MESSAGE_ERROR_CLASS), "Unknown method " + std::string(method));
  }
};

std::string int32(std::int32_t v) {
  std::string bytes(4, '\0');
  for (int k = 0; k < 4; ++k)
    bytes[k] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * k));
  return bytes;
}

std::string request(std::string_view service, std::string_view method,
                    std::string_view values = {}) {
  auto writer = MessageWriter::call(CALLER, service, method);
  return std::move(writer).take() + std::string(values);
}

class MessageDispatcherTest : public ::testing::Test {
 protected:
  MessageDispatcherTest() {
    registry_.registerClassFactory("Svc", [this] {
      ++made_;
      return std::make_unique<FakeInvoker>();
    });
  }
  Registry registry_;
  std::atomic<int> made_{0};
  MessageDispatcher dispatcher_{registry_};
};

TEST_F(MessageDispatcherTest, PerformsARequestOnANewServiceObjectEachCall) {
  for (int i = 1; i <= 3; ++i) {
    const auto result = dispatcher_.dispatch(request("Svc", "Twice", int32(21)));
    ASSERT_EQ(result.status, 200);
    MessageReader reply(result.body);
    EXPECT_EQ(reply.clientId(), CALLER);
    reply.readAnsiString("InterfaceName");
    EXPECT_EQ(reply.readAnsiString("MessageName"), "TwiceResponse");
    EXPECT_EQ(reply.readInteger("Result"), 42);
    EXPECT_EQ(made_, i);
  }
}

TEST_F(MessageDispatcherTest, AnOperationWithoutResultAnswersAnEmptyBody) {
  const auto result = dispatcher_.dispatch(request("Svc", "Proc"));
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "");
}

TEST_F(MessageDispatcherTest, EveryFailureBecomesAnExceptionReplyWith500) {
  const std::string header = MessageWriter(MessageKind::Message, CALLER).bytes();
  std::string compressed = header;
  compressed[5] = 1;
  std::string wrongSignature = request("Svc", "Proc");
  wrongSignature[4] = '8';
  struct Case {
    const char* shows;
    std::string body;
    std::string_view className;
    const ClientId& replyId;
    const char* messageHas;
  };
  const Case cases[] = {
      {"empty body", "", MESSAGE_ERROR_CLASS, ZERO, "short"},
      {"short header", header.substr(0, 20), MESSAGE_ERROR_CLASS, ZERO, "short"},
      {"wrong signature", wrongSignature, MESSAGE_ERROR_CLASS, ZERO, "signature"},
      {"compressed body", compressed, MESSAGE_ERROR_CLASS, ZERO, "ompress"},
      {"header without names", header, MESSAGE_ERROR_CLASS, CALLER, "InterfaceName"},
      {"name length 2^31-1", header + int32(INT32_MAX) + "PBX", MESSAGE_ERROR_CLASS, CALLER,
       "InterfaceName"},
      {"negative name length", header + int32(-1), MESSAGE_ERROR_CLASS, CALLER, "InterfaceName"},
      {"message name cut short", header + int32(3) + "Svc" + int32(10) + "Tw", MESSAGE_ERROR_CLASS,
       CALLER, "MessageName"},
      {"an exception sent as request", MessageWriter::exception(CALLER, "E", "m"),
       MESSAGE_ERROR_CLASS, CALLER, "request"},
      {"unknown service", request("Nope", "Twice"), MESSAGE_ERROR_CLASS, CALLER, "Nope"},
      {"unknown operation", request("Svc", "Nope"), MESSAGE_ERROR_CLASS, CALLER, "Nope"},
      {"parameter missing", request("Svc", "Twice"), MESSAGE_ERROR_CLASS, CALLER, "Value"},
      {"operation raises a remoting error", request("Svc", "FailRemoting"), "EPBXError", CALLER,
       "Line busy"},
      {"operation raises another error", request("Svc", "FailStd"), GENERIC_ERROR_CLASS, CALLER,
       "boom"},
  };
  for (const auto& c : cases) {
    const auto result = dispatcher_.dispatch(c.body);
    EXPECT_EQ(result.status, 500) << c.shows;
    MessageReader reply(result.body);
    EXPECT_EQ(reply.kind(), MessageKind::Exception) << c.shows;
    EXPECT_EQ(reply.clientId(), c.replyId) << c.shows;
    EXPECT_EQ(reply.readAnsiString("ClassName"), c.className) << c.shows;
    EXPECT_NE(reply.readAnsiString("Message").find(c.messageHas), std::string::npos) << c.shows;
  }
}

// An exception reply quotes what the request named, but never more than 256 bytes of it, cut
// between characters.
TEST_F(MessageDispatcherTest, QuotesAtMost256BytesOfANameTheClientSent) {
  const std::string hangul = "\xEA\xB0\x80";  // U+AC00, three bytes in UTF-8
  const std::pair<std::string, std::string> cases[] = {
      {std::string(256, 'N'), std::string(256, 'N')},
      {std::string(100000, 'N'), std::string(256, 'N') + "..."},
      {[&] {
         std::string name;
         for (int i = 0; i < 100; ++i) name += hangul;
         return name;
       }(),
       [&] {
         std::string name;
         for (int i = 0; i < 85; ++i) name += hangul;  // 255 bytes: the 86th would cut U+AC00
         return name + "...";
       }()},
      {std::string("P\0BX", 4), std::string("P\0BX", 4)},  // the message goes on past a NUL
  };
  for (const auto& [name, quoted] : cases) {
    const auto result = dispatcher_.dispatch(request(name, "Twice"));
    MessageReader reply(result.body);
    reply.readAnsiString("ClassName");
    EXPECT_EQ(reply.readAnsiString("Message"), "Unknown service \"" + quoted + "\"") << name.size();
  }
}

}  // namespace

// The whole road of a call on loopback: TPBX_Proxy -> BinMessage -> HttpClientChannel -> HTTP ->
// HttpServer -> MessageDispatcher -> TPBX_Invoker -> a test service object.
#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "form_post.h"
#include "raw_client.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"
#include "testkit/recording_pbx.h"

namespace {

using namespace remoting;
using Lib::AnsiString;
using Lib::Integer;

// Serves Sum, Hangup and a Dial that fails; nothing else is called here.
class LoopbackTest : public ::testing::Test {
 protected:
  LoopbackTest() {
    Lib::registerLibServer(registry_, [this] {
      auto pbx = std::make_unique<testkit::RecordingPbx>(log_);
      pbx->answers.Sum = [](Integer A, Integer B) {
        return static_cast<Integer>(static_cast<std::uint32_t>(A) + static_cast<std::uint32_t>(B));
      };
      pbx->answers.Dial = [](const AnsiString& Value) {
        if (Value == "busy") throw RemotingError("EPBXError", "Line busy");
        throw std::runtime_error("No line for " + Value);
      };
      return pbx;
    });
    server_.start();
    channel_.setTargetUrl(url());
  }
  void TearDown() override {
    for (const std::string& operation : log_->operations()) {
      EXPECT_TRUE(operation == "Sum" || operation == "Hangup" || operation == "Dial")
          << "an operation this test does not call was called: " << operation;
    }
  }
  // The operations performed, and of them the Hangups.
  int calls() const { return static_cast<int>(log_->calls().size()); }
  int hangups() const {
    const auto operations = log_->operations();
    return static_cast<int>(std::count(operations.begin(), operations.end(), "Hangup"));
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(server_.boundPort()) + "/bin";
  }
  std::string sumRequest(Integer a, Integer b) const {
    auto writer = MessageWriter::call(message_.clientId(), "PBX", "Sum");
    writer.writeInteger("A", a);
    writer.writeInteger("B", b);
    return std::move(writer).take();
  }

  std::shared_ptr<testkit::PbxCallLog> log_ = std::make_shared<testkit::PbxCallLog>();
  Registry registry_;
  MessageDispatcher dispatcher_{registry_};
  HttpServer server_{std::string(MESSAGE_DISPATCHER_PATH), dispatcher_};
  HttpClientChannel channel_;
  BinMessage message_;
  Lib::TPBX_Proxy proxy_{message_, channel_};
};

TEST_F(LoopbackTest, SumTravelsThereAndBack) {
  EXPECT_EQ(proxy_.Sum(2, 3), 5);
  EXPECT_EQ(proxy_.Sum(INT_MAX, 1), INT_MIN);
  EXPECT_EQ(calls(), 2);
}

TEST_F(LoopbackTest, AProcedureCompletesWithItsEmptyReply) {
  proxy_.Hangup();
  EXPECT_EQ(hangups(), 1);
}

TEST_F(LoopbackTest, AServerSideErrorComesBackWithItsClassAndMessage) {
  struct Case {
    const char* number;
    const char* className;
    const char* message;
  };
  const Case cases[] = {
      {"busy", "EPBXError", "Line busy"},
      {"100", "Exception", "No line for 100"},
  };
  for (const auto& c : cases) {
    std::string seen;
    message_.onServerException = [&](const ServerException& e, bool&) { seen = e.className(); };
    try {
      proxy_.Dial(c.number);
      ADD_FAILURE() << "no error for " << c.number;
    } catch (const ServerException& e) {
      EXPECT_EQ(e.className(), c.className);
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(seen, c.className);
  }
  EXPECT_EQ(proxy_.Sum(1, 1), 2);  // and the server goes on serving
}

TEST_F(LoopbackTest, BadMessagesGetAnErrorReplyAndTheServerGoesOn) {
  const std::string header = MessageWriter(MessageKind::Message, message_.clientId()).bytes();
  const auto int32 = [](std::int32_t v) {
    std::string b(4, '\0');
    for (int k = 0; k < 4; ++k) b[k] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * k));
    return b;
  };
  const auto named = [&](std::string_view service, std::string_view method) {
    return std::move(MessageWriter::call(message_.clientId(), service, method)).take();
  };
  std::string wrongSignature = sumRequest(2, 3);
  wrongSignature[0] = 'X';
  const std::string sum = sumRequest(2, 3);
  const std::pair<const char*, std::string> bodies[] = {
      {"short", sum.substr(0, 10)},
      {"damaged: cut in the middle of a parameter", sum.substr(0, sum.size() - 2)},
      {"length prefix 2^31-1", header + int32(INT32_MAX) + "PBX"},
      {"negative length", header + int32(-2)},
      {"wrong signature", wrongSignature},
      {"unknown operation", named("PBX", "Explode")},
      {"unknown service", named("Admin", "Sum")},
  };
  for (const auto& [shows, body] : bodies) {
    const auto reply = rdtest::roundTrip(
        server_.boundPort(),
        rdtest::httpRequest("POST", "/bin", body, {"Content-Type: application/octet-stream"}));
    ASSERT_TRUE(reply.closed) << shows;
    if (reply.status == 0) continue;  // a closed connection is an answer too
    EXPECT_EQ(reply.status, 500) << shows;
    MessageReader error(reply.body);
    EXPECT_EQ(error.kind(), MessageKind::Exception) << shows;
    EXPECT_FALSE(error.readAnsiString("ClassName").empty()) << shows;
    EXPECT_FALSE(error.readAnsiString("Message").empty()) << shows;
  }
  EXPECT_EQ(calls(), 0);
  EXPECT_EQ(proxy_.Sum(2, 3), 5);
}

TEST_F(LoopbackTest, RequestsFromWebPagesOrForeignHostsPerformNothing) {
  const std::vector<std::string> refused[] = {
      {"Origin: http://evil.example"},
      {"Host: evil.example"},
      {"Sec-Fetch-Site: cross-site"},
  };
  for (const auto& headers : refused) {
    const auto request = rdtest::httpRequest("POST", "/bin", sumRequest(2, 3), headers);
    const auto reply = rdtest::roundTrip(server_.boundPort(), request);
    EXPECT_EQ(reply.status, 403) << headers[0];
  }
  EXPECT_EQ(calls(), 0);
}

// A page's form posts a Dial in the shape of one text/plain field, with neither Origin nor
// Sec-Fetch-Site (as the engine that hosts ActiveX controls does on a loopback page): refused
// by its content type whatever type the form declares, and by its tail even when sent as a
// message. Without the tail the same bytes are a Dial that is performed.
TEST_F(LoopbackTest, AFormShapedDialIsRefusedAndPerformsNothing) {
  const std::string body = rdtest::formShapedDial();
  ASSERT_TRUE(rdtest::isOneFormField(body));
  const auto post = [&](std::string_view bytes, std::string_view contentType) {
    return rdtest::roundTrip(
        server_.boundPort(),
        rdtest::httpRequest("POST", "/bin", bytes, {"Content-Type: " + std::string(contentType)}));
  };
  for (const char* formType : {"text/plain", "application/x-www-form-urlencoded",
                               "multipart/form-data; boundary=----form"}) {
    EXPECT_EQ(post(body, formType).status, 415) << formType;
  }
  const auto asMessage = post(body, "application/octet-stream");
  EXPECT_EQ(asMessage.status, 500);
  MessageReader error(asMessage.body);
  EXPECT_EQ(error.kind(), MessageKind::Exception);
  EXPECT_EQ(error.readAnsiString("ClassName"), MESSAGE_ERROR_CLASS);
  EXPECT_EQ(error.readAnsiString("Message"), "The message has 2 bytes after its last value");
  EXPECT_EQ(calls(), 0);

  // The message without the form's CR LF reaches Dial (which fails here, as this test's does).
  EXPECT_EQ(post(rdtest::formDialMessage(), "application/octet-stream").status, 500);
  EXPECT_EQ(calls(), 1);
}

TEST_F(LoopbackTest, CallsFromManyThreadsAtOnceAreEachAnswered) {
  constexpr int THREADS = 8;
  constexpr int CALLS = 25;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      HttpClientChannel channel(url());
      BinMessage message;
      Lib::TPBX_Proxy proxy(message, channel);
      for (int i = 0; i < CALLS; ++i)
        if (proxy.Sum(t, i) != t + i) ++wrong;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(calls(), THREADS * CALLS);
}

}  // namespace

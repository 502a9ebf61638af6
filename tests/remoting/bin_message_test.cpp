#include "remoting/bin_message.h"

#include <gtest/gtest.h>

namespace {

using namespace remoting;

// A channel that answers whatever the test sets and keeps what it was sent.
class FakeChannel : public ClientChannel {
 public:
  ChannelReply dispatch(std::string_view request) override {
    sent = std::string(request);
    if (fail) throw TransportError("Connection refused");
    return reply;
  }
  ChannelReply reply;
  bool fail = false;
  std::string sent;
};

const ClientId SERVER_ID{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};

class BinMessageTest : public ::testing::Test {
 protected:
  std::optional<MessageReader> call() {
    return message_.dispatch(channel_, message_.startRequest("PBX", "Sum"));
  }
  FakeChannel channel_;
  BinMessage message_{ClientId{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}};
};

TEST_F(BinMessageTest, SendsARequestWithItsClientIdAndNames) {
  channel_.reply = {200, ""};
  auto request = message_.startRequest("PBX", "Sum");
  request.writeInteger("A", 7);
  message_.dispatch(channel_, std::move(request));
  MessageReader sent(channel_.sent);
  EXPECT_EQ(sent.kind(), MessageKind::Message);
  EXPECT_EQ(sent.clientId(), message_.clientId());
  EXPECT_EQ(sent.readAnsiString("InterfaceName"), "PBX");
  EXPECT_EQ(sent.readAnsiString("MessageName"), "Sum");
  EXPECT_EQ(sent.readInteger("A"), 7);
}

TEST_F(BinMessageTest, EachBinMessageMakesItsOwnClientId) {
  EXPECT_FALSE(BinMessage().clientId() == BinMessage().clientId());
}

TEST_F(BinMessageTest, AnEmptyReplyIsTheAnswerOfAnOperationWithoutResult) {
  channel_.reply = {200, ""};
  EXPECT_FALSE(call().has_value());
}

TEST_F(BinMessageTest, AReplyMessageIsPositionedAtItsFirstValue) {
  auto reply = MessageWriter::call(SERVER_ID, "PBX", "SumResponse");
  reply.writeInteger("Result", 5);
  channel_.reply = {200, reply.bytes()};
  auto reader = call();
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->readInteger("Result"), 5);
}

TEST_F(BinMessageTest, AnExceptionReplyRunsOnServerExceptionThenRaisesIt) {
  // The body decides: an exception message is the server's error whatever the status.
  for (int status : {500, 200}) {
    channel_.reply = {status, MessageWriter::exception(SERVER_ID, "EPBXError", "Line busy")};
    std::string seen;
    message_.onServerException = [&](const ServerException& e, bool&) {
      seen = e.className() + ": " + e.what();
    };
    try {
      call();
      FAIL() << "no error for status " << status;
    } catch (const ServerException& e) {
      EXPECT_EQ(e.className(), "EPBXError");
      EXPECT_STREQ(e.what(), "Line busy");
    }
    EXPECT_EQ(seen, "EPBXError: Line busy") << status;
  }
}

TEST_F(BinMessageTest, ReplyThatIsNoMessageOrAStatusWithoutExceptionIsAProtocolError) {
  // A broken reply still runs the channel's exception event, as a failed connection does, so
  // the caller's failure handling sees it.
  auto ok = MessageWriter::call(SERVER_ID, "PBX", "SumResponse");
  const ChannelReply replies[] = {
      {404, ""},
      {500, "not a message"},
      {200, "not a message"},
      {200, std::string("RO107\0\0\0", 8)},  // header cut short
      {500, ok.bytes()},                     // a reply message under an error status
      {200, MessageWriter(MessageKind::Message, SERVER_ID).bytes()},  // header without names
  };
  for (const auto& reply : replies) {
    channel_.reply = reply;
    bool serverException = false;
    message_.onServerException = [&](const ServerException&, bool&) { serverException = true; };
    bool channelException = false;
    channel_.onException = [&](const RemotingError&, bool&) { channelException = true; };
    try {
      call();
      ADD_FAILURE() << "accepted status " << reply.status;
    } catch (const ServerException&) {
      ADD_FAILURE() << "taken for a server exception: status " << reply.status;
    } catch (const TransportError&) {
      ADD_FAILURE() << "taken for a transport failure: status " << reply.status;
    } catch (const RemotingError&) {
    }
    EXPECT_FALSE(serverException);
    EXPECT_TRUE(channelException) << "status " << reply.status;
  }
}

TEST_F(BinMessageTest, ATransportFailureReachesTheCallerUnchanged) {
  channel_.fail = true;
  EXPECT_THROW(call(), TransportError);
}

}  // namespace

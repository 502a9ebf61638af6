#include "sessions/pipe_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace sessions {
namespace {

using namespace std::string_literals;

// A request's bytes as a peer sends them: kind, u32 LE length, body.
std::string frame(unsigned char kind, std::uint32_t length, const std::string& body) {
  std::string out(1, static_cast<char>(kind));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  return out + body;
}

TEST(PipeFrameTest, EncodedRequestIsKindLengthAndBody) {
  EXPECT_EQ(encodeRequest(FrameKind::CALL, "abc"),
            "\x01\x03\x00\x00\x00"
            "abc"s);
  EXPECT_EQ(encodeRequest(FrameKind::HAND_OVER, std::string(0x102, 'x')),
            "\x02\x02\x01\x00\x00"s + std::string(0x102, 'x'));
  EXPECT_EQ(encodeReply(503, "no"), "\xf7\x01\x00\x00\x02\x00\x00\x00no"s);
}

struct RequestCase {
  const char* name;
  std::string bytes;
  bool oneByteAtATime;
  ReadState expected;
  FrameKind kind;
  std::string body;
};

TEST(PipeFrameTest, RequestReaderTakesWholeFramesAndRefusesTheRest) {
  const RequestLimits limits{16, 8};
  const RequestCase cases[] = {
      {"whole call", frame(1, 3, "abc"), false, ReadState::COMPLETE, FrameKind::CALL, "abc"},
      {"call a byte at a time", frame(1, 3, "abc"), true, ReadState::COMPLETE, FrameKind::CALL,
       "abc"},
      {"empty call", frame(1, 0, ""), false, ReadState::COMPLETE, FrameKind::CALL, ""},
      {"call at the cap", frame(1, 16, std::string(16, 'm')), true, ReadState::COMPLETE,
       FrameKind::CALL, std::string(16, 'm')},
      {"hand-over", frame(2, 8, "12345678"), false, ReadState::COMPLETE, FrameKind::HAND_OVER,
       "12345678"},
      {"call over the cap", frame(1, 17, std::string(17, 'm')), false, ReadState::BAD_FRAME,
       FrameKind::CALL, ""},
      {"hand-over over its own cap", frame(2, 9, "123456789"), false, ReadState::BAD_FRAME,
       FrameKind::HAND_OVER, ""},
      {"length near 4 GiB, no body", frame(1, 0xffffffff, ""), true, ReadState::BAD_FRAME,
       FrameKind::CALL, ""},
      {"unknown kind 0", frame(0, 1, "a"), false, ReadState::BAD_FRAME, FrameKind::CALL, ""},
      {"end", frame(3, 0, ""), true, ReadState::COMPLETE, FrameKind::END, ""},
      {"end with a body", frame(3, 1, "a"), true, ReadState::BAD_FRAME, FrameKind::END, ""},
      {"unknown kind 4", frame(4, 0, ""), true, ReadState::BAD_FRAME, FrameKind::CALL, ""},
      {"HTTP instead of a frame", "POST /bin HTTP/1.1\r\n", false, ReadState::BAD_FRAME,
       FrameKind::CALL, ""},
      {"truncated header", frame(1, 3, "").substr(0, 3), true, ReadState::NEED_MORE,
       FrameKind::CALL, ""},
      {"truncated body", frame(1, 3, "ab"), true, ReadState::NEED_MORE, FrameKind::CALL, ""},
      {"a second frame after the first", frame(1, 1, "a") + frame(1, 1, "b"), false,
       ReadState::BAD_FRAME, FrameKind::CALL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestReader reader(limits);
    ReadState state = ReadState::NEED_MORE;
    if (c.oneByteAtATime) {
      for (const char byte : c.bytes) state = reader.feed(std::string_view(&byte, 1));
    } else {
      state = reader.feed(c.bytes);
    }
    EXPECT_EQ(state, c.expected);
    EXPECT_EQ(reader.state(), c.expected);
    if (c.expected == ReadState::COMPLETE) {
      EXPECT_EQ(reader.kind(), c.kind);
      EXPECT_EQ(reader.body(), c.body);
    } else if (c.expected == ReadState::BAD_FRAME) {
      EXPECT_FALSE(reader.error().empty());
      EXPECT_TRUE(reader.body().empty());
    }
  }
}

TEST(PipeFrameTest, RequestReaderHoldsNoMoreThanTheCapWhateverComes) {
  // A peer that keeps sending after its frame was refused: nothing is kept, the state stays.
  RequestReader reader(RequestLimits{16, 8});
  ASSERT_EQ(reader.feed(frame(1, 1000, "")), ReadState::BAD_FRAME);
  EXPECT_EQ(reader.feed(std::string(1000, 'x')), ReadState::BAD_FRAME);
  EXPECT_TRUE(reader.body().empty());
  // And bytes after a whole frame break it, even one at a time.
  RequestReader whole(RequestLimits{16, 8});
  ASSERT_EQ(whole.feed(frame(1, 1, "a")), ReadState::COMPLETE);
  EXPECT_EQ(whole.feed(""), ReadState::COMPLETE);
  EXPECT_EQ(whole.feed("x"), ReadState::BAD_FRAME);
}

TEST(PipeFrameTest, ReplyReaderTakesWholeRepliesAndRefusesTheRest) {
  struct ReplyCase {
    const char* name;
    std::string bytes;
    bool oneByteAtATime;
    ReadState expected;
  };
  const std::string ok = encodeReply(200, "reply");
  const ReplyCase cases[] = {
      {"whole", ok, false, ReadState::COMPLETE},
      {"a byte at a time", ok, true, ReadState::COMPLETE},
      {"over the cap", encodeReply(200, std::string(11, 'r')), false, ReadState::BAD_FRAME},
      {"claims 4 GiB", "\xc8\x00\x00\x00\xff\xff\xff\xff"s, true, ReadState::BAD_FRAME},
      {"truncated header", ok.substr(0, 7), true, ReadState::NEED_MORE},
      {"truncated body", ok.substr(0, ok.size() - 1), false, ReadState::NEED_MORE},
      {"bytes after the reply", ok + "x", false, ReadState::BAD_FRAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyReader reader(10);
    ReadState state = ReadState::NEED_MORE;
    if (c.oneByteAtATime) {
      for (const char byte : c.bytes) state = reader.feed(std::string_view(&byte, 1));
    } else {
      state = reader.feed(c.bytes);
    }
    EXPECT_EQ(state, c.expected);
    if (c.expected == ReadState::COMPLETE) {
      EXPECT_EQ(reader.reply().status, 200u);
      EXPECT_EQ(reader.reply().body, "reply");
    }
  }
}

}  // namespace
}  // namespace sessions

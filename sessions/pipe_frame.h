// The frames of the session pipe: the one exchange a client makes on each pipe connection.
//
// A request is
//   u8      kind     1: a call of the binary road, the body being the binary message exactly as
//                       it is POSTed to /bin; 2: a socket handed over, the body being the
//                       socket's WSAPROTOCOL_INFOW; 3: end, an empty body (the installer asks
//                       Ringdesk to exit, as its "종료" does, before its files are replaced)
//   u32 LE  length   of the body
//   bytes   body
// and its reply is
//   u32 LE  status   for a call, the HTTP status the binary road answers (200, 500...); for a
//                    hand-over 200 (taken) or 503 (refused); for an end 200, and Ringdesk exits
//   u32 LE  length   of the body
//   bytes   body
//
// One request and one reply per connection; nothing follows either. A length over the reader's
// cap, an unknown kind or bytes after the frame are errors: the connection is then closed, and
// nothing of the frame is performed. The readers are incremental, so that the pipe's servers and
// clients keep their own deadlines while a peer stalls or sends a frame a byte at a time, and
// never hold more than the cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "remoting/http_client.h"         // MAX_REPLY_BYTES
#include "remoting/http_server_limits.h"  // MAX_BODY_BYTES

namespace sessions {

enum class FrameKind : std::uint8_t { CALL = 1, HAND_OVER = 2, END = 3 };

inline constexpr std::size_t FRAME_HEADER_BYTES = 5;  // kind and length of a request
inline constexpr std::size_t REPLY_HEADER_BYTES = 8;  // status and length of a reply
// A hand-over's body is one WSAPROTOCOL_INFOW (under 700 bytes on every Windows); its exact size
// is checked where the structure is known.
inline constexpr std::size_t MAX_HAND_OVER_BYTES = 1024;

struct PipeReply {
  std::uint32_t status = 0;
  std::string body;
};

std::string encodeRequest(FrameKind kind, std::string_view body);
std::string encodeReply(std::uint32_t status, std::string_view body);

enum class ReadState { NEED_MORE, COMPLETE, BAD_FRAME };

struct RequestLimits {
  std::size_t maxCallBytes = remoting::MAX_BODY_BYTES;  // as the HTTP server takes at /bin
  std::size_t maxHandOverBytes = MAX_HAND_OVER_BYTES;
  // An end carries nothing: a body is not an end.
};

// The server's reader of one request.
class RequestReader {
 public:
  explicit RequestReader(RequestLimits limits = {}) : limits_(limits) {}
  // Takes the next bytes the peer sent. Once COMPLETE or BAD_FRAME, any further bytes are an error.
  ReadState feed(std::string_view bytes);
  ReadState state() const { return state_; }
  FrameKind kind() const { return kind_; }
  const std::string& body() const { return body_; }    // once COMPLETE
  const std::string& error() const { return error_; }  // once BAD_FRAME: what was wrong, in English

 private:
  RequestLimits limits_;
  ReadState state_ = ReadState::NEED_MORE;
  std::string header_;  // the header's bytes until it is whole
  FrameKind kind_ = FrameKind::CALL;
  std::size_t length_ = 0;
  std::string body_;
  std::string error_;
  ReadState fail(std::string why);
};

// The client's reader of one reply.
class ReplyReader {
 public:
  explicit ReplyReader(std::size_t maxBodyBytes = remoting::MAX_REPLY_BYTES)
      : maxBodyBytes_(maxBodyBytes) {}
  ReadState feed(std::string_view bytes);
  ReadState state() const { return state_; }
  const PipeReply& reply() const { return reply_; }  // once COMPLETE
  const std::string& error() const { return error_; }

 private:
  std::size_t maxBodyBytes_;
  ReadState state_ = ReadState::NEED_MORE;
  std::string header_;
  std::size_t length_ = 0;
  PipeReply reply_;
  std::string error_;
  ReadState fail(std::string why);
};

}  // namespace sessions

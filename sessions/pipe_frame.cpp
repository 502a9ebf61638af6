#include "sessions/pipe_frame.h"

#include <algorithm>
#include <utility>

namespace sessions {

namespace {

void appendU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint32_t readU32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Moves bytes from `in` into `header` until it holds `size`; answers whether it does.
bool fillHeader(std::string& header, std::size_t size, std::string_view& in) {
  const std::size_t take = std::min(size - header.size(), in.size());
  header.append(in.substr(0, take));
  in.remove_prefix(take);
  return header.size() == size;
}

}  // namespace

std::string encodeRequest(FrameKind kind, std::string_view body) {
  std::string out;
  out.reserve(FRAME_HEADER_BYTES + body.size());
  out.push_back(static_cast<char>(kind));
  appendU32(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

std::string encodeReply(std::uint32_t status, std::string_view body) {
  std::string out;
  out.reserve(REPLY_HEADER_BYTES + body.size());
  appendU32(out, status);
  appendU32(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

ReadState RequestReader::fail(std::string why) {
  error_ = std::move(why);
  body_.clear();
  return state_ = ReadState::BAD_FRAME;
}

ReadState RequestReader::feed(std::string_view in) {
  if (state_ == ReadState::BAD_FRAME) return state_;
  if (state_ == ReadState::COMPLETE) {
    return in.empty() ? state_ : fail("bytes after the request");
  }
  if (header_.size() < FRAME_HEADER_BYTES) {
    if (!fillHeader(header_, FRAME_HEADER_BYTES, in)) return state_;
    const auto kind = static_cast<unsigned char>(header_[0]);
    if (kind != static_cast<unsigned char>(FrameKind::CALL) &&
        kind != static_cast<unsigned char>(FrameKind::HAND_OVER) &&
        kind != static_cast<unsigned char>(FrameKind::END)) {
      return fail("unknown request kind " + std::to_string(kind));
    }
    kind_ = static_cast<FrameKind>(kind);
    length_ = readU32(std::string_view(header_).substr(1));
    const std::size_t cap = kind_ == FrameKind::CALL        ? limits_.maxCallBytes
                            : kind_ == FrameKind::HAND_OVER ? limits_.maxHandOverBytes
                                                            : 0;
    if (length_ > cap) {
      return fail("request body of " + std::to_string(length_) + " bytes, over the limit of " +
                  std::to_string(cap));
    }
  }
  const std::size_t take = std::min(length_ - body_.size(), in.size());
  body_.append(in.substr(0, take));
  in.remove_prefix(take);
  if (body_.size() < length_) return state_;
  state_ = ReadState::COMPLETE;
  return in.empty() ? state_ : fail("bytes after the request");
}

ReadState ReplyReader::fail(std::string why) {
  error_ = std::move(why);
  reply_ = {};
  return state_ = ReadState::BAD_FRAME;
}

ReadState ReplyReader::feed(std::string_view in) {
  if (state_ == ReadState::BAD_FRAME) return state_;
  if (state_ == ReadState::COMPLETE) {
    return in.empty() ? state_ : fail("bytes after the reply");
  }
  if (header_.size() < REPLY_HEADER_BYTES) {
    if (!fillHeader(header_, REPLY_HEADER_BYTES, in)) return state_;
    reply_.status = readU32(header_);
    length_ = readU32(std::string_view(header_).substr(4));
    if (length_ > maxBodyBytes_) {
      return fail("reply body of " + std::to_string(length_) + " bytes, over the limit of " +
                  std::to_string(maxBodyBytes_));
    }
  }
  const std::size_t take = std::min(length_ - reply_.body.size(), in.size());
  reply_.body.append(in.substr(0, take));
  in.remove_prefix(take);
  if (reply_.body.size() < length_) return state_;
  state_ = ReadState::COMPLETE;
  return in.empty() ? state_ : fail("bytes after the reply");
}

}  // namespace sessions

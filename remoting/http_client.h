// The HTTP client channel: one synchronous POST per call, no keep-alive.
//
// Transport failures (refused, reset, timed out, not HTTP, a reply over MAX_REPLY_BYTES) raise
// TransportError with the HTTP client's own message; an HTTP status is not a transport failure
// and is returned to the caller (BinMessage decides what a status and body mean).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "remoting/bin_message.h"

namespace remoting {

inline constexpr std::string_view DEFAULT_TARGET_URL = "http://127.0.0.1:8080/bin";
inline constexpr std::string_view USER_AGENT = "Remoting SDK";
inline constexpr std::chrono::milliseconds EXCHANGE_DEADLINE{30000};  // connect, send and receive
// The longest reply body the client takes, by Content-Length or by the bytes that come: a longer
// reply is a TransportError, and no more than this is ever held. A server must keep every reply
// (an Events batch above all) within it.
inline constexpr std::size_t MAX_REPLY_BYTES = 64 * 1024 * 1024;
inline constexpr std::size_t MAX_REPLY_HEADER_BYTES = 64 * 1024;

class HttpClientChannel : public ClientChannel {
 public:
  HttpClientChannel();  // DEFAULT_TARGET_URL
  explicit HttpClientChannel(std::string_view targetUrl);
  ~HttpClientChannel() override;
  HttpClientChannel(const HttpClientChannel&) = delete;
  HttpClientChannel& operator=(const HttpClientChannel&) = delete;

  // "http://host[:port][/path]"; host may be a name, an IPv4 address or a bracketed IPv6
  // address. Another form raises std::invalid_argument and keeps the previous target.
  void setTargetUrl(std::string_view url);
  const std::string& targetUrl() const { return url_; }

  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // MAX_REPLY_BYTES unless set lower (tests do, to show the cap without sending 64 MiB).
  void setMaxReplyBytes(std::size_t bytes) { maxReplyBytes_ = bytes; }
  std::size_t maxReplyBytes() const { return maxReplyBytes_; }

  // One exchange at a time: a channel is used by one thread at a time.
  ChannelReply dispatch(std::string_view request) override;

 private:
  struct Io;
  std::unique_ptr<Io> io_;  // the network library's event loop, kept from call to call
  std::string url_;
  std::string host_;  // as written in the URL, brackets included
  std::uint16_t port_ = 80;
  std::string path_;
  std::chrono::milliseconds timeout_ = EXCHANGE_DEADLINE;
  std::size_t maxReplyBytes_ = MAX_REPLY_BYTES;
};

}  // namespace remoting

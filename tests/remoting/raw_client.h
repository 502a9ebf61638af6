// A raw TCP client for the HTTP tests: it sends exactly the bytes a test gives and reads what
// comes back, so tests can send what no well-behaved client would.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace rdtest {

inline constexpr std::chrono::milliseconds GUARD{10000};
// How long a test waits for something that should happen at once; only a broken server hits it.

struct RawReply {
  bool closed = false;  // the server closed the connection (false: GUARD ran out first)
  int status = 0;       // 0 when nothing that looks like a status line came back
  std::string headers;
  std::string body;
};

class RawConnection {
 public:
  explicit RawConnection(int port);   // connects to 127.0.0.1:port
  bool send(std::string_view bytes);  // false once the server has closed or reset
  // Reads until `text` has come (true), or the server closes or the guard runs out (false). What
  // it read is kept for readUntilClosed: a stream can be watched as it goes, then read whole.
  bool readUntil(std::string_view text, std::chrono::milliseconds guard = GUARD);
  RawReply readUntilClosed(std::chrono::milliseconds guard = GUARD);

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string received_;  // read by readUntil, not yet by readUntilClosed
};

// A request with the given method, target, header lines ("Name: value") and body; Host,
// Content-Length and the message's Content-Type are added unless `headerLines` already has them.
std::string httpRequest(std::string_view method, std::string_view target, std::string_view body,
                        const std::vector<std::string>& headerLines = {});

// One request on a new connection, read until the server closes.
RawReply roundTrip(int port, std::string_view requestBytes);

// Whether something listens on 127.0.0.1:port (a connection is accepted).
bool accepts(int port);

}  // namespace rdtest

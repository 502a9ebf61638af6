#include "raw_client.h"

#include <algorithm>
#include <cctype>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace rdtest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

RawConnection::RawConnection(int port) : socket_(io_) {
  socket_.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
  socket_.set_option(tcp::no_delay(true));
}

bool RawConnection::send(std::string_view bytes) {
  boost::system::error_code ec;
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

bool RawConnection::readUntil(std::string_view text, std::chrono::milliseconds guard) {
  if (received_.find(text) != std::string::npos) return true;
  bool done = false;
  bool found = false;
  asio::async_read_until(socket_, asio::dynamic_buffer(received_), std::string(text),
                         [&](const boost::system::error_code& ec, std::size_t) {
                           done = true;
                           found = !ec;
                         });
  io_.restart();
  io_.run_for(guard);
  if (!done) {
    boost::system::error_code ignored;
    socket_.cancel(ignored);  // the guard ran out: the read ends, the connection stays
    io_.restart();
    io_.run();
  }
  return found;
}

RawReply RawConnection::readUntilClosed(std::chrono::milliseconds guard) {
  RawReply reply;
  std::string raw = std::move(received_);
  received_.clear();
  auto buffer = asio::dynamic_buffer(raw);
  asio::async_read(socket_, buffer, [&](const boost::system::error_code& ec, std::size_t) {
    // End of stream or reset: either way the server let go. Aborted: the guard ran out.
    reply.closed = ec != asio::error::operation_aborted;
  });
  io_.restart();
  io_.run_for(guard);
  if (!reply.closed) {
    boost::system::error_code ignored;
    socket_.close(ignored);
    io_.restart();
    io_.run();
  }
  const auto lineEnd = raw.find("\r\n");
  if (raw.rfind("HTTP/1.", 0) == 0 && lineEnd != std::string::npos && lineEnd >= 12)
    reply.status = std::stoi(raw.substr(9, 3));
  const auto headEnd = raw.find("\r\n\r\n");
  if (headEnd != std::string::npos) {
    reply.headers = raw.substr(0, headEnd + 2);
    reply.body = raw.substr(headEnd + 4);
  }
  return reply;
}

std::string httpRequest(std::string_view method, std::string_view target, std::string_view body,
                        const std::vector<std::string>& headerLines) {
  const auto has = [&](std::string_view name) {
    return std::any_of(headerLines.begin(), headerLines.end(), [&](const std::string& line) {
      return line.size() > name.size() && line[name.size()] == ':' &&
             std::equal(name.begin(), name.end(), line.begin(),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
  };
  std::string text(method);
  text += ' ';
  text += target;
  text += " HTTP/1.1\r\n";
  if (!has("Host")) text += "Host: 127.0.0.1\r\n";
  if (!has("Content-Length") && !has("Transfer-Encoding"))
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!has("Content-Type")) text += "Content-Type: application/octet-stream\r\n";
  for (const auto& line : headerLines) text += line + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

RawReply roundTrip(int port, std::string_view requestBytes) {
  RawConnection connection(port);
  connection.send(requestBytes);
  return connection.readUntilClosed();
}

bool accepts(int port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

}  // namespace rdtest

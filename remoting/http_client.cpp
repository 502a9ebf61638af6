// The HTTP client channel on Boost.Beast. This is the client side's only Beast translation unit:
// Beast is slow to compile, so nothing else includes it.
//
// One exchange with blocking calls (remoting/native_socket.h): connect, send the whole request in
// one write (with TCP_NODELAY: a request split into header and body waits ~44 ms for the peer's
// delayed ACK on loopback), read the whole reply, close. One deadline covers send and receive,
// kept by the socket's own time-outs: no event loop, no timer, no thread woken.
#include "remoting/http_client.h"

#include "remoting/native_socket.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace remoting {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr std::string_view SCHEME = "http://";
constexpr std::size_t READ_STEP_BYTES = 64 * 1024;  // what one read of the reply brings at most

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHostChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
         c == '_';
}

bool isIpv6Char(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Printable ASCII without blanks: nothing in the path can end the request line.
bool isPathChar(char c) { return c > 0x20 && c < 0x7F; }

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char p, char c) {
           return p == ((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
         });
}

[[noreturn]] void invalidUrl(std::string_view url) {
  throw std::invalid_argument("Invalid target URL \"" + std::string(url) + "\"");
}

std::string composeRequest(std::string_view path, std::string_view host, std::uint16_t port,
                           std::string_view body) {
  std::string text;
  text.reserve(200 + body.size());
  text += "POST ";
  text += path;
  text += " HTTP/1.1\r\nHost: ";
  text += host;
  text += ':';
  text += std::to_string(port);
  text += "\r\nUser-Agent: ";
  text += USER_AGENT;
  text += "\r\nContent-Type: application/octet-stream\r\nContent-Length: ";
  text += std::to_string(body.size());
  text += "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

}  // namespace

struct HttpClientChannel::Io {
  asio::io_context context{1};
};

HttpClientChannel::HttpClientChannel() : HttpClientChannel(DEFAULT_TARGET_URL) {}

HttpClientChannel::HttpClientChannel(std::string_view targetUrl) : io_(std::make_unique<Io>()) {
  setTargetUrl(targetUrl);
}

HttpClientChannel::~HttpClientChannel() = default;

void HttpClientChannel::setTargetUrl(std::string_view url) {
  if (!startsWithIgnoreCase(url, SCHEME)) invalidUrl(url);
  const auto rest = url.substr(SCHEME.size());
  const auto authorityEnd = rest.find_first_of("/?#");
  const auto authority = rest.substr(0, authorityEnd);
  std::string path(authorityEnd == std::string_view::npos ? "/" : rest.substr(authorityEnd));
  path = path.substr(0, path.find('#'));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (!std::all_of(path.begin(), path.end(), isPathChar)) invalidUrl(url);

  std::string_view host;
  std::string_view portPart;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || close < 2 ||
        !std::all_of(authority.begin() + 1, authority.begin() + close, isIpv6Char))
      invalidUrl(url);
    host = authority.substr(0, close + 1);
    portPart = authority.substr(close + 1);
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) portPart = authority.substr(colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), isHostChar)) invalidUrl(url);
  }
  int port = 80;
  if (!portPart.empty()) {
    const auto digits = portPart.substr(1);
    if (portPart.front() != ':' || digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), isDigit))
      invalidUrl(url);
    port = std::stoi(std::string(digits));
    if (port > 65535) invalidUrl(url);
  }

  url_ = std::string(url);
  host_ = std::string(host);
  port_ = static_cast<std::uint16_t>(port);
  path_ = std::move(path);
}

ChannelReply HttpClientChannel::dispatch(std::string_view request) {
  ErrorCode failure;  // body_limit: the reply is longer than maxReplyBytes_
  ChannelReply reply;
  {
    std::string_view name = host_;
    if (name.front() == '[') name = name.substr(1, name.size() - 2);
    // An address needs no resolver (which costs a netlink round trip per call on Linux).
    std::vector<tcp::endpoint> endpoints;
    ErrorCode notAnAddress;
    const auto address = asio::ip::make_address(std::string(name), notAnAddress);
    if (!notAnAddress) {
      endpoints.emplace_back(address, port_);
    } else {
      auto& io = io_->context;
      io.restart();
      tcp::resolver resolver(io);
      for (const auto& entry : resolver.resolve(name, std::to_string(port_), failure))
        endpoints.push_back(entry.endpoint());
    }
    // One deadline for the whole exchange.
    const auto deadline = SocketClock::now() + timeout_;
    NativeSocket socket;
    for (const auto& endpoint : endpoints) {
      socket = NativeSocket::connect(endpoint, deadline, failure);
      if (socket.valid()) break;
    }
    if (!failure && !socket.valid()) failure = asio::error::host_not_found;
    if (!failure) {
      socket.setNoDelay();
      const std::string text = composeRequest(path_, host_, port_, request);
      socket.sendAll(text.data(), text.size(), deadline, failure);
    }
    if (!failure) {
      DeadlineStream stream(socket, deadline);
      // The buffer only stages what is read: the body moves on into the parser's string.
      beast::flat_buffer buffer(MAX_REPLY_HEADER_BYTES + READ_STEP_BYTES);
      http::response_parser<http::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(MAX_REPLY_HEADER_BYTES));
      parser.body_limit(maxReplyBytes_);
      // The cap is kept here and not left to the parser's body limit: this Beast forgets that
      // limit when the body arrives in the same read as the header, and would then reserve
      // whatever Content-Length says. The header is read alone, its length judged, and the body
      // read a step at a time, each step judged by the bytes it brought.
      http::read_header(stream, buffer, parser, failure);
      if (!failure) {
        const auto length = parser.content_length();
        if (length && *length > maxReplyBytes_) failure = http::error::body_limit;
      }
      if (!failure && !parser.is_done()) {
        parser.eager(true);
        while (!failure && !parser.is_done()) {
          http::read_some(stream, buffer, parser, failure);
          if (!failure && parser.get().body().size() > maxReplyBytes_)
            failure = http::error::body_limit;
        }
      }
      if (failure == asio::error::timed_out) failure = beast::error::timeout;
      if (!failure) {
        reply.status = static_cast<int>(parser.get().result_int());
        reply.body = std::move(parser.get().body());
      }
    }
  }
  if (failure) {
    TransportError error(failure == http::error::body_limit
                             ? "The reply is longer than the client's limit of " +
                                   std::to_string(maxReplyBytes_) + " bytes"
                             : failure.message());
    bool retry = false;  // offered to the handler; a call is never repeated here
    if (onException) onException(error, retry);
    throw error;
  }
  return reply;
}

}  // namespace remoting

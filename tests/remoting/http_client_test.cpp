#include "remoting/http_client.h"

#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "raw_client.h"

namespace {

using namespace remoting;
using namespace std::chrono_literals;
using namespace std::string_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// A server for one connection that answers with canned bytes, so the client can be shown
// replies our own server never sends.
class CannedServer {
 public:
  enum class Then { Reply, Stall };

  CannedServer(std::string reply, Then then = Then::Reply)
      : reply_(std::move(reply)), then_(then), acceptor_(io_) {
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(loopback.protocol());
    acceptor_.bind(loopback);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() { join(); }

  int port() const { return port_; }
  const std::string& request() const { return request_; }  // once the client has its answer
  bool clientHungUp() const { return clientHungUp_; }      // while stalling; read after join()
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void serve() {
    tcp::socket socket(io_);
    std::string received;
    acceptor_.async_accept(socket, [&](const ErrorCode& ec) {
      if (ec) return;
      asio::async_read_until(socket, asio::dynamic_buffer(received), "\r\n\r\n",
                             [&](const ErrorCode& ec, std::size_t headEnd) {
                               if (ec) return;
                               readBody(socket, received, headEnd);
                             });
    });
    io_.run_for(rdtest::GUARD);
  }

  void readBody(tcp::socket& socket, std::string& received, std::size_t headEnd) {
    const auto at = received.find("Content-Length: ");
    const std::size_t length = at == std::string::npos ? 0 : std::stoul(received.substr(at + 16));
    const std::size_t missing =
        headEnd + length > received.size() ? headEnd + length - received.size() : 0;
    asio::async_read(
        socket, asio::dynamic_buffer(received), asio::transfer_exactly(missing),
        [&](const ErrorCode& ec, std::size_t) {
          request_ = received;
          if (ec) return;
          if (then_ == Then::Stall) {
            // Holds the connection until the client gives up.
            asio::async_read(socket, asio::dynamic_buffer(received),
                             [&](const ErrorCode&, std::size_t) { clientHungUp_ = true; });
            return;
          }
          asio::async_write(socket, asio::buffer(reply_), [&](const ErrorCode&, std::size_t) {
            ErrorCode ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
          });
        });
  }

  std::string reply_;
  Then then_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::string request_;
  bool clientHungUp_ = false;
  std::thread thread_;
};

std::string urlFor(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/bin"; }

int freePort() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();  // closed again when probe goes
}

TEST(HttpClientChannel, PostsOneRequestWithTheFrameworksHeadersAndReturnsTheReply) {
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  HttpClientChannel channel(urlFor(server.port()));
  const std::string body("\x01\x00\x02 body", 8);
  const auto reply = channel.dispatch(body);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "hello");

  const auto& request = server.request();
  EXPECT_EQ(request.rfind("POST /bin HTTP/1.1\r\n", 0), 0u) << request;
  const std::string lines[] = {"Host: 127.0.0.1:" + std::to_string(server.port()),
                               "User-Agent: Remoting SDK", "Content-Type: application/octet-stream",
                               "Content-Length: 8", "Connection: close"};
  for (const auto& line : lines)
    EXPECT_NE(request.find("\r\n" + line + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(request.substr(request.size() - body.size()), body);
}

TEST(HttpClientChannel, AnHttpErrorStatusIsAReplyNotATransportFailure) {
  CannedServer server("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 3\r\n\r\nerr");
  HttpClientChannel channel(urlFor(server.port()));
  bool failed = false;
  channel.onException = [&](const RemotingError&, bool&) { failed = true; };
  const auto reply = channel.dispatch("x");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "err");
  EXPECT_FALSE(failed);
}

TEST(HttpClientChannel, RefusedConnectionRaisesTransportErrorAfterOnException) {
  HttpClientChannel channel(urlFor(freePort()));
  std::string seen;
  bool offeredRetry = true;
  channel.onException = [&](const RemotingError& error, bool& retry) {
    seen = error.what();
    offeredRetry = retry;
    retry = true;  // asking for a retry does not repeat the call
  };
  try {
    channel.dispatch("x");
    FAIL() << "no error";
  } catch (const TransportError& e) {
    EXPECT_EQ(std::string(e.what()), ErrorCode(asio::error::connection_refused).message());
    EXPECT_EQ(e.className(), TRANSPORT_ERROR_CLASS);
    EXPECT_EQ(seen, e.what());
  }
  EXPECT_FALSE(offeredRetry);
}

TEST(HttpClientChannel, BrokenOrMissingRepliesAreTransportFailures) {
  const std::string replies[] = {
      "",                                                    // closed without a word
      "garbage that is not http\r\n\r\n",                    // not HTTP
      "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort",  // body cut short
  };
  for (const auto& canned : replies) {
    CannedServer server(canned);
    HttpClientChannel channel(urlFor(server.port()));
    int failures = 0;
    channel.onException = [&](const RemotingError&, bool&) { ++failures; };
    EXPECT_THROW(channel.dispatch("x"), TransportError) << canned;
    EXPECT_EQ(failures, 1) << canned;
  }
}

// The cap holds however the reply declares or sends its length: by a Content-Length over it, with
// the first body bytes in the header's own segment (where this Beast forgets its body limit) or
// a length far beyond memory; by a chunk over it; or by more bytes than the cap and no length.
// The replies that really send that much are shown against a lower cap.
TEST(HttpClientChannel, AReplyOverTheCapIsATransportFailureAndIsNeverHeld) {
  constexpr std::size_t LOWER_CAP = 256 * 1024;
  const std::string over = std::string(LOWER_CAP + 1, 'x');
  const struct {
    std::string reply;
    std::size_t cap;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(MAX_REPLY_BYTES + 1) + "\r\n\r\n" +
           std::string(1000, 'x'),
       MAX_REPLY_BYTES},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n" + std::string(1000, 'x'),
       MAX_REPLY_BYTES},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4000001\r\n" + std::string(1000, 'x'),
       MAX_REPLY_BYTES},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over, LOWER_CAP},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40000\r\n" + over.substr(0, 0x40000) +
           "\r\n1\r\nx\r\n0\r\n\r\n",
       LOWER_CAP},
  };
  for (const auto& c : cases) {
    const std::string shows = c.reply.substr(0, c.reply.find("\r\n\r\n"));
    CannedServer server(c.reply);
    HttpClientChannel channel(urlFor(server.port()));
    channel.setMaxReplyBytes(c.cap);
    int failures = 0;
    channel.onException = [&](const RemotingError&, bool&) { ++failures; };
    try {
      channel.dispatch("x");
      ADD_FAILURE() << "accepted " << shows;
    } catch (const TransportError& e) {
      EXPECT_EQ(std::string(e.what()), "The reply is longer than the client's limit of " +
                                           std::to_string(c.cap) + " bytes")
          << shows;
    } catch (const std::exception& e) {
      ADD_FAILURE() << shows << ": not a transport failure: " << e.what();
    }
    EXPECT_EQ(failures, 1) << shows;
  }
}

TEST(HttpClientChannel, AReplyOfExactlyTheCapArrives) {
  constexpr std::size_t LOWER_CAP = 256 * 1024;
  const std::string body(LOWER_CAP, 'y');
  for (const std::string& head :
       {"Content-Length: " + std::to_string(LOWER_CAP), "Connection: close"s}) {
    CannedServer server("HTTP/1.1 200 OK\r\n" + head + "\r\n\r\n" + body);
    HttpClientChannel channel(urlFor(server.port()));
    channel.setMaxReplyBytes(LOWER_CAP);
    EXPECT_EQ(channel.dispatch("x").body.size(), LOWER_CAP) << head;
  }
}

TEST(HttpClientChannel, AServerThatNeverAnswersRunsIntoTheDeadline) {
  CannedServer server("", CannedServer::Then::Stall);
  HttpClientChannel channel(urlFor(server.port()));
  channel.setTimeout(200ms);
  EXPECT_THROW(channel.dispatch("x"), TransportError);
  server.join();
  EXPECT_TRUE(server.clientHungUp());  // the client gave up, not the server
}

TEST(HttpClientChannel, AcceptsHttpUrlsAndRefusesEverythingElse) {
  HttpClientChannel channel;
  EXPECT_EQ(channel.targetUrl(), DEFAULT_TARGET_URL);
  for (const char* url :
       {"http://127.0.0.1:8043/bin", "HTTP://localhost/bin", "http://[::1]:8080/bin",
        "http://127.0.0.1:8080", "http://127.0.0.1:65535/bin?x=1"}) {
    EXPECT_NO_THROW(channel.setTargetUrl(url)) << url;
    EXPECT_EQ(channel.targetUrl(), url);
  }
  channel.setTargetUrl("http://127.0.0.1:8043/bin");
  for (const char* url :
       {"https://127.0.0.1/bin", "ftp://127.0.0.1/", "http://", "127.0.0.1:8043/bin",
        "http://127.0.0.1:65536/bin", "http://127.0.0.1:/bin", "http://a b/bin",
        "http://127.0.0.1/bin\r\nX-Injected: 1", "http://user@127.0.0.1/bin", "http://[::1/bin"}) {
    EXPECT_THROW(channel.setTargetUrl(url), std::invalid_argument) << url;
    EXPECT_EQ(channel.targetUrl(), "http://127.0.0.1:8043/bin") << url;
  }
}

}  // namespace

#include "remoting/http_server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "raw_client.h"
#include "remoting/errors.h"

namespace {

using namespace remoting;
using namespace std::chrono_literals;
using rdtest::accepts;
using rdtest::httpRequest;
using rdtest::RawConnection;
using rdtest::roundTrip;

// ---- the gate and the path, without a network ----

struct GateCase {
  const char* shows;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::uint64_t> contentLength;
  int expected;
};

TEST(HttpGate, AdmitsLoopbackCallersAndRefusesEveryOtherOrigin) {
  const GateCase cases[] = {
      {"plain loopback address", {{"Host", "127.0.0.1"}}, 0, 0},
      {"address with port", {{"Host", "127.0.0.1:8043"}}, 0, 0},
      {"localhost", {{"Host", "localhost"}}, 0, 0},
      {"localhost, any case, trailing dot, port", {{"host", "LocalHost.:8043"}}, 0, 0},
      {"IPv6 loopback", {{"Host", "[::1]"}}, 0, 0},
      {"IPv6 loopback with port", {{"Host", "[::1]:80"}}, 0, 0},
      {"Sec-Fetch-Site none is a typed-in address",
       {{"Host", "localhost"}, {"Sec-Fetch-Site", "none"}},
       0,
       0},
      {"a body at the cap", {{"Host", "127.0.0.1"}}, MAX_BODY_BYTES, 0},
      {"foreign host (DNS rebinding)", {{"Host", "evil.example"}}, 0, 403},
      {"foreign host with port", {{"Host", "evil.example:8043"}}, 0, 403},
      {"loopback as a prefix of a foreign name", {{"Host", "127.0.0.1.evil.example"}}, 0, 403},
      {"userinfo trick", {{"Host", "localhost@evil.example"}}, 0, 403},
      {"port that is not a number", {{"Host", "localhost:80x"}}, 0, 403},
      {"port out of range", {{"Host", "127.0.0.1:99999"}}, 0, 403},
      {"unclosed IPv6 bracket", {{"Host", "[::1"}}, 0, 403},
      {"other IPv6 address", {{"Host", "[::2]"}}, 0, 403},
      {"empty host", {{"Host", ""}}, 0, 403},
      {"missing host", {}, 0, 403},
      {"two hosts", {{"Host", "127.0.0.1"}, {"Host", "evil.example"}}, 0, 403},
      {"Origin of a web page", {{"Host", "127.0.0.1"}, {"Origin", "http://evil.example"}}, 0, 403},
      {"Origin null (sandboxed page)", {{"Host", "127.0.0.1"}, {"Origin", "null"}}, 0, 403},
      {"Origin in lower case", {{"Host", "127.0.0.1"}, {"origin", "http://localhost"}}, 0, 403},
      {"cross-site fetch", {{"Host", "127.0.0.1"}, {"Sec-Fetch-Site", "cross-site"}}, 0, 403},
      {"same-site fetch", {{"Host", "127.0.0.1"}, {"Sec-Fetch-Site", "same-site"}}, 0, 403},
      {"same-origin fetch", {{"Host", "127.0.0.1"}, {"Sec-Fetch-Site", "same-origin"}}, 0, 403},
      {"a body one byte over the cap", {{"Host", "127.0.0.1"}}, MAX_BODY_BYTES + 1, 413},
      {"a huge declared body", {{"Host", "127.0.0.1"}}, UINT64_MAX, 413},
  };
  for (const auto& c : cases) {
    RequestHead head{"POST", "/bin", c.fields, c.contentLength};
    head.fields.emplace_back("Content-Type", "application/octet-stream");
    EXPECT_EQ(gateRequest(head, HttpServerLimits{}), c.expected) << c.shows;
  }
}

// An HTML form posts only application/x-www-form-urlencoded, multipart/form-data or text/plain,
// and the engine that hosts ActiveX controls sends neither Origin nor Sec-Fetch-Site for what it
// counts as same-origin: the message's own type is the only one let through.
TEST(HttpGate, AdmitsOnlyTheMessageContentType) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const std::pair<Fields, int> cases[] = {
      {{{"Content-Type", "application/octet-stream"}}, 0},
      {{{"content-type", "Application/Octet-Stream"}}, 0},
      {{{"Content-Type", "application/octet-stream; charset=utf-8"}}, 0},
      {{{"Content-Type", " \tapplication/octet-stream \t;x=1"}}, 0},
      {{{"Content-Type", "text/plain"}}, 415},
      {{{"Content-Type", "text/plain;charset=UTF-8"}}, 415},
      {{{"Content-Type", "application/x-www-form-urlencoded"}}, 415},
      {{{"Content-Type", "multipart/form-data; boundary=----x"}}, 415},
      {{}, 415},
      {{{"Content-Type", ""}}, 415},
      {{{"Content-Type", "application/octet-stream"}, {"Content-Type", "application/octet-stream"}},
       415},
      {{{"Content-Type", "text/plain"}, {"Content-Type", "application/octet-stream"}}, 415},
      {{{"Content-Type", "application/octet-stream, text/plain"}}, 415},
      {{{"Content-Type", "application/octet-streamx"}}, 415},
      {{{"Content-Type", "application/octet"}}, 415},
  };
  for (const auto& [fields, expected] : cases) {
    RequestHead head{"POST", "/bin", fields, 4};
    head.fields.emplace_back("Host", "127.0.0.1");
    std::string shows;
    for (const auto& [name, value] : fields) shows += name + ": " + value + " | ";
    EXPECT_EQ(gateRequest(head, HttpServerLimits{}), expected) << shows;
  }
  // The refusals that came first still come first; a GET, never performed, is left to the 405.
  RequestHead page{"POST", "/bin", {{"Host", "127.0.0.1"}, {"Origin", "null"}}, 4};
  EXPECT_EQ(gateRequest(page, HttpServerLimits{}), 403);
  RequestHead get{"GET", "/clientaccesspolicy.xml", {{"Host", "127.0.0.1"}}, std::nullopt};
  EXPECT_EQ(gateRequest(get, HttpServerLimits{}), 0);
}

TEST(HttpGate, MatchesTheDispatcherPathLooselyAndNothingElse) {
  for (const char* target : {"/bin", "/BIN", "bin", "bin/", "/Bin/", "/bin?x=1", "/bin/?"})
    EXPECT_TRUE(matchesDispatcherPath(target, "Bin")) << target;
  for (const char* target : {"/other", "/clientaccesspolicy.xml", "/crossdomain.xml", "/", "",
                             "/bin/x", "//bin", "/binx", "/bi", "?/bin"})
    EXPECT_FALSE(matchesDispatcherPath(target, "Bin")) << target;
}

// ---- a live server with a fake dispatcher ----

// As large as an Events reply may grow, and far more than the sockets' buffers hold: its writing
// takes as long as its client takes to read it.
const std::string& largeReply() {
  static const std::string reply = [] {
    std::string text(16 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    return text;
  }();
  return reply;
}

class FakeDispatcher : public HttpDispatcher {
 public:
  DispatchResult dispatch(std::string_view body) override {
    std::unique_lock lock(mutex_);
    ++calls_;
    ++inside_;
    maxInside_ = std::max(maxInside_, inside_);
    lastBody_ = std::string(body);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !blocking_; });
    --inside_;
    if (body == "throw") throw std::runtime_error("dispatcher failed");
    if (body == "large") return {200, largeReply()};
    return {200, "re:" + std::string(body)};
  }

  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int inside() const {
    std::lock_guard lock(mutex_);
    return inside_;
  }
  int maxInside() const {
    std::lock_guard lock(mutex_);
    return maxInside_;
  }
  std::string lastBody() const {
    std::lock_guard lock(mutex_);
    return lastBody_;
  }
  void setBlocking(bool blocking) {
    std::lock_guard lock(mutex_);
    blocking_ = blocking;
    changed_.notify_all();
  }
  void waitForCalls(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, rdtest::GUARD, [&] { return calls_ >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  int inside_ = 0;
  int maxInside_ = 0;
  bool blocking_ = false;
  std::string lastBody_;
};

class HttpServerTest : public ::testing::Test {
 protected:
  void startServer(HttpServerLimits limits = {}) {
    server_ = std::make_unique<HttpServer>("Bin", dispatcher_, limits);
    server_->start();
    port_ = server_->boundPort();
  }
  rdtest::RawReply post(std::string_view target, std::string_view body,
                        const std::vector<std::string>& headers = {}) {
    return roundTrip(port_, httpRequest("POST", target, body, headers));
  }
  void expectServesAGoodRequest() {
    const auto reply = post("/bin", "ping");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "re:ping");
  }

  FakeDispatcher dispatcher_;  // outlives the server
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
};

TEST_F(HttpServerTest, RoutesOnlyPostsToTheDispatcherPath) {
  startServer();
  struct Case {
    const char* method;
    const char* target;
    int status;
    bool dispatched;
  };
  const Case cases[] = {
      {"POST", "/BIN", 200, true},
      {"POST", "bin/", 200, true},
      {"POST", "/Bin/", 200, true},
      {"POST", "/bin?q=1", 200, true},
      {"POST", "/other", 404, false},
      {"POST", "/clientaccesspolicy.xml", 404, false},
      {"GET", "/clientaccesspolicy.xml", 404, false},
      {"GET", "/crossdomain.xml", 404, false},
      {"GET", "/bin", 405, false},
      {"PUT", "/bin", 405, false},
  };
  for (const auto& c : cases) {
    const int before = dispatcher_.calls();
    const auto reply = roundTrip(port_, httpRequest(c.method, c.target, "x"));
    EXPECT_EQ(reply.status, c.status) << c.method << ' ' << c.target;
    EXPECT_EQ(dispatcher_.calls() - before, c.dispatched ? 1 : 0) << c.method << ' ' << c.target;
    if (c.dispatched)
      EXPECT_EQ(reply.body, "re:x");
    else
      EXPECT_EQ(reply.body, "");
  }
}

TEST_F(HttpServerTest, ReplyCarriesOnlyTheNeededHeadersAndClosesTheConnection) {
  startServer();
  const auto reply = post("/bin", "abc", {"Content-Type: application/octet-stream"});
  ASSERT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.closed);
  EXPECT_NE(reply.headers.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
  EXPECT_NE(reply.headers.find("Content-Length: 6\r\n"), std::string::npos);
  EXPECT_NE(reply.headers.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(reply.headers.find("Access-Control"), std::string::npos);
  EXPECT_EQ(dispatcher_.lastBody(), "abc");
}

TEST_F(HttpServerTest, RefusesBrowserAndForeignHostRequestsWithoutDispatching) {
  startServer();
  const std::vector<std::string> refused[] = {
      {"Origin: http://evil.example"},
      {"Host: evil.example"},
      {"Host: evil.example:8043"},
      {"Sec-Fetch-Site: cross-site"},
  };
  for (const auto& headers : refused) {
    const auto reply = post("/bin", "x", headers);
    EXPECT_EQ(reply.status, 403) << headers[0];
    EXPECT_EQ(reply.headers.find("Access-Control"), std::string::npos);
  }
  EXPECT_EQ(dispatcher_.calls(), 0);
  expectServesAGoodRequest();
}

TEST_F(HttpServerTest, RefusesEveryContentTypeButTheMessagesWith415WithoutDispatching) {
  startServer();
  const std::string head = "POST /bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n";
  const std::string refused[] = {
      head + "\r\nping",  // no Content-Type at all
      head + "Content-Type: text/plain\r\n\r\nping",
      head + "Content-Type: application/x-www-form-urlencoded\r\n\r\nping",
      head + "Content-Type: multipart/form-data; boundary=x\r\n\r\nping",
      head + "Content-Type: application/octet-stream\r\nContent-Type: text/plain\r\n\r\nping",
  };
  for (const auto& request : refused) {
    const auto reply = roundTrip(port_, request);
    EXPECT_EQ(reply.status, 415) << request;
    EXPECT_NE(reply.headers.find("\r\nAccept-Post: application/octet-stream\r\n"),
              std::string::npos)
        << reply.headers;
  }
  EXPECT_EQ(dispatcher_.calls(), 0);
  const auto reply =
      roundTrip(port_, head + "Content-Type: Application/Octet-Stream; charset=x\r\n\r\nping");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "re:ping");
}

// Whatever the status: a browser that reads a reply (an exception echoes what the request sent)
// must not take it for a page or a script.
TEST_F(HttpServerTest, EveryReplyTellsTheBrowserNotToSniffIt) {
  startServer();
  const std::pair<std::string, int> requests[] = {
      {httpRequest("POST", "/bin", "ping"), 200},
      {"NOT HTTP AT ALL\r\n\r\n", 400},
      {httpRequest("POST", "/bin", "x", {"Origin: null"}), 403},
      {httpRequest("POST", "/other", "x"), 404},
      {httpRequest("GET", "/bin", ""), 405},
      {httpRequest("POST", "/bin", "", {"Content-Length: 2097152"}), 413},
      {httpRequest("POST", "/bin", "x", {"Content-Type: text/plain"}), 415},
      {httpRequest("POST", "/bin", "x", {"X-Filler: " + std::string(MAX_HEADER_BYTES, 'a')}), 431},
      {httpRequest("POST", "/bin", "throw"), 500},
  };
  for (const auto& [request, status] : requests) {
    const auto reply = roundTrip(port_, request);
    EXPECT_EQ(reply.status, status);
    EXPECT_NE(reply.headers.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos)
        << status << ": " << reply.headers;
  }
}

TEST_F(HttpServerTest, AnswersABodyOverTheCapWith413BeforeReadingIt) {
  startServer();
  // Declares 2 MiB and sends a little: the answer comes without the rest.
  const auto declared = httpRequest("POST", "/bin", "", {"Content-Length: 2097152"});
  const auto reply = roundTrip(port_, declared + std::string(1024, 'x'));
  EXPECT_EQ(reply.status, 413);

  // A chunked body is capped as it comes: one chunk over the cap.
  const auto chunked = httpRequest("POST", "/bin", "", {"Transfer-Encoding: chunked"});
  EXPECT_EQ(roundTrip(port_, chunked + "100001\r\n" + std::string(4096, 'x')).status, 413);
  EXPECT_EQ(dispatcher_.calls(), 0);
}

TEST_F(HttpServerTest, AcceptsAChunkedBodyWithinTheCap) {
  startServer();
  const auto request = httpRequest("POST", "/bin", "", {"Transfer-Encoding: chunked"}) +
                       "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
  const auto reply = roundTrip(port_, request);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(dispatcher_.lastBody(), "abcde");
}

TEST_F(HttpServerTest, RefusesAHeaderOverTheCapAndMalformedRequests) {
  startServer();
  const auto big = post("/bin", "x", {"X-Filler: " + std::string(MAX_HEADER_BYTES, 'a')});
  EXPECT_EQ(big.status, 431);
  EXPECT_EQ(roundTrip(port_, "NOT HTTP AT ALL\r\n\r\n").status, 400);
  EXPECT_EQ(roundTrip(port_, httpRequest("POST", "/bin", "", {"Content-Length: -5"})).status, 400);
  EXPECT_EQ(dispatcher_.calls(), 0);
  expectServesAGoodRequest();
}

TEST_F(HttpServerTest, DisconnectsAClientThatStallsMidRequest) {
  HttpServerLimits limits;
  limits.requestDeadline = 200ms;
  startServer(limits);
  const std::string full = httpRequest("POST", "/bin", "0123456789");
  const std::string stalled[] = {full.substr(0, 20), full.substr(0, full.size() - 4)};
  for (const auto& part : stalled) {
    RawConnection connection(port_);
    connection.send(part);
    const auto reply = connection.readUntilClosed();
    EXPECT_TRUE(reply.closed) << part;
    EXPECT_EQ(reply.status, 0) << part;
  }
  EXPECT_EQ(dispatcher_.calls(), 0);
  expectServesAGoodRequest();
}

TEST_F(HttpServerTest, ServesOnlyTheFirstOfPipelinedRequests) {
  startServer();
  const auto reply =
      roundTrip(port_, httpRequest("POST", "/bin", "one") + httpRequest("POST", "/bin", "two"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "re:one");
  EXPECT_EQ(dispatcher_.calls(), 1);
}

TEST_F(HttpServerTest, AnswersAFailingDispatcherWith500AndGoesOn) {
  startServer();
  EXPECT_EQ(post("/bin", "throw").status, 500);
  expectServesAGoodRequest();
}

TEST_F(HttpServerTest, BindFailureRaisesTheNetworkLibrarysMessageAndStaysStopped) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor blocker(io);
  const asio::ip::tcp::endpoint any(asio::ip::address_v4::loopback(), 0);
  blocker.open(any.protocol());
  blocker.bind(any);
  blocker.listen();
  const int taken = blocker.local_endpoint().port();

  HttpServer server("Bin", dispatcher_);
  server.setPort(taken);
  try {
    server.start();
    FAIL() << "start on a port in use succeeded";
  } catch (const RemotingError& e) {
    EXPECT_EQ(e.className(), SERVER_ERROR_CLASS);
    EXPECT_EQ(std::string(e.what()),
              boost::system::error_code(asio::error::address_in_use).message());
  }
  EXPECT_FALSE(server.listening());
  EXPECT_EQ(server.boundPort(), 0);
}

TEST_F(HttpServerTest, RefusesAPortOutOfRange) {
  HttpServer server("Bin", dispatcher_);
  for (int port : {-1, 65536, 100000}) {
    server.setPort(port);
    EXPECT_THROW(server.start(), RemotingError) << port;
    EXPECT_FALSE(server.listening()) << port;
  }
}

TEST_F(HttpServerTest, StopDropsAnOpenConnectionAndStartServesAgain) {
  HttpServerLimits limits;
  limits.requestDeadline = std::chrono::minutes(1);  // only stop can end the idle connection
  startServer(limits);
  EXPECT_TRUE(server_->listening());
  RawConnection idle(port_);
  idle.send("POST /bin HTTP/1.1\r\n");
  rdtest::RawReply dropped;
  std::thread reader([&] { dropped = idle.readUntilClosed(); });
  server_->stop();
  reader.join();
  EXPECT_TRUE(dropped.closed);
  EXPECT_FALSE(server_->listening());
  server_->stop();  // stopping a stopped server does nothing

  // Again on the same port: our own closed connections must not keep it from binding.
  server_->setPort(port_);
  server_->start();
  EXPECT_EQ(server_->boundPort(), port_);
  expectServesAGoodRequest();
}

TEST_F(HttpServerTest, StopReturnsOnlyAfterTheRequestInProgressIsDone) {
  startServer();
  dispatcher_.setBlocking(true);
  std::thread client([&] { post("/bin", "slow"); });
  dispatcher_.waitForCalls(1);
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    dispatcher_.setBlocking(false);
  });
  server_->stop();  // waits for the request on the worker thread
  EXPECT_EQ(dispatcher_.inside(), 0);
  EXPECT_EQ(dispatcher_.calls(), 1);
  releaser.join();
  client.join();
}

// A poll whose Events has taken the items from the queue is caught by a stop while its reply
// is written: the reply must still arrive whole, while the listener and the connections that
// merely wait close at once.
TEST_F(HttpServerTest, StopLetsAReplyUnderWayArriveWholeAndClosesTheRestAtOnce) {
  startServer();
  RawConnection reading(port_);
  reading.send("POST /bin HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  RawConnection poll(port_);
  poll.send(httpRequest("POST", "/bin", "large"));
  dispatcher_.waitForCalls(1);  // performed; its reply fills the sockets, as nobody reads it yet

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server_->stop();
    stopped = true;
  });
  for (const auto until = std::chrono::steady_clock::now() + rdtest::GUARD;
       accepts(port_) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(accepts(port_)) << "the listener is still open";
  const auto dropped = reading.readUntilClosed();
  EXPECT_TRUE(dropped.closed);
  EXPECT_EQ(dropped.status, 0);
  EXPECT_FALSE(stopped) << "the stop waited for a connection that was only reading";

  const auto reply = poll.readUntilClosed();  // only now is the reply read
  stopper.join();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), largeReply().size());
  EXPECT_TRUE(reply.body == largeReply()) << "the reply arrived changed";
  EXPECT_EQ(dispatcher_.calls(), 1);
}

// The main window's activations restart the server on the port it listens on: nothing it has
// accepted is dropped, whether it is still being read or already performed, and the restart
// does not wait for it.
TEST_F(HttpServerTest, ARestartOnTheSamePortKeepsTheListenerAndWhatItAccepted) {
  startServer();
  RawConnection reading(port_);
  const std::string request = httpRequest("POST", "/bin", "half");
  reading.send(request.substr(0, 20));
  dispatcher_.setBlocking(true);
  rdtest::RawReply performed;
  std::thread client([&] { performed = post("/bin", "slow"); });
  dispatcher_.waitForCalls(1);
  std::this_thread::sleep_for(20ms);  // the reading connection accepted and being read

  server_->restart();
  EXPECT_EQ(dispatcher_.inside(), 1) << "the restart waited for the request under way";
  EXPECT_TRUE(server_->listening());
  EXPECT_EQ(server_->boundPort(), port_);
  dispatcher_.setBlocking(false);
  client.join();
  EXPECT_EQ(performed.status, 200);
  EXPECT_EQ(performed.body, "re:slow");
  reading.send(request.substr(20));
  const auto reply = reading.readUntilClosed();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "re:half");
  expectServesAGoodRequest();
}

TEST_F(HttpServerTest, ARestartOnAnotherPortOrWhileStoppedIsAStopAndAStart) {
  startServer();  // on port 0: any free one
  const int first = port_;
  RawConnection reading(port_);
  const std::string request = httpRequest("POST", "/bin", "same");
  reading.send(request.substr(0, 20));
  server_->setPort(first);  // the port it listens on, by its number now: nothing moves
  server_->restart();
  reading.send(request.substr(20));
  EXPECT_EQ(reading.readUntilClosed().body, "re:same");

  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::loopback(), 0});
  const int takenPort = taken.local_endpoint().port();
  server_->setPort(takenPort);
  EXPECT_THROW(server_->restart(), RemotingError);
  EXPECT_FALSE(server_->listening()) << "a failed start leaves the server stopped";
  EXPECT_FALSE(accepts(first)) << "the old port still listens";

  server_->setPort(0);
  server_->restart();  // stopped: a start
  EXPECT_TRUE(server_->listening());
  port_ = server_->boundPort();
  EXPECT_NE(port_, takenPort);
  expectServesAGoodRequest();
}

TEST_F(HttpServerTest, StopDropsAReplyItsClientDoesNotReadOnceTheGraceIsOver) {
  HttpServerLimits limits;
  limits.stopGrace = 100ms;
  startServer(limits);
  RawConnection poll(port_);
  poll.send(httpRequest("POST", "/bin", "large"));
  dispatcher_.waitForCalls(1);
  server_->stop();  // returns although the reply is not out
  EXPECT_FALSE(server_->listening());
  const auto reply = poll.readUntilClosed();
  EXPECT_TRUE(reply.closed);
  EXPECT_LT(reply.body.size(), largeReply().size());
}

TEST_F(HttpServerTest, AtTheConnectionBoundANewClientWaitsAndIsThenServed) {
  HttpServerLimits limits;
  limits.maxConnections = 1;
  startServer(limits);
  dispatcher_.setBlocking(true);
  rdtest::RawReply first, second;
  std::thread a([&] { first = post("/bin", "a"); });
  dispatcher_.waitForCalls(1);
  std::thread b([&] { second = post("/bin", "b"); });
  std::this_thread::sleep_for(100ms);  // room for a wrongly accepted second request to enter
  EXPECT_EQ(dispatcher_.calls(), 1);
  dispatcher_.setBlocking(false);
  a.join();
  b.join();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "re:b");
  EXPECT_EQ(dispatcher_.maxInside(), 1);
}

}  // namespace

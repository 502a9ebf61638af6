// Connections the server did not accept itself, handed to adopt() as the multi-session mode's
// broker hands them: served exactly as accepted ones, within the same limits, ended by the same
// stop; and a server that listens, or is stopped, takes none.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "page_requests.h"
#include "raw_client.h"
#include "remoting/http_server.h"
#include "remoting/native_socket.h"

namespace remoting {
namespace {

using namespace std::chrono_literals;
using rdtest::httpRequest;
using rdtest::RawConnection;
using rdtest::RawReply;

constexpr const char* LISTED = "https://crm.example.com";
constexpr const char* LIBRARY = "export class Phonelet extends EventTarget {}\n";

class GatedDispatcher : public HttpDispatcher {
 public:
  DispatchResult dispatch(std::string_view body) override {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !blocking_; });
    return {200, "re:" + std::string(body)};
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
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
  bool blocking_ = false;
};

// Each stream gets one event, then waits until the server ends the streams.
class OneEventStreams : public EventStreamSource {
 public:
  static constexpr const char* EVENT = "id: 1\nevent: item\ndata: {}\n\n";
  std::atomic<int> opened{0};

  std::unique_ptr<EventStreamSession> open(std::optional<std::uint64_t>, bool) override {
    ++opened;
    return std::make_unique<Session>(*this);
  }
  void beginStreams() override {
    std::lock_guard lock(mutex_);
    ended_ = false;
  }
  void endStreams() override {
    std::lock_guard lock(mutex_);
    ended_ = true;
    cv_.notify_all();
  }

 private:
  class Session : public EventStreamSession {
   public:
    explicit Session(OneEventStreams& owner) : owner_(owner) {}
    std::optional<std::string> next(std::chrono::milliseconds wait) override {
      if (!sent_) {
        sent_ = true;
        return std::string(EVENT);
      }
      std::unique_lock lock(owner_.mutex_);
      if (owner_.cv_.wait_for(lock, wait, [&] { return owner_.ended_; })) return std::nullopt;
      return std::string();
    }

   private:
    OneEventStreams& owner_;
    bool sent_ = false;
  };

  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};

// Stands for the broker: accepts a client's connection on a listener of its own and hands the
// accepted socket over.
class Handing {
 public:
  // A client connected to this listener, and the accepted end of its connection.
  std::pair<std::unique_ptr<RawConnection>, NativeSocket> connectOne() {
    auto client = std::make_unique<RawConnection>(port());
    boost::system::error_code ec;
    NativeSocket accepted =
        NativeSocket::accept(static_cast<NativeSocket::Handle>(acceptor_.native_handle()), ec);
    EXPECT_FALSE(ec) << ec.message();
    return {std::move(client), std::move(accepted)};
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::address_v4::loopback(), 0}};
};

class HandedConnectionTest : public ::testing::Test {
 protected:
  // Both servers alike: one listens, the other is only handed connections.
  void start(HttpServerLimits limits = {}) {
    for (auto* server : {&accepting_, &handed_}) {
      *server = std::make_unique<HttpServer>("Bin", binary_, limits);
      (*server)->setBrowserRoad({&json_, &streams_, LIBRARY, [] { return std::string(LISTED); }});
    }
    accepting_->setPort(0);
    accepting_->start();
    handed_->startWithoutListener();
  }
  // A client whose connection the handed server has taken.
  std::unique_ptr<RawConnection> handOne() {
    auto [client, socket] = handing_.connectOne();
    EXPECT_TRUE(handed_->adopt(std::move(socket)));
    return std::move(client);
  }
  RawReply viaHanded(const std::string& request) {
    auto client = handOne();
    client->send(request);
    return client->readUntilClosed();
  }

  Handing handing_;
  GatedDispatcher binary_;
  GatedDispatcher json_;
  OneEventStreams streams_;
  std::unique_ptr<HttpServer> accepting_;
  std::unique_ptr<HttpServer> handed_;
};

TEST_F(HandedConnectionTest, ARequestIsAnsweredAsOnAnAcceptedConnection) {
  HttpServerLimits limits;
  limits.maxBodyBytes = 64;
  start(limits);
  const std::string json = R"({"jsonrpc":"2.0","id":1,"method":"Sum","params":{}})";
  const std::string origin = std::string("Origin: ") + LISTED;
  struct Case {
    const char* what;
    std::string request;
    int status;
    int performed = 0;  // calls of the dispatchers
  };
  std::vector<Case> cases = {
      {"a binary call", httpRequest("POST", "/bin", "ping"), 200, 1},
      {"a page's binary call", httpRequest("POST", "/bin", "x", {"Origin: https://evil.example"}),
       403},
      {"a foreign Host", httpRequest("POST", "/bin", "x", {"Host: evil.example"}), 403},
      {"a body over the cap", httpRequest("POST", "/bin", std::string(65, 'b')), 413},
      {"a listed page's JSON call",
       httpRequest("POST", "/json", json, {"Content-Type: application/json", origin}), 200, 1},
      {"another site's JSON call",
       httpRequest("POST", "/json", json,
                   {"Content-Type: application/json", "Origin: https://evil.example"}),
       403},
      {"the library for the listed page",
       "GET /phonelet.js HTTP/1.1\r\nHost: 127.0.0.1:8043\r\n" + origin + "\r\n\r\n", 200},
      {"garbage", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400},
  };
  for (const auto& request : rdtest::pageElementRequests("/phonelet.js"))
    cases.push_back({request.what, request.bytes, 403});
  for (const Case& c : cases) {
    const auto performed = [&](auto&& send) {
      const int before = binary_.calls() + json_.calls();
      const RawReply reply = send();
      return std::pair(reply, binary_.calls() + json_.calls() - before);
    };
    const auto [handed, handedCalls] = performed([&] { return viaHanded(c.request); });
    const auto [accepted, acceptedCalls] =
        performed([&] { return rdtest::roundTrip(accepting_->boundPort(), c.request); });
    EXPECT_EQ(handed.status, c.status) << c.what;
    EXPECT_TRUE(handed.closed) << c.what;
    EXPECT_EQ(handed.headers, accepted.headers) << c.what;
    EXPECT_EQ(handed.body, accepted.body) << c.what;
    EXPECT_EQ(handedCalls, acceptedCalls) << c.what;
    EXPECT_EQ(handedCalls, c.performed) << c.what;
  }
}

TEST_F(HandedConnectionTest, AClientThatStallsIsDroppedAtTheDeadline) {
  HttpServerLimits limits;
  limits.requestDeadline = 300ms;
  start(limits);
  auto client = handOne();
  const std::string request = httpRequest("POST", "/bin", "0123456789");
  client->send(request.substr(0, request.size() - 4));
  const auto started = std::chrono::steady_clock::now();
  const RawReply reply = client->readUntilClosed();
  EXPECT_TRUE(reply.closed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(binary_.calls(), 0);
}

// At the bound a handed connection waits, as one in the backlog would, while every connection
// is at work; one that only waits for its client makes room at once.
TEST_F(HandedConnectionTest, TheBoundOnConnectionsHoldsForHandedOnes) {
  HttpServerLimits limits;
  limits.maxConnections = 1;
  limits.requestDeadline = 1min;  // only the bound may end the idle connection
  start(limits);
  auto idle = handOne();
  idle->send("POST /bin HTTP/1.1\r\n");
  auto working = handOne();  // takes the idle one's place
  EXPECT_TRUE(idle->readUntilClosed().closed);

  binary_.setBlocking(true);
  working->send(httpRequest("POST", "/bin", "a"));
  binary_.waitForCalls(1);
  auto [waiting, socket] = handing_.connectOne();
  auto adopted = std::async(std::launch::async, [&, s = std::move(socket)]() mutable {
    return handed_->adopt(std::move(s));
  });
  waiting->send(httpRequest("POST", "/bin", "b"));
  EXPECT_EQ(adopted.wait_for(200ms), std::future_status::timeout) << "taken beyond the bound";
  EXPECT_EQ(binary_.calls(), 1);
  binary_.setBlocking(false);
  EXPECT_TRUE(adopted.get());
  EXPECT_EQ(working->readUntilClosed().body, "re:a");
  EXPECT_EQ(waiting->readUntilClosed().body, "re:b");
}

TEST_F(HandedConnectionTest, StopEndsThemAndTheAdoptionsWaitingForRoom) {
  HttpServerLimits limits;
  limits.maxConnections = 2;
  limits.requestDeadline = 1min;
  start(limits);
  auto stream = handOne();
  stream->send(std::string("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: ") + LISTED +
               "\r\n\r\n");
  ASSERT_TRUE(stream->readUntil(OneEventStreams::EVENT));
  binary_.setBlocking(true);
  auto working = handOne();
  working->send(httpRequest("POST", "/bin", "a"));
  binary_.waitForCalls(1);
  auto [waiting, socket] = handing_.connectOne();
  auto adopted = std::async(std::launch::async, [&, s = std::move(socket)]() mutable {
    return handed_->adopt(std::move(s));
  });
  EXPECT_EQ(adopted.wait_for(100ms), std::future_status::timeout);

  std::thread stopper([&] { handed_->stop(); });
  EXPECT_EQ(adopted.wait_for(rdtest::GUARD), std::future_status::ready) << "the stop hung";
  EXPECT_FALSE(adopted.get());
  EXPECT_TRUE(waiting->readUntilClosed().closed);
  const RawReply streamed = stream->readUntilClosed();
  EXPECT_TRUE(streamed.closed);
  EXPECT_EQ(streamed.status, 200);
  binary_.setBlocking(false);  // the reply under way is still written
  stopper.join();
  EXPECT_EQ(working->readUntilClosed().body, "re:a");
  EXPECT_FALSE(handed_->adopting());

  auto [late, lateSocket] = handing_.connectOne();
  EXPECT_FALSE(handed_->adopt(std::move(lateSocket)));
  const RawReply refused = late->readUntilClosed();
  EXPECT_TRUE(refused.closed);
  EXPECT_EQ(refused.status, 0);
}

TEST_F(HandedConnectionTest, OnlyAServerStartedWithoutListenerTakesThem) {
  start();
  EXPECT_FALSE(handed_->listening());
  EXPECT_EQ(handed_->boundPort(), 0);
  auto [client, socket] = handing_.connectOne();
  EXPECT_FALSE(accepting_->adopt(std::move(socket)));
  client->send(httpRequest("POST", "/bin", "x"));
  EXPECT_EQ(client->readUntilClosed().status, 0) << "a listening server served a handed socket";
  EXPECT_TRUE(accepting_->listening());

  handed_->restart();  // keeps serving what it is handed, and binds nothing
  EXPECT_TRUE(handed_->adopting());
  EXPECT_FALSE(handed_->listening());
  EXPECT_EQ(viaHanded(httpRequest("POST", "/bin", "y")).body, "re:y");
  handed_->startWithoutListener();  // started already: nothing changes
  handed_->start();
  EXPECT_FALSE(handed_->listening());
  EXPECT_EQ(binary_.calls(), 1);
}

}  // namespace
}  // namespace remoting

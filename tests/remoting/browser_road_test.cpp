// The browser road on the real server, with the exact bytes a page's browser (or an unlisted
// site's) sends: JSON calls, preflights, the library and the events stream, each served to the
// listed origin alone and named in its reply; the binary road keeps refusing every Origin.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "page_requests.h"
#include "raw_client.h"
#include "remoting/browser_gate.h"
#include "remoting/http_server.h"

namespace remoting {
namespace {

using rdtest::httpRequest;
using rdtest::RawConnection;
using rdtest::RawReply;

class CountingDispatcher : public HttpDispatcher {
 public:
  explicit CountingDispatcher(std::string reply) : reply_(std::move(reply)) {}
  DispatchResult dispatch(std::string_view body) override {
    ++calls;
    lastBody = std::string(body);
    return {200, reply_};
  }
  std::atomic<int> calls{0};
  std::string lastBody;

 private:
  std::string reply_;
};

// Hands out the texts it is given, one per next(), then waits for another (push) or until the
// server ends streams.
class ScriptedStreams : public EventStreamSource {
 public:
  std::vector<std::string> texts;  // before a page opens; then push()
  std::optional<std::uint64_t> openedAfter;
  std::atomic<int> opened{0};
  std::atomic<int> acknowledged{0};  // texts a later next() said were written
  std::atomic<int> ends{0};

  class Session : public EventStreamSession {
   public:
    explicit Session(ScriptedStreams& owner) : owner_(owner) {}
    std::optional<std::string> next(std::chrono::milliseconds wait) override {
      if (handed_ > 0) owner_.acknowledged = handed_;
      std::unique_lock lock(owner_.mutex_);
      owner_.cv_.wait_for(lock, wait,
                          [&] { return handed_ < owner_.texts.size() || owner_.ended_; });
      if (handed_ < owner_.texts.size()) return owner_.texts[handed_++];
      if (owner_.ended_) return std::nullopt;
      return std::string();
    }

   private:
    ScriptedStreams& owner_;
    std::size_t handed_ = 0;
  };

  std::unique_ptr<EventStreamSession> open(std::optional<std::uint64_t> after, bool) override {
    openedAfter = after;
    ++opened;
    return std::make_unique<Session>(*this);
  }
  void beginStreams() override {
    std::lock_guard lock(mutex_);
    ended_ = false;
  }
  void push(std::string text) {
    std::lock_guard lock(mutex_);
    texts.push_back(std::move(text));
    cv_.notify_all();
  }
  void endStreams() override {
    std::lock_guard lock(mutex_);
    ++ends;
    ended_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};

constexpr const char* LISTED = "https://crm.example.com";
constexpr const char* LIBRARY = "export class Phonelet extends EventTarget {}\n";

class BrowserRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.setPort(0);
    server.setBrowserRoad({&json, &streams, LIBRARY, [this] {
                             std::lock_guard lock(sitesMutex);
                             return sites;
                           }});
    server.start();
  }
  RawReply send(const std::string& request) {
    RawConnection connection(server.boundPort());
    connection.send(request);
    return connection.readUntilClosed();
  }
  static bool has(const RawReply& reply, const std::string& line) {
    return reply.headers.find(line) != std::string::npos;
  }

  void setSites(std::string text) {
    std::lock_guard lock(sitesMutex);
    sites = std::move(text);
  }
  // Waits until `n` texts were written and acknowledged.
  void waitForAcknowledged(int n) {
    const auto start = std::chrono::steady_clock::now();
    while (streams.acknowledged < n && std::chrono::steady_clock::now() - start < rdtest::GUARD)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::mutex sitesMutex;
  std::string sites = LISTED;  // AllowedSites as a start reads it
  CountingDispatcher binary{"bin-reply"};
  CountingDispatcher json{R"({"jsonrpc":"2.0","id":1,"result":3})"};
  ScriptedStreams streams;
  HttpServer server{"Bin", binary};
};

const std::string CALL = R"({"jsonrpc":"2.0","id":1,"method":"Sum","params":{"A":1,"B":2}})";

TEST_F(BrowserRoadTest, AListedPagesCallIsPerformedAndItsOriginNamed) {
  const RawReply reply =
      send(httpRequest("POST", "/json", CALL,
                       {"Content-Type: application/json", std::string("Origin: ") + LISTED,
                        "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: cors"}));
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(has(reply, std::string("Access-Control-Allow-Origin: ") + LISTED)) << reply.headers;
  EXPECT_TRUE(has(reply, "Vary: Origin")) << reply.headers;
  EXPECT_TRUE(has(reply, "Content-Type: application/json")) << reply.headers;
  EXPECT_EQ(reply.body, R"({"jsonrpc":"2.0","id":1,"result":3})");
  EXPECT_EQ(json.lastBody, CALL);
}

TEST_F(BrowserRoadTest, AnotherSitesRequestsAreRefusedAndNothingIsPerformed) {
  const std::vector<std::string> requests = {
      // another site, with the call's own type
      httpRequest("POST", "/json", CALL,
                  {"Content-Type: application/json", "Origin: https://evil.example"}),
      // a listed host on another port
      httpRequest("POST", "/json", CALL,
                  {"Content-Type: application/json", "Origin: https://crm.example.com:444"}),
      // a form of another site: text/plain, no Origin for a navigation in some browsers
      httpRequest("POST", "/json", CALL,
                  {"Content-Type: text/plain", "Sec-Fetch-Site: cross-site"}),
      // a listed page's form: the content type a form can send
      httpRequest(
          "POST", "/json", CALL,
          {"Content-Type: application/x-www-form-urlencoded", std::string("Origin: ") + LISTED}),
      // the listed origin on the binary road
      httpRequest("POST", "/bin", "x", {std::string("Origin: ") + LISTED}),
  };
  for (const std::string& request : requests) {
    const RawReply reply = send(request);
    EXPECT_TRUE(reply.status == 403 || reply.status == 415) << reply.status << "\n" << request;
  }
  EXPECT_EQ(json.calls, 0);
  EXPECT_EQ(binary.calls, 0);
  EXPECT_EQ(streams.opened, 0);
}

TEST_F(BrowserRoadTest, APreflightIsAnsweredForTheListedOriginAlone) {
  const std::string ask = std::string("OPTIONS /json HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                          "Access-Control-Request-Method: POST\r\n" +
                          "Access-Control-Request-Headers: content-type\r\n" +
                          "Access-Control-Request-Private-Network: true\r\n";
  RawReply reply = send(ask + "Origin: " + LISTED + "\r\n\r\n");
  EXPECT_EQ(reply.status, 204);
  EXPECT_TRUE(has(reply, "Access-Control-Allow-Private-Network: true")) << reply.headers;
  EXPECT_TRUE(has(reply, std::string("Access-Control-Allow-Origin: ") + LISTED));
  reply = send(ask + "Origin: https://evil.example\r\n\r\n");
  EXPECT_EQ(reply.status, 403);
  EXPECT_FALSE(has(reply, "Access-Control-Allow")) << reply.headers;
}

TEST_F(BrowserRoadTest, AStreamsPreflightMayAskForLastEventID) {
  const std::string ask = std::string("OPTIONS /events HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                          "Origin: " + LISTED + "\r\nAccess-Control-Request-Method: GET\r\n";
  RawReply reply = send(ask + "Access-Control-Request-Headers: last-event-id\r\n\r\n");
  EXPECT_EQ(reply.status, 204);
  EXPECT_TRUE(has(reply, "Access-Control-Allow-Headers: Content-Type, Last-Event-ID\r\n"))
      << reply.headers;
  reply = send(ask + "Access-Control-Request-Headers: last-event-id, authorization\r\n\r\n");
  EXPECT_EQ(reply.status, 403);
  EXPECT_FALSE(has(reply, "Access-Control-Allow")) << reply.headers;
  EXPECT_EQ(streams.opened, 0);
}

TEST_F(BrowserRoadTest, TheLibraryIsServedAsAScriptToTheListedOrigin) {
  const RawReply reply =
      send(std::string("GET /phonelet.js HTTP/1.1\r\nHost: 127.0.0.1:8043\r\nOrigin: ") + LISTED +
           "\r\n\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(has(reply, "Content-Type: text/javascript; charset=utf-8")) << reply.headers;
  EXPECT_TRUE(has(reply, std::string("Access-Control-Allow-Origin: ") + LISTED));
  EXPECT_EQ(reply.body, LIBRARY);
}

TEST_F(BrowserRoadTest, TheEventsStreamResumesWhereThePageSaysAndEndsAtTheServersStop) {
  streams.texts = {"id: 6\nevent: item\ndata: {}\n\n", "id: 7\nevent: item\ndata: {}\n\n"};
  RawConnection page(server.boundPort());
  page.send(std::string("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
                        "Last-Event-ID: 5\r\nOrigin: ") +
            LISTED + "\r\n\r\n");
  waitForAcknowledged(2);  // both written and acknowledged by the next call, which then waits
  EXPECT_EQ(streams.acknowledged, 2);
  EXPECT_EQ(streams.openedAfter, std::optional<std::uint64_t>(5));
  server.stop();  // does not wait for the stream's page
  const RawReply reply = page.readUntilClosed();
  EXPECT_TRUE(reply.closed);
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(has(reply, "Content-Type: text/event-stream")) << reply.headers;
  EXPECT_TRUE(has(reply, std::string("Access-Control-Allow-Origin: ") + LISTED));
  EXPECT_EQ(reply.body, streams.texts[0] + streams.texts[1]);
}

// Waits (up to the guard) until `count` streams were opened.
void waitForOpened(const ScriptedStreams& streams, int count) {
  const auto start = std::chrono::steady_clock::now();
  while (streams.opened < count && std::chrono::steady_clock::now() - start < rdtest::GUARD) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(BrowserRoadTest, AnotherSitesElementsOpenNoStreamAndGetNoLibrary) {
  RawConnection page(server.boundPort());  // a listed page's stream, which none may take over
  page.send(std::string("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: ") + LISTED +
            "\r\n\r\n");
  waitForOpened(streams, 1);
  ASSERT_EQ(streams.opened, 1);
  for (const char* target : {"/events", "/phonelet.js"}) {
    for (const rdtest::PageRequest& request : rdtest::pageElementRequests(target)) {
      const RawReply reply = send(request.bytes);
      EXPECT_EQ(reply.status, 403) << request.what << " for " << target;
      EXPECT_FALSE(has(reply, "Access-Control-Allow")) << request.what << reply.headers;
      EXPECT_EQ(reply.body.find("Phonelet"), std::string::npos) << request.what;
    }
  }
  EXPECT_EQ(streams.opened, 1);
  server.stop();
  EXPECT_EQ(page.readUntilClosed().status, 200);
}

TEST_F(BrowserRoadTest, ALocalProgramWithItsFieldGetsTheStreamAndTheLibrary) {
  const std::string field = std::string(LOCAL_CLIENT_FIELD) + "\r\n";
  RawReply reply = send("GET /phonelet.js HTTP/1.1\r\nHost: 127.0.0.1:8043\r\n" + field + "\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, LIBRARY);
  EXPECT_FALSE(has(reply, "Access-Control-Allow")) << reply.headers;

  RawConnection program(server.boundPort());
  program.send("GET /events?after=4 HTTP/1.1\r\nHost: 127.0.0.1:8043\r\n" + field + "\r\n");
  waitForOpened(streams, 1);
  EXPECT_EQ(streams.opened, 1);
  EXPECT_EQ(streams.openedAfter, std::optional<std::uint64_t>(4));
  server.stop();
  reply = program.readUntilClosed();
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(has(reply, "Content-Type: text/event-stream")) << reply.headers;
}

// The main window's activations restart the server on its port: an open stream is not ended
// there and goes on, while the connections accepted after it are judged by the sites read at it.
TEST_F(BrowserRoadTest, ARestartKeepsTheStreamsOpenAndTheSitesReadAtItDecideWhatFollows) {
  streams.texts = {"id: 1\nevent: item\ndata: {}\n\n"};
  RawConnection page(server.boundPort());
  page.send(std::string("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: ") + LISTED +
            "\r\n\r\n");
  waitForAcknowledged(1);
  const std::string other = "https://other.example";
  const auto preflight = [&](const std::string& origin) {
    return send(
               "OPTIONS /json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Access-Control-Request-Method: POST\r\nOrigin: " +
               origin + "\r\n\r\n")
        .status;
  };
  EXPECT_EQ(preflight(other), 403);

  setSites(other);
  server.restart();
  EXPECT_EQ(streams.ends, 0) << "the restart ended the open stream";
  EXPECT_EQ(preflight(other), 204);
  EXPECT_EQ(preflight(LISTED), 403);
  const std::string later = "id: 2\nevent: item\ndata: {}\n\n";
  streams.push(later);
  waitForAcknowledged(2);
  EXPECT_EQ(streams.acknowledged, 2) << "the stream did not go on after the restart";

  server.stop();  // and a stop still ends it
  EXPECT_EQ(streams.ends, 1);
  const RawReply reply = page.readUntilClosed();
  EXPECT_TRUE(reply.closed);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "id: 1\nevent: item\ndata: {}\n\n" + later);
}

TEST(BrowserRoad, WithoutItTheBrowserPathsAreUnknown) {
  CountingDispatcher binary{"x"};
  HttpServer server("Bin", binary);
  server.setPort(0);
  server.start();
  RawConnection connection(server.boundPort());
  connection.send(httpRequest("POST", "/json", CALL));  // the binary road's content type
  EXPECT_EQ(connection.readUntilClosed().status, 404);
}

}  // namespace
}  // namespace remoting
